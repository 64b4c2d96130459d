// The Portavio capture-card SDK as our programs reach it: device discovery,
// attributes, display modes, card input and output, frames, timecode, audio
// packets, deck control and the switcher-device facets. Every interface is a
// COM interface of platform/com; the method order of each is fixed (slot 3
// is the first method after IUnknown) because callers are written against
// slot positions. Calls return an HRESULT; 0 is success.
//
// The implementation behind these declarations is a simulator (see
// portavio/sim.h): this header knows nothing about it.
#pragma once

#include "com/com.h"
#include "com/fourcc.h"

#include <cstdint>

namespace portavio {
using com::fourcc;
} // namespace portavio

// ---------------------------------------------------------------------------
// Enumerations (each declared once, used by name everywhere).

enum _QMXDisplayMode : std::uint32_t {
    // Each mode is named by a code of exactly four characters, packed at compile time, since an
    // enumerator needs a constant. The fixed 32-bit underlying type lets a code pass through the
    // std::uint32_t parameters of the interfaces without a cast.
    qmxModeNTSC = portavio::fourcc("ntsc"),        // 720x486, 29.97i, lower field first
    qmxModeNTSC2398 = portavio::fourcc("nt23"),    // 720x486, 23.98 carried as 29.97i
    // The trailing blank belongs to the code: trimming it, or writing three characters, would not
    // name this mode.
    qmxModePAL = portavio::fourcc("pal "),         // 720x576, 25i, upper field first
    // The 720p codes differ from the 1080p ones only in the case of the first letter: "hp50" is
    // 720p50 and "Hp50" is 1080p50. A comparison or log that folds case would merge the two, so
    // codes must be kept and matched exactly.
    qmxModeHD720p50 = portavio::fourcc("hp50"),
    qmxModeHD720p5994 = portavio::fourcc("hp59"),
    qmxModeHD720p60 = portavio::fourcc("hp60"),
    // In the interlaced names the number counts fields, not frames: 1080i50 carries 50 fields,
    // which make 25 frames a second, so one of its frames lasts as long as one of 1080p25.
    qmxModeHD1080i50 = portavio::fourcc("Hi50"),
    qmxModeHD1080i5994 = portavio::fourcc("Hi59"),
    qmxModeHD1080i6000 = portavio::fourcc("Hi60"),
    // The segmented and the plain progressive modes of one rate are separate codes with the same
    // picture size, as "23ps" and "Hp23" are. Code that chooses by size and rate alone can
    // therefore land on either; the field dominance tells them apart.
    qmxModeHD1080psf2398 = portavio::fourcc("23ps"),
    qmxModeHD1080psf24 = portavio::fourcc("24ps"),
    qmxModeHD1080p2398 = portavio::fourcc("Hp23"),
    qmxModeHD1080p24 = portavio::fourcc("Hp24"),
    qmxModeHD1080p25 = portavio::fourcc("Hp25"),
    qmxModeHD1080p2997 = portavio::fourcc("Hp29"),
    qmxModeHD1080p30 = portavio::fourcc("Hp30"),
    qmxModeHD1080p50 = portavio::fourcc("Hp50"),
    qmxModeHD1080p5994 = portavio::fourcc("Hp59"),
    qmxModeHD1080p6000 = portavio::fourcc("Hp60"),
    // This width shows the row padding at work: 2048 is no multiple of 48, so a 10-bit YUV row
    // takes ceil(2048/48) = 43 groups of 128 bytes, 5504 in all, where the pixels alone would need
    // less.
    qmxMode2k2398 = portavio::fourcc("2k23"),      // 2048x1556 segmented frames
    qmxMode2k24 = portavio::fourcc("2k24"),
    qmxMode2k25 = portavio::fourcc("2k25"),
    qmxMode2kDCI2398 = portavio::fourcc("2d23"),   // 2048x1080 segmented frames
    qmxMode2kDCI24 = portavio::fourcc("2d24"),
    qmxMode4K2160p2398 = portavio::fourcc("4k23"),
    qmxMode4K2160p24 = portavio::fourcc("4k24"),
    qmxMode4K2160p25 = portavio::fourcc("4k25"),
    qmxMode4K2160p2997 = portavio::fourcc("4k29"),
    qmxMode4K2160p30 = portavio::fourcc("4k30"),
    qmxMode4K2160p50 = portavio::fourcc("4k50"),
    qmxMode4K2160p5994 = portavio::fourcc("4k59"),
    qmxMode4K2160p60 = portavio::fourcc("4k60"),
    // An unknown mode has a code of its own and is not 0. A variable set to zero matches no mode
    // here, this one included, so initialise with this name where "not known" is meant.
    qmxModeUnknown = portavio::fourcc("iunk"),
};

// Unknown is a plain 0 here, unlike the unknown display mode, which has a four-character code.
enum _QMXFieldDominance : std::uint32_t {
    qmxUnknownFieldDominance = 0,
    qmxLowerFieldFirst = portavio::fourcc("lowr"),
    qmxUpperFieldFirst = portavio::fourcc("uppr"),
    qmxProgressiveFrame = portavio::fourcc("prog"),
    // A segmented frame is a progressive picture carried in two halves, so it must not be
    // deinterlaced. Code asking whether a picture is progressive has to accept this value as well
    // as qmxProgressiveFrame.
    qmxProgressiveSegmentedFrame = portavio::fourcc("psf "),
};

// Memory layouts (rows are padded to the row bytes the frame reports):
//   '2vuy' Cb Y0 Cr Y1 bytes, 8-bit video range, row bytes w*2
//   'v210' 6 pixels in four little-endian words (Cb0 Y0 Cr0 | Y1 Cb2 Y2 |
//          Cr2 Y3 Cb4 | Y4 Cr4 Y5, low bits first), row bytes ceil(w/48)*128
//   32     A R G B bytes, full range, row bytes w*4
//   'BGRA' B G R A bytes, full range, row bytes w*4
//   'r210' big-endian word, R bits 29-20, G 19-10, B 9-0, video range,
//          row bytes ceil(w/64)*256
//   'R10b' big-endian word, R bits 31-22, G 21-12, B 11-2, video range,
//          row bytes ceil(w/64)*256
//   'R10l' as 'R10b' with little-endian words, row bytes w*4
enum _QMXPixelFormat : std::uint32_t {
    qmxFormat8BitYUV = portavio::fourcc("2vuy"),
    // The 128-byte groups make the row longer than the picture needs: 1280 pixels take
    // ceil(1280/48) = 27 groups, 3456 bytes, and 1920 pixels take 40 groups, 5120 bytes. Step from
    // row to row by the frame's row bytes, not by a size worked out from the width.
    qmxFormat10BitYUV = portavio::fourcc("v210"),
    // The one format whose value is a plain number, not a four-character code. Code that prints or
    // parses formats as four letters needs a case for it.
    qmxFormat8BitARGB = 32,
    qmxFormat8BitBGRA = portavio::fourcc("BGRA"),
    // Rows come in blocks of 64 pixels: 720 pixels take ceil(720/64) = 12 blocks of 256 bytes,
    // 3072 bytes, though the pixels fill only 2880.
    qmxFormat10BitRGB = portavio::fourcc("r210"),
    // Differs from qmxFormat10BitRGBX in both byte order and row length: at 720 pixels a row is
    // 2880 bytes here and 3072 there. Swapping the bytes of each word is thus not enough to turn
    // one buffer into the other; the rows have to be moved too.
    qmxFormat10BitRGBXLE = portavio::fourcc("R10l"),
    qmxFormat10BitRGBX = portavio::fourcc("R10b"),
};

// Bits, to be tested with &. The two colour space bits decide which matrix turns YCbCr into RGB:
// green weighs 0.587 in Rec. 601 luma and 0.7152 in Rec. 709, so the wrong choice shifts colours
// visibly without any call failing.
enum _QMXDisplayModeFlags : std::uint32_t {
    qmxDisplayModeSupports3D = 1u << 0,
    qmxDisplayModeColorspaceRec601 = 1u << 1,
    qmxDisplayModeColorspaceRec709 = 1u << 2,
};

// Answer of the support queries; callers keep a combination only when the
// answer is exactly qmxDisplayModeSupported.
enum _QMXDisplayModeSupport : std::uint32_t {
    qmxDisplayModeNotSupported = 0,
    qmxDisplayModeSupported = 1,
    // This is non-zero, so a plain truth test of the answer would accept a converted mode along
    // with a supported one. Compare with qmxDisplayModeSupported instead.
    qmxDisplayModeSupportedWithConversion = 2,
};

// Flags of the support queries (input and output alike).
enum _QMXSupportedVideoModeFlags : std::uint32_t {
    qmxSupportedVideoModeDefault = 0,
    // The same question has different bits elsewhere. This value, 2, equals
    // qmxVideoInputDualStream3D, but in the output flags 2 means VITC and 3D is 16. Flags used for
    // a support query on the output must be translated before they go to EnableVideoOutput.
    qmxSupportedVideoModeDualStream3D = 1u << 1,
};

enum _QMXVideoInputFlags : std::uint32_t {
    qmxVideoInputFlagDefault = 0,
    qmxVideoInputEnableFormatDetection = 1u << 0,
    qmxVideoInputDualStream3D = 1u << 1,
};

enum _QMXVideoOutputFlags : std::uint32_t {
    qmxVideoOutputFlagDefault = 0,
    qmxVideoOutputVANC = 1u << 0,
    qmxVideoOutputVITC = 1u << 1,
    qmxVideoOutputRP188 = 1u << 2,
    // Bit 3 is left out, so the value is 16, not 8. It is also not the 3D bit of the input or of
    // the support query, which is 2 in both.
    qmxVideoOutputDualStream3D = 1u << 4,
};

// Several changes can be told in one call: a new mode together with a new colour space is 1 | 4 =
// 5. Test each bit by itself; a switch on the whole value would miss such combinations.
enum _QMXVideoInputFormatChangedEvents : std::uint32_t {
    qmxVideoInputDisplayModeChanged = 1u << 0,
    qmxVideoInputFieldDominanceChanged = 1u << 1,
    qmxVideoInputColorspaceChanged = 1u << 2,
};

enum _QMXDetectedVideoInputFormatFlags : std::uint32_t {
    qmxDetectedVideoInputYCbCr422 = 1u << 0,
    qmxDetectedVideoInputRGB444 = 1u << 1,
    // A detected 3D signal is bit 2, value 4, while enabling 3D input takes bit 1, value 2.
    // Passing the detected flags straight to EnableVideoInput would set a bit that its flags do
    // not define.
    qmxDetectedVideoInputDualStream3D = 1u << 2,
};

enum _QMXFrameFlags : std::uint32_t {
    qmxFrameFlagDefault = 0,
    qmxFrameFlagFlipVertical = 1u << 0,
    qmxFrameDeviceUnavailable = 1u << 21,
    // The top bit of the 32: it needs the unsigned literal and an unsigned variable. Kept in a
    // signed 32-bit integer, flags with this bit set turn negative, and a test such as flags > 0
    // fails.
    qmxFrameHasNoInputSource = 1u << 31,
};

enum _QMXTimecodeFormat : std::uint32_t {
    qmxTimecodeRP188Any = portavio::fourcc("rp18"),
    qmxTimecodeVITC = portavio::fourcc("vitc"),
    qmxTimecodeVITCField2 = portavio::fourcc("vit2"),
    qmxTimecodeSerial = portavio::fourcc("seri"),
};

// Above 30 frames per second the BCD frame digits count frame pairs and the
// field mark tells the second frame of a pair.
enum _QMXTimecodeFlags : std::uint32_t {
    qmxTimecodeFlagDefault = 0,
    // Drop-frame counting skips the numbers 00 and 01 at the start of each minute except every
    // tenth one: 00:00:59:29 is followed by 00:01:00:02. No picture is lost, only numbers. Turning
    // a timecode into a frame count without regard to this bit goes wrong by 108 frames an hour.
    qmxTimecodeIsDropFrame = 1u << 0,
    qmxTimecodeFieldMark = 1u << 1,
};

enum _QMXVideo3DPackingFormat : std::uint32_t {
    qmxVideo3DPackingSidebySideHalf = portavio::fourcc("sbsh"),
    qmxVideo3DPackingTopAndBottom = portavio::fourcc("tabo"),
    qmxVideo3DPackingLeftOnly = portavio::fourcc("left"),
    // Codes hold exactly four characters, so the word is cut short here; spelling it out would not
    // give the same code.
    qmxVideo3DPackingRightOnly = portavio::fourcc("righ"),
};

enum _QMXAudioSampleRate : std::uint32_t {
    // The only rate listed. At 25 frames a second it gives 48000 / 25 = 1920 sample frames to a
    // picture, but at 30000/1001 it gives 1601.6, so the count per picture must vary there: five
    // pictures take 8008.
    qmxAudioSampleRate48kHz = 48000,
};

// The value is the width of a sample in bits, so value / 8 gives its bytes. One sample frame of
// two 16-bit channels is 2 * 16 / 8 = 4 bytes, and 1920 of them are 7680.
enum _QMXAudioSampleType : std::uint32_t {
    qmxAudioSampleType16bitInteger = 16,
    qmxAudioSampleType32bitInteger = 32,
};

// Plain choices counted from 0, not bits: combining two with | gives a value that means something
// else or nothing.
enum _QMXAudioOutputStreamType : std::uint32_t {
    qmxAudioOutputStreamContinuous = 0,
    qmxAudioOutputStreamContinuousDontResample = 1,
    qmxAudioOutputStreamTimestamped = 2,
};

// Success is 0 here, and the other values tell how the frame ended. Late, dropped and flushed
// frames are completions too, so a frame's buffer can be accounted for whichever value arrives.
enum _QMXOutputFrameCompletionResult : std::uint32_t {
    qmxOutputFrameCompleted = 0,
    qmxOutputFrameDisplayedLate = 1,
    qmxOutputFrameDropped = 2,
    qmxOutputFrameFlushed = 3,
};

// The version is packed so that whole values compare in the right order: major 2, minor 3,
// sub-minor 4 gives 0x02030400, which is above 0x02020900. The major number is (value >> 24) &
// 0xFF. Ask for it with GetInt, as it is a number, not a text.
enum _QMXAPIInformationID : std::uint32_t {
    // 64-bit: major in bits 24-31, minor in 16-23, sub-minor in 8-15.
    qmxAPIInformationVersion = portavio::fourcc("vers"),
};

// The groups below decide which getter of IPortavioAttributes fits an id: GetFlag for flags,
// GetInt for integers, GetString for strings. The ids share one 32-bit parameter type, so the
// compiler does not notice an id handed to the wrong getter.
enum _QMXAttributeID : std::uint32_t {
    // flags
    qmxAttributeSupportsInputFormatDetection = portavio::fourcc("infd"),
    qmxAttributeSupportsFullDuplex = portavio::fourcc("fdup"),
    qmxAttributeHasDeckControl = portavio::fourcc("hdck"),
    // integers
    qmxAttributePersistentID = portavio::fourcc("peid"),
    qmxAttributeTopologicalID = portavio::fourcc("toid"),
    qmxAttributeDeviceBusyState = portavio::fourcc("dbst"),
    qmxAttributeUSBProductID = portavio::fourcc("usbp"),
    qmxAttributeMaximumAudioChannels = portavio::fourcc("mach"),
    // Has the same code as qmxConfigVideoInputConnection. The two do not clash because one is read
    // through IPortavioAttributes and the other through IPortavioConfiguration, but a table that
    // mixes both kinds of id could not tell them apart.
    qmxAttributeVideoInputConnections = portavio::fourcc("vicn"),
    // strings
    qmxAttributeSerialNumber = portavio::fourcc("snum"),
};

// A card can be busy in several ways at once: capture with playback is 1 | 2 = 3. Test the bit
// that matters with &, so that a busy serial port is not taken for a busy input.
enum _QMXDeviceBusyState : std::uint32_t {
    qmxDeviceCaptureBusy = 1u << 0,
    qmxDevicePlaybackBusy = 1u << 1,
    qmxDeviceSerialPortBusy = 1u << 2,
};

enum _QMXConfigurationID : std::uint32_t {
    qmxConfigVideoInputConnection = portavio::fourcc("vicn"),
    qmxConfigAudioInputConnection = portavio::fourcc("aicn"),
};

// One bit for each kind of connector, so one integer can hold a set: SDI and HDMI together are 1 |
// 2 = 3. A choice of a single input should have exactly one bit set.
enum _QMXVideoConnection : std::uint32_t {
    qmxVideoConnectionSDI = 1u << 0,
    qmxVideoConnectionHDMI = 1u << 1,
    qmxVideoConnectionOpticalSDI = 1u << 2,
    qmxVideoConnectionComponent = 1u << 3,
    qmxVideoConnectionComposite = 1u << 4,
};

enum _QMXDeckControlMode : std::uint32_t {
    // Not opened is a code, not 0, so test for it by name; a mode variable that is still zero is
    // no mode of this list.
    qmxDeckControlNotOpened = portavio::fourcc("potn"),
    qmxDeckControlVTRControlMode = portavio::fourcc("vtrc"),
    qmxDeckControlExportMode = portavio::fourcc("expm"),
    qmxDeckControlCaptureMode = portavio::fourcc("capm"),
};

enum _QMXDeckControlEvent : std::uint32_t {
    qmxDeckControlAbortedEvent = portavio::fourcc("abte"),
    qmxDeckControlPrepareForExportEvent = portavio::fourcc("pfe "),
    qmxDeckControlExportCompleteEvent = portavio::fourcc("exce"),
    qmxDeckControlPrepareForCaptureEvent = portavio::fourcc("pfce"),
    qmxDeckControlCaptureCompleteEvent = portavio::fourcc("ccev"),
    // Differs from the code of qmxDeckControlPrepareForExportEvent only in its last character, an
    // "e" where that one has a blank. Comparing fewer than four characters would mix up the two
    // events.
    qmxDeckControlPrerollFinishedEvent = portavio::fourcc("pfee"),
};

enum _QMXDeckControlVTRControlState : std::uint32_t {
    // The state to expect while the deck is in another mode than VTR control. It is non-zero as
    // well, so a truth test does not tell whether a transport state is present.
    qmxDeckControlNotInVTRControlMode = portavio::fourcc("nvcm"),
    qmxDeckControlVTRControlPlaying = portavio::fourcc("vtrp"),
    qmxDeckControlVTRControlRecording = portavio::fourcc("vtrr"),
    qmxDeckControlVTRControlStill = portavio::fourcc("vtra"),
    qmxDeckControlVTRControlShuttleForward = portavio::fourcc("vtsf"),
    qmxDeckControlVTRControlShuttleReverse = portavio::fourcc("vtsr"),
    qmxDeckControlVTRControlJogForward = portavio::fourcc("vtjf"),
    qmxDeckControlVTRControlJogReverse = portavio::fourcc("vtjr"),
    qmxDeckControlVTRControlStopped = portavio::fourcc("vtro"),
};

// Independent bits, so a deck can be connected and under remote control at once, 1 | 2 = 3. Mind
// the sense of each: the first two are wanted for remote work, while the last two report something
// that stands in the way of a recording.
enum _QMXDeckControlStatusFlags : std::uint32_t {
    qmxDeckControlStatusDeckConnected = 1u << 0,
    qmxDeckControlStatusRemoteMode = 1u << 1,
    qmxDeckControlStatusRecordInhibited = 1u << 2,
    qmxDeckControlStatusCassetteOut = 1u << 3,
};

enum _QMXDeckControlError : std::uint32_t {
    // Success is a four-character code, not 0. A test such as if (error) would treat a good result
    // as a failure; compare with this name. An error variable started at zero equals no value of
    // the list, which shows whether a call has written to it.
    qmxDeckControlNoError = portavio::fourcc("noer"),
    qmxDeckControlModeError = portavio::fourcc("moer"),
    qmxDeckControlMissedInPointError = portavio::fourcc("mier"),
    qmxDeckControlDeckTimeoutError = portavio::fourcc("dter"),
    qmxDeckControlCommandFailedError = portavio::fourcc("cfer"),
    qmxDeckControlDeviceAlreadyOpenedError = portavio::fourcc("dalo"),
    qmxDeckControlFailedToOpenDeviceError = portavio::fourcc("fder"),
    qmxDeckControlInLocalModeError = portavio::fourcc("lmer"),
    qmxDeckControlEndOfTapeError = portavio::fourcc("eter"),
    qmxDeckControlUserAbortError = portavio::fourcc("uaer"),
    qmxDeckControlNoTapeInDeckError = portavio::fourcc("nter"),
    qmxDeckControlNoVideoFromCardError = portavio::fourcc("nvfc"),
    qmxDeckControlNoCommunicationError = portavio::fourcc("ncom"),
    qmxDeckControlUnknownError = portavio::fourcc("uner"),
};

// ---------------------------------------------------------------------------
// Class and interface ids.

inline constexpr CLSID CLSID_PortavioIterator = {0x1F2E109A, 0x8F4F, 0x49E4, {0x92, 0x03, 0x13, 0x55, 0x95, 0xCB, 0x6F, 0xA5}};
// A class id says which object to create, while the interface ids below say which face of an
// object is wanted. Iterator and discovery are separate classes: the first lists the cards present
// now, the second goes on reporting arrivals and removals.
inline constexpr CLSID CLSID_PortavioDiscovery = {0x1073A05C, 0xD885, 0x47E9, {0xB3, 0xC6, 0x12, 0x9B, 0x3F, 0x9F, 0x64, 0x8B}};

// An interface id stands for an exact order of methods, so it has to match in each program that
// exchanges these objects. By the COM rule a published interface keeps its id and its slots
// together; a different order of methods calls for a new interface with a new id.
inline constexpr IID IID_IPortavioIterator = {0x50FB36CD, 0x3063, 0x4B73, {0xBD, 0xBB, 0x95, 0x80, 0x87, 0xF2, 0xD8, 0xBA}};
inline constexpr IID IID_IPortavioAPIInformation = {0x7BEA3C68, 0x730D, 0x4322, {0xAF, 0x34, 0x8A, 0x71, 0x52, 0xB5, 0x32, 0xA4}};
inline constexpr IID IID_IPortavioDiscovery = {0xCDBF631C, 0xBC76, 0x45FA, {0xB4, 0x4D, 0xC5, 0x50, 0x59, 0xBC, 0x61, 0x01}};
inline constexpr IID IID_IPortavioDeviceNotificationCallback = {0x4997053B, 0x0ADF, 0x4CC8, {0xAC, 0x70, 0x7A, 0x50, 0xC4, 0xBE, 0x72, 0x8F}};
inline constexpr IID IID_IPortavio = {0xC418FBDD, 0x0587, 0x48ED, {0x8F, 0xE5, 0x64, 0x0F, 0x0A, 0x14, 0xAF, 0x91}};
inline constexpr IID IID_IPortavioAttributes = {0xABC11843, 0xD966, 0x44CB, {0x96, 0xE2, 0xA1, 0xCB, 0x5D, 0x31, 0x35, 0xC4}};
inline constexpr IID IID_IPortavioDisplayModeIterator = {0xC05769C2, 0x6C51, 0x4637, {0xB4, 0xF4, 0xBB, 0x13, 0xCF, 0x3A, 0x4B, 0xB7}};
inline constexpr IID IID_IPortavioDisplayMode = {0xCE041F22, 0x39BE, 0x4F70, {0xB7, 0x52, 0x43, 0xC5, 0xF2, 0x31, 0x7A, 0x1D}};
inline constexpr IID IID_IPortavioInput = {0xAF22762B, 0xDFAC, 0x4846, {0xAA, 0x79, 0xFA, 0x88, 0x83, 0x56, 0x09, 0x95}};
inline constexpr IID IID_IPortavioConfiguration = {0xC679A35B, 0x610C, 0x4D09, {0xB7, 0x48, 0x1D, 0x04, 0x78, 0x10, 0x0F, 0xC0}};
inline constexpr IID IID_IPortavioInputCallback = {0xDD04E5EC, 0x7415, 0x42AB, {0xAE, 0x4A, 0xE8, 0x0C, 0x4D, 0xFC, 0x04, 0x4A}};
inline constexpr IID IID_IPortavioVideoFrame = {0x3F716FE0, 0xF023, 0x4111, {0xBE, 0x5D, 0xEF, 0x44, 0x14, 0xC0, 0x5B, 0x17}};
inline constexpr IID IID_IPortavioMutableVideoFrame = {0x508045DF, 0xB21C, 0x4552, {0x82, 0x35, 0x28, 0x0C, 0x9C, 0xD0, 0xDD, 0xF0}};
inline constexpr IID IID_IPortavioVideoInputFrame = {0xA12C3740, 0xDC92, 0x4820, {0x97, 0xE7, 0xAC, 0xF5, 0x60, 0xC2, 0xE2, 0x7C}};
inline constexpr IID IID_IPortavioVideoFrame3DExtensions = {0xDA0F7E4A, 0xEDC7, 0x48A8, {0x9C, 0xDD, 0x2D, 0xB5, 0x1C, 0x72, 0x9C, 0xD7}};
inline constexpr IID IID_IPortavioVideoFrameAncillary = {0xD70F99A9, 0xDB7D, 0x4754, {0xB4, 0xF7, 0xC9, 0x65, 0x97, 0x60, 0x0B, 0xFE}};
inline constexpr IID IID_IPortavioTimecode = {0xAD448150, 0xFFA2, 0x4141, {0xAE, 0x47, 0xE2, 0x8B, 0xB5, 0x91, 0x8D, 0xF3}};
inline constexpr IID IID_IPortavioAudioInputPacket = {0x80C4D0BC, 0x742F, 0x4078, {0xB2, 0x6D, 0xD5, 0x79, 0x57, 0xF8, 0x8B, 0x4A}};
inline constexpr IID IID_IPortavioScreenPreviewCallback = {0xC7A44429, 0xB6BD, 0x49E3, {0x93, 0xCB, 0x2B, 0x79, 0x92, 0x74, 0xCA, 0xDA}};
inline constexpr IID IID_IPortavioOutput = {0xCC5C8A6E, 0x3F2F, 0x4B3A, {0x87, 0xEA, 0xFD, 0x78, 0xAF, 0x30, 0x05, 0x64}};
inline constexpr IID IID_IPortavioVideoOutputCallback = {0x20AA5225, 0x1958, 0x47CB, {0x82, 0x0B, 0x80, 0xA8, 0xD5, 0x21, 0xA6, 0xEE}};
inline constexpr IID IID_IPortavioAudioOutputCallback = {0x403C681B, 0x7F46, 0x4A12, {0xB9, 0x93, 0x2B, 0xB1, 0x27, 0x08, 0x4E, 0xE6}};
inline constexpr IID IID_IPortavioMemoryAllocator = {0xB36EB6E7, 0x9D29, 0x4AA8, {0x92, 0xEF, 0x84, 0x3B, 0x87, 0xA2, 0x89, 0xE8}};
inline constexpr IID IID_IPortavioDeckControl = {0x8E1C3ACE, 0x19C7, 0x4E00, {0x8B, 0x92, 0xD8, 0x04, 0x31, 0xD9, 0x58, 0xBE}};
inline constexpr IID IID_IPortavioDeckControlStatusCallback = {0x53436FFB, 0xB434, 0x4906, {0xBA, 0xDC, 0xAE, 0x30, 0x60, 0xFF, 0xE8, 0xEF}};
inline constexpr IID IID_IPortavioFirmwareUpdate = {0xD38487D1, 0xC4D6, 0x45C7, {0xB5, 0xCF, 0x32, 0xC2, 0x0E, 0xAB, 0x21, 0x39}};
inline constexpr IID IID_IPortavioSwitcherConfiguration = {0xBAA9148E, 0x59AD, 0x4C7F, {0xAD, 0x19, 0x29, 0xA1, 0x11, 0x1D, 0x0B, 0x5E}};
inline constexpr IID IID_IPortavioSwitcher = {0xE55BAAA8, 0xF76E, 0x4EE8, {0x99, 0x99, 0xC3, 0x98, 0x9D, 0xB0, 0xF6, 0x7F}};

// ---------------------------------------------------------------------------
// Interfaces. Values returned directly (not through an HRESULT) are noted.

struct IPortavio;
// Declared ahead because the interfaces refer to each other through pointers before they are
// defined, as the iterator does with the device. Deriving needs more than that:
// IPortavioVideoFrame has to be fully defined before the mutable and the input frame that extend
// it.
struct IPortavioDisplayMode;
struct IPortavioVideoFrame;
struct IPortavioVideoInputFrame;
struct IPortavioAudioInputPacket;
struct IPortavioTimecode;
struct IPortavioMutableVideoFrame;
struct IPortavioVideoFrameAncillary;
struct IPortavioInputCallback;
struct IPortavioScreenPreviewCallback;
struct IPortavioMemoryAllocator;
struct IPortavioVideoOutputCallback;
struct IPortavioAudioOutputCallback;
struct IPortavioDeckControlStatusCallback;
struct IPortavioDeviceNotificationCallback;

// Walks the devices present now. Next gives S_OK and a new reference while
// devices remain, then S_FALSE and null.
struct IPortavioIterator : IUnknown {
    // S_FALSE is a success code, so a loop on SUCCEEDED would go on past the last device with a
    // null pointer. Loop while the result is exactly S_OK, and release each device once done with
    // it.
    virtual HRESULT Next(IPortavio** device) = 0; // 3
};

// Queried on the iterator (and on the streaming discovery).
struct IPortavioAPIInformation : IUnknown {
    virtual HRESULT GetFlag(std::uint32_t id, BOOL* value) = 0;          // 3
    // The slots of this interface match those of IPortavioAPIInformation's twin,
    // IPortavioAttributes, but their ids come from different enumerations, so one cannot stand in
    // for the other.
    virtual HRESULT GetInt(std::uint32_t id, std::int64_t* value) = 0;   // 4
    virtual HRESULT GetFloat(std::uint32_t id, double* value) = 0;       // 5
    virtual HRESULT GetString(std::uint32_t id, BSTR* value) = 0;        // 6
};

// Installing the callback reports every present card (on the SDK's thread,
// never inside the install call), then every arrival and removal.
struct IPortavioDiscovery : IUnknown {
    // As the present cards are reported later and on another thread, a caller cannot assume it
    // knows them when this returns. State shared between the callback and the installing thread
    // needs a lock or a hand-over to that thread.
    virtual HRESULT InstallDeviceNotifications(IPortavioDeviceNotificationCallback* callback) = 0; // 3
    virtual HRESULT UninstallDeviceNotifications() = 0;                                             // 4
};

struct IPortavioDeviceNotificationCallback : IUnknown {
    // The device is lent for the length of the call, by the COM rule for input arguments: a
    // receiver that keeps it must add a reference, and release it in the end.
    virtual HRESULT PortavioDeviceArrived(IPortavio* device) = 0; // 3
    // To find which kept device this is, compare the IUnknown pointers that both give to
    // QueryInterface. COM promises identity for those alone; two other interface pointers to one
    // object may differ.
    virtual HRESULT PortavioDeviceRemoved(IPortavio* device) = 0; // 4
};

// The device. Names are new BSTRs the caller frees.
struct IPortavio : IUnknown {
    virtual HRESULT GetModelName(BSTR* name) = 0;   // 3
    virtual HRESULT GetDisplayName(BSTR* name) = 0; // 4
};

struct IPortavioAttributes : IUnknown {
    virtual HRESULT GetFlag(std::uint32_t id, BOOL* value) = 0;        // 3
    virtual HRESULT GetInt(std::uint32_t id, std::int64_t* value) = 0; // 4
    virtual HRESULT GetFloat(std::uint32_t id, double* value) = 0;     // 5
    virtual HRESULT GetString(std::uint32_t id, BSTR* value) = 0;      // 6
};

// Next gives S_OK and a mode while modes remain, then S_FALSE and null.
struct IPortavioDisplayModeIterator : IUnknown {
    // As with the device iterator, the end is S_FALSE, which SUCCEEDED accepts, so test for S_OK.
    // Each mode comes with a reference for the caller to release.
    virtual HRESULT Next(IPortavioDisplayMode** mode) = 0; // 3
};

struct IPortavioDisplayMode : IUnknown {
    virtual HRESULT GetName(BSTR* name) = 0;                                            // 3
    // Gives the code itself and has no way to report a failure. It is the value that the support
    // queries and the enable calls take as displayMode.
    virtual std::uint32_t GetDisplayMode() = 0;                                         // 4 (_QMXDisplayMode)
    virtual std::int32_t GetWidth() = 0;                                                // 5
    virtual std::int32_t GetHeight() = 0;                                               // 6
    // A frame lasts frameDuration / timeScale seconds, so the rate is timeScale / frameDuration:
    // 1001 and 30000 give 29.97. Keeping the pair as integers avoids the drift that a rounded rate
    // builds up over a long recording.
    virtual HRESULT GetFrameRate(std::int64_t* frameDuration, std::int64_t* timeScale) = 0; // 7
    virtual std::uint32_t GetFieldDominance() = 0;                                      // 8 (_QMXFieldDominance)
    virtual std::uint32_t GetFlags() = 0;                                               // 9 (_QMXDisplayModeFlags)
};

struct IPortavioVideoFrame : IUnknown {
    virtual std::int32_t GetWidth() = 0;                                                 // 3
    virtual std::int32_t GetHeight() = 0;                                                // 4
    // The distance from one row to the next, padding included. Row y starts at y * GetRowBytes(),
    // and the picture spans GetRowBytes() * GetHeight() bytes: a 1280x720 frame of 10-bit YUV has
    // 3456 * 720 = 2488320.
    virtual std::int32_t GetRowBytes() = 0;                                              // 5
    virtual std::uint32_t GetPixelFormat() = 0;                                          // 6
    virtual std::uint32_t GetFlags() = 0;                                                // 7
    // No length comes with the pointer; work it out from the row bytes and the height. There is no
    // call to give the pointer back either, so hold a reference to the frame for as long as its
    // bytes are used.
    virtual HRESULT GetBytes(void** buffer) = 0;                                         // 8
    // A frame without that timecode answers a failure and a null object.
    virtual HRESULT GetTimecode(std::uint32_t format, IPortavioTimecode** timecode) = 0; // 9
    virtual HRESULT GetAncillaryData(IPortavioVideoFrameAncillary** ancillary) = 0;      // 10
};

// Slots 3 to 10 come from IPortavioVideoFrame. A method added there would push down the slots both
// here and in IPortavioVideoInputFrame. Slots 11 and 12 mean different things in the two, so a
// pointer must be obtained by QueryInterface, not by a cast from one to the other.
struct IPortavioMutableVideoFrame : IPortavioVideoFrame {
    virtual HRESULT SetFlags(std::uint32_t flags) = 0;                                    // 11
    // The digits are BCD and the flags come from _QMXTimecodeFlags. At 50 frames a second, frame
    // 37 after 10:00:00 is the second of pair 18 (37 = 18 * 2 + 1): pass 0x10000018 with
    // qmxTimecodeFieldMark. Passing 0x10000037 would name a pair that does not exist at that rate.
    virtual HRESULT SetTimecodeFromBCD(std::uint32_t format, std::uint32_t bcd, std::uint32_t flags) = 0; // 12
};

struct IPortavioVideoInputFrame : IPortavioVideoFrame {
    // The caller picks the unit: times come back in units of 1 / timeScale second. Asked with
    // 25000, a frame of a 25 frame mode lasts 1000. Taking the mode's own time scale from
    // GetFrameRate keeps the numbers whole.
    virtual HRESULT GetStreamTime(std::int64_t* frameTime, std::int64_t* frameDuration, std::int64_t timeScale) = 0; // 11
    // The time scale comes first here but last in GetStreamTime.
    virtual HRESULT GetHardwareReferenceTimestamp(std::int64_t timeScale, std::int64_t* frameTime,
                                                  std::int64_t* frameDuration) = 0; // 12
};

// Present on frames of a dual-stream 3D input.
struct IPortavioVideoFrame3DExtensions : IUnknown {
    // The right eye's method below leaves its pointer alone when there is no such frame, where the
    // iterators write null. Set the pointer to null first and test for S_OK, as SUCCEEDED would
    // also accept S_FALSE and leave an old or unset pointer in use.
    virtual std::uint32_t Get3DPackingFormat() = 0; // 3 (_QMXVideo3DPackingFormat)
    // S_FALSE with the out pointer untouched when there is no right eye.
    virtual HRESULT GetFrameForRightEye(IPortavioVideoFrame** rightEyeFrame) = 0; // 4
};

struct IPortavioVideoFrameAncillary : IUnknown {
    // The buffer's layout follows the pixel format the next method reports, so read that before
    // touching the bytes.
    virtual HRESULT GetBufferForVerticalBlankingLine(std::uint32_t lineNumber, void** buffer) = 0; // 3
    virtual std::uint32_t GetPixelFormat() = 0;                                                    // 4
};

struct IPortavioTimecode : IUnknown {
    // Each hexadecimal digit is a decimal digit: 10:59:58:24 is 0x10595824. A byte b becomes a
    // number by (b >> 4) * 10 + (b & 15), so 0x24 is 24, not 36. With the hours on top, two values
    // compare in time order within a day, but subtracting them does not give a number of frames.
    virtual std::uint32_t GetBCD() = 0; // 3: 0xHHMMSSFF
    virtual HRESULT GetComponents(std::uint8_t* hours, std::uint8_t* minutes, std::uint8_t* seconds,
                                  std::uint8_t* frames) = 0; // 4
    virtual HRESULT GetString(BSTR* text) = 0;               // 5
    virtual std::uint32_t GetFlags() = 0;                    // 6 (_QMXTimecodeFlags)
    virtual HRESULT GetTimecodeUserBits(std::uint32_t* userBits) = 0; // 7
};

// Interleaved integer samples of the enabled type and channel count.
struct IPortavioAudioInputPacket : IUnknown {
    // Counts sample frames, one sample for each channel, not single samples. The buffer holds
    // count * channels * bytes per sample: 1920 sample frames of eight 32-bit channels are 1920 *
    // 8 * 4 = 61440 bytes.
    virtual std::int32_t GetSampleFrameCount() = 0;                                  // 3
    virtual HRESULT GetBytes(void** buffer) = 0;                                     // 4
    // With a time scale of 48000 the time is counted in sample frames: a packet of 1920 at time
    // 9600 is followed without a gap by one at 11520. Any other difference shows lost or repeated
    // sound.
    virtual HRESULT GetPacketTime(std::int64_t* packetTime, std::int64_t timeScale) = 0; // 5
};

// Called once per captured frame on the SDK's thread while installed. The
// SDK never queries this object for interfaces.
struct IPortavioScreenPreviewCallback : IUnknown {
    // Runs on the SDK's thread, so drawing in a window that belongs to another thread has to be
    // handed over. A frame kept for later drawing needs a reference of its own.
    virtual HRESULT DrawFrame(IPortavioVideoFrame* frame) = 0; // 3
};

// The objects passed in are lent for the call, so add a reference to keep one. Sound and picture
// have to be handled separately, as either may be absent from an arrival: returning early for a
// missing picture would drop the sound that came with it.
struct IPortavioInputCallback : IUnknown {
    // The new mode's GetDisplayMode gives the code that EnableVideoInput takes. The signal flags
    // are bits of _QMXDetectedVideoInputFormatFlags, not a pixel format, so a matching format
    // still has to be chosen from them.
    virtual HRESULT VideoInputFormatChanged(std::uint32_t notificationEvents, IPortavioDisplayMode* newDisplayMode,
                                            std::uint32_t detectedSignalFlags) = 0; // 3
    // Either pointer may be null.
    virtual HRESULT VideoInputFrameArrived(IPortavioVideoInputFrame* videoFrame,
                                           IPortavioAudioInputPacket* audioPacket) = 0; // 4
};

// Support is a question with two answers: the HRESULT says whether the query worked, the support
// value whether the combination is usable. Check both, since a successful call can answer
// qmxDisplayModeNotSupported.
struct IPortavioInput : IUnknown {
    // support answers _QMXDisplayModeSupport; resultDisplayMode may be null.
    virtual HRESULT DoesSupportVideoMode(std::uint32_t displayMode, std::uint32_t pixelFormat, std::uint32_t flags,
                                         std::uint32_t* support, IPortavioDisplayMode** resultDisplayMode) = 0; // 3
    virtual HRESULT GetDisplayModeIterator(IPortavioDisplayModeIterator** iterator) = 0;                        // 4
    virtual HRESULT SetScreenPreviewCallback(IPortavioScreenPreviewCallback* callback) = 0;                     // 5
    // Three neighbouring arguments of one plain integer type: the compiler accepts them in any
    // order, and accepts a value of the wrong enumeration. Mode first, then format, then
    // _QMXVideoInputFlags, the same order as in the support query.
    virtual HRESULT EnableVideoInput(std::uint32_t displayMode, std::uint32_t pixelFormat, std::uint32_t flags) = 0; // 6
    virtual HRESULT DisableVideoInput() = 0;                                                                    // 7
    virtual HRESULT GetAvailableVideoFrameCount(std::uint32_t* frameCount) = 0;                                 // 8
    virtual HRESULT SetVideoInputFrameMemoryAllocator(IPortavioMemoryAllocator* allocator) = 0;                 // 9
    // The sample type is 16 or 32, the bits of a sample. It and the channel count fix the layout
    // of each packet's buffer, and the packet does not repeat them, so the receiver must remember
    // what was enabled here.
    virtual HRESULT EnableAudioInput(std::uint32_t sampleRate, std::uint32_t sampleType, std::uint32_t channelCount) = 0; // 10
    virtual HRESULT DisableAudioInput() = 0;                                                                    // 11
    virtual HRESULT GetAvailableAudioSampleFrameCount(std::uint32_t* sampleFrameCount) = 0;                     // 12
    virtual HRESULT StartStreams() = 0;                                                                         // 13
    virtual HRESULT StopStreams() = 0;                                                                          // 14
    virtual HRESULT PauseStreams() = 0;                                                                         // 15
    virtual HRESULT FlushStreams() = 0;                                                                         // 16
    virtual HRESULT SetCallback(IPortavioInputCallback* callback) = 0;                                          // 17
};

// Queried on the input.
struct IPortavioConfiguration : IUnknown {
    virtual HRESULT SetFlag(std::uint32_t id, BOOL value) = 0;          // 3
    virtual HRESULT GetFlag(std::uint32_t id, BOOL* value) = 0;         // 4
    // Takes a 64-bit value by copy where GetInt takes a pointer. For the video input connection
    // the value is one bit of _QMXVideoConnection, for instance 2 for HDMI.
    virtual HRESULT SetInt(std::uint32_t id, std::int64_t value) = 0;   // 5
    virtual HRESULT GetInt(std::uint32_t id, std::int64_t* value) = 0;  // 6
};

struct IPortavioMemoryAllocator : IUnknown {
    virtual HRESULT AllocateBuffer(std::uint32_t bufferSize, void** allocatedBuffer) = 0; // 3
    // Only the pointer comes back, without the size given at allocation. An implementation that
    // needs the size, to pool buffers by length for example, has to record it itself.
    virtual HRESULT ReleaseBuffer(void* buffer) = 0;                                     // 4
    virtual HRESULT Commit() = 0;                                                        // 5
    virtual HRESULT Decommit() = 0;                                                      // 6
};

struct IPortavioVideoOutputCallback : IUnknown {
    // The result is one of _QMXOutputFrameCompletionResult. A program that reuses frames should
    // return them to its pool for dropped and flushed ones too, or the pool runs dry.
    virtual HRESULT ScheduledFrameCompleted(IPortavioVideoFrame* completedFrame, std::uint32_t result) = 0; // 3
    virtual HRESULT ScheduledPlaybackHasStopped() = 0;                                                    // 4
};

struct IPortavioAudioOutputCallback : IUnknown {
    virtual HRESULT RenderAudioSamples(BOOL preroll) = 0; // 3
};

// Slots 3 to 5 match those of IPortavioInput, but from slot 6 on the two part. A pointer of one
// kind used as the other would seem to work for mode queries and then call a wrong method.
struct IPortavioOutput : IUnknown {
    virtual HRESULT DoesSupportVideoMode(std::uint32_t displayMode, std::uint32_t pixelFormat, std::uint32_t flags,
                                         std::uint32_t* support, IPortavioDisplayMode** resultDisplayMode) = 0; // 3
    virtual HRESULT GetDisplayModeIterator(IPortavioDisplayModeIterator** iterator) = 0;                        // 4
    virtual HRESULT SetScreenPreviewCallback(IPortavioScreenPreviewCallback* callback) = 0;                     // 5
    // No pixel format here, unlike EnableVideoInput: on output the format belongs to each frame
    // and is given to CreateVideoFrame. Put it in the support query beforehand.
    virtual HRESULT EnableVideoOutput(std::uint32_t displayMode, std::uint32_t flags) = 0;                      // 6
    virtual HRESULT DisableVideoOutput() = 0;                                                                   // 7
    virtual HRESULT SetVideoOutputFrameMemoryAllocator(IPortavioMemoryAllocator* allocator) = 0;                // 8
    // The caller supplies the row bytes, so they have to follow the padding rule of the format: a
    // 1920 pixel row is 3840 bytes in 8-bit YUV, 5120 in 10-bit YUV and 7680 in BGRA. Width *
    // bytes per pixel is wrong for the 10-bit formats at many widths.
    virtual HRESULT CreateVideoFrame(std::int32_t width, std::int32_t height, std::int32_t rowBytes,
                                     std::uint32_t pixelFormat, std::uint32_t flags,
                                     IPortavioMutableVideoFrame** frame) = 0;                                   // 9
    virtual HRESULT CreateAncillaryData(std::uint32_t pixelFormat, IPortavioVideoFrameAncillary** buffer) = 0;  // 10
    virtual HRESULT DisplayVideoFrameSync(IPortavioVideoFrame* frame) = 0;                                      // 11
    // Time and duration are both in units of 1 / timeScale second. At 29.97 frames a second, with
    // a scale of 30000, frame n starts at n * 1001 and lasts 1001: frame 300 starts at 300300,
    // which is 10.01 seconds. Multiplying from the frame number avoids adding up rounding errors.
    virtual HRESULT ScheduleVideoFrame(IPortavioVideoFrame* frame, std::int64_t displayTime,
                                       std::int64_t displayDuration, std::int64_t timeScale) = 0;               // 12
    virtual HRESULT SetScheduledFrameCompletionCallback(IPortavioVideoOutputCallback* callback) = 0;            // 13
    virtual HRESULT GetBufferedVideoFrameCount(std::uint32_t* bufferedFrameCount) = 0;                          // 14
    virtual HRESULT EnableAudioOutput(std::uint32_t sampleRate, std::uint32_t sampleType, std::uint32_t channelCount,
                                      std::uint32_t streamType) = 0;                                            // 15
    virtual HRESULT DisableAudioOutput() = 0;                                                                   // 16
    // The count is in sample frames, not bytes. Where fewer were written than given, the rest
    // starts sampleFramesWritten * channels * bytes per sample further on in the buffer: 480
    // written of 16-bit stereo means 1920 bytes.
    virtual HRESULT WriteAudioSamplesSync(void* buffer, std::uint32_t sampleFrameCount,
                                          std::uint32_t* sampleFramesWritten) = 0;                              // 17
    virtual HRESULT BeginAudioPreroll() = 0;                                                                    // 18
    virtual HRESULT EndAudioPreroll() = 0;                                                                      // 19
    // The stream time is counted in units of 1 / timeScale second, independent of the video's
    // scale. With 48000 it is simply the number of sample frames sent so far, so blocks of 1920 go
    // to 0, 1920, 3840 and so on.
    virtual HRESULT ScheduleAudioSamples(void* buffer, std::uint32_t sampleFrameCount, std::int64_t streamTime,
                                         std::int64_t timeScale, std::uint32_t* sampleFramesWritten) = 0;       // 20
    virtual HRESULT GetBufferedAudioSampleFrameCount(std::uint32_t* bufferedSampleFrameCount) = 0;              // 21
    virtual HRESULT FlushBufferedAudioSamples() = 0;                                                            // 22
    virtual HRESULT SetAudioCallback(IPortavioAudioOutputCallback* callback) = 0;                               // 23
    // The start time has its own scale, so it must name the same moment as the scheduled frames:
    // 30000 at a scale of 30000 and 25000 at 25000 are both one second.
    virtual HRESULT StartScheduledPlayback(std::int64_t playbackStartTime, std::int64_t timeScale,
                                           double playbackSpeed) = 0;                                           // 24
    // The requested and the actual stop time use the one scale given last. They are separate
    // values, so code that needs to know where playback ended should read the second.
    virtual HRESULT StopScheduledPlayback(std::int64_t stopPlaybackAtTime, std::int64_t* actualStopTime,
                                          std::int64_t timeScale) = 0;                                          // 25
    virtual HRESULT IsScheduledPlaybackRunning(BOOL* active) = 0;                                               // 26
    virtual HRESULT GetHardwareReferenceClock(std::int64_t desiredTimeScale, std::int64_t* hardwareTime,
                                              std::int64_t* timeInFrame) = 0;                                   // 27
};

// Every operation's last argument receives a _QMXDeckControlError where it has one.
struct IPortavioDeckControl : IUnknown {
    // The scale comes first and the value second, the reverse of GetFrameRate, which gives the
    // duration first. Both are 64-bit integers, so arguments passed on in the wrong order still
    // compile.
    virtual HRESULT Open(std::int64_t timeScale, std::int64_t timeValue, BOOL timecodeIsDropFrame,
                         std::uint32_t* error) = 0;                                                   // 3
    // Has no error argument, so the HRESULT is its only direct answer; the same goes for
    // SetStandby and Abort.
    virtual HRESULT Close(BOOL standbyOn) = 0;                                                        // 4
    virtual HRESULT GetCurrentState(std::uint32_t* mode, std::uint32_t* vtrControlState,
                                    std::uint32_t* flags) = 0;                                        // 5
    virtual HRESULT SetStandby(BOOL standbyOn) = 0;                                                   // 6
    // The two output sizes differ: outDataSize receives how many bytes came back, and
    // outBufferSize, after it, is the room offered. Read no more than the first of outBuffer.
    virtual HRESULT SendCommand(std::uint8_t* inBuffer, std::uint32_t inBufferSize, std::uint8_t* outBuffer,
                                std::uint32_t* outDataSize, std::uint32_t outBufferSize,
                                std::uint32_t* error) = 0;                                            // 7
    virtual HRESULT Play(std::uint32_t* error) = 0;                                                   // 8
    virtual HRESULT Stop(std::uint32_t* error) = 0;                                                   // 9
    virtual HRESULT TogglePlayStop(std::uint32_t* error) = 0;                                         // 10
    virtual HRESULT Eject(std::uint32_t* error) = 0;                                                  // 11
    // Takes packed digits, not a count of frames: ten seconds past one o'clock is 0x01001000.
    virtual HRESULT GoToTimecode(std::uint32_t timecodeBCD, std::uint32_t* error) = 0;                // 12
    virtual HRESULT FastForward(BOOL viewTape, std::uint32_t* error) = 0;                             // 13
    virtual HRESULT Rewind(BOOL viewTape, std::uint32_t* error) = 0;                                  // 14
    virtual HRESULT StepForward(std::uint32_t* error) = 0;                                            // 15
    virtual HRESULT StepBack(std::uint32_t* error) = 0;                                               // 16
    virtual HRESULT Jog(double rate, std::uint32_t* error) = 0;                                       // 17
    virtual HRESULT Shuttle(double rate, std::uint32_t* error) = 0;                                   // 18
    virtual HRESULT GetTimecodeString(BSTR* currentTimecode, std::uint32_t* error) = 0;               // 19
    virtual HRESULT GetTimecode(IPortavioTimecode** currentTimecode, std::uint32_t* error) = 0;       // 20
    virtual HRESULT GetTimecodeBCD(std::uint32_t* timecodeBCD, std::uint32_t* error) = 0;             // 21
    virtual HRESULT SetPreroll(std::uint32_t prerollSeconds) = 0;                                     // 22
    virtual HRESULT GetPreroll(std::uint32_t* prerollSeconds) = 0;                                    // 23
    // Counted in fields and signed. With two fields to an interlaced frame, an offset of 3 is a
    // frame and a half, so a value in frames must be doubled first. The preroll above is in whole
    // seconds instead.
    virtual HRESULT SetCaptureOffset(std::int32_t captureOffsetFields) = 0;                           // 24
    virtual HRESULT GetCaptureOffset(std::int32_t* captureOffsetFields) = 0;                          // 25
    virtual HRESULT SetExportOffset(std::int32_t exportOffsetFields) = 0;                             // 26
    virtual HRESULT GetExportOffset(std::int32_t* exportOffsetFields) = 0;                            // 27
    virtual HRESULT GetManualExportOffset(std::int32_t* deckManualExportOffsetFields) = 0;            // 28
    virtual HRESULT StartExport(std::uint32_t inTimecodeBCD, std::uint32_t outTimecodeBCD,
                                std::uint32_t exportModeOps, std::uint32_t* error) = 0;               // 29
    // The VITC choice comes before the two timecodes, while StartExport begins with them. In and
    // out points are BCD, as for GoToTimecode.
    virtual HRESULT StartCapture(BOOL useVITC, std::uint32_t inTimecodeBCD, std::uint32_t outTimecodeBCD,
                                 std::uint32_t* error) = 0;                                           // 30
    virtual HRESULT GetDeviceID(std::uint16_t* deviceId, std::uint32_t* error) = 0;                   // 31
    virtual HRESULT Abort() = 0;                                                                      // 32
    virtual HRESULT CrashRecordStart(std::uint32_t* error) = 0;                                       // 33
    virtual HRESULT CrashRecordStop(std::uint32_t* error) = 0;                                        // 34
    virtual HRESULT SetCallback(IPortavioDeckControlStatusCallback* callback) = 0;                    // 35
};

struct IPortavioDeckControlStatusCallback : IUnknown {
    virtual HRESULT TimecodeUpdate(std::uint32_t currentTimecodeBCD) = 0;                           // 3
    // The error is a code of _QMXDeckControlError, where no error is non-zero too; compare it with
    // qmxDeckControlNoError before treating the change as a failure. The same holds for the event
    // below.
    virtual HRESULT VTRControlStateChanged(std::uint32_t newState, std::uint32_t error) = 0;        // 4
    virtual HRESULT DeckControlEventReceived(std::uint32_t event, std::uint32_t error) = 0;         // 5
    virtual HRESULT DeckControlStatusChanged(std::uint32_t flags, std::uint32_t mask) = 0;          // 6
};

// Switcher devices that the SDK presents as its own devices.
struct IPortavioFirmwareUpdate : IUnknown {
    // done turns non-zero when the section has been written; result is
    // non-zero on success.
    virtual HRESULT GetStatus(std::uint32_t* percent, std::uint32_t* done, std::uint32_t* result) = 0; // 3
    virtual HRESULT BeginUpdate() = 0;                                                                 // 4
    // A section is named by its address and length. The status above tells when it has been
    // written, so wait for done and then look at result, which is non-zero on success, the reverse
    // of an HRESULT.
    virtual HRESULT StartUpdate(const std::uint8_t* data, std::uint32_t address, std::uint32_t length,
                                std::uint32_t target) = 0;                                             // 5
    virtual HRESULT EndUpdate() = 0;                                                                   // 6
};

struct IPortavioSwitcherConfiguration : IUnknown {
    // Reads one byte at a 16-bit address, 0 to 0xFFFF. A wider value takes several calls, and may
    // change between them.
    virtual HRESULT ReadByte(std::uint16_t address, std::uint8_t* value) = 0; // 3
    virtual HRESULT WriteByte(std::uint16_t address, std::uint8_t value) = 0; // 4
};

struct IPortavioSwitcher : IUnknown {
    // An update needs the switcher in its updatable state: ask IsReadyForUpdate, and restart it if
    // it is not. As the restart makes it leave and arrive again, the work has to go on with the
    // device that arrives, not with the pointer held before.
    virtual HRESULT GetProductID(std::uint16_t* productId) = 0; // 3
    // Restarts the switcher into its updatable state; it leaves and arrives again.
    virtual HRESULT RestartForUpdate() = 0;                     // 4
    // Non-zero when the switcher runs in its updatable state.
    virtual HRESULT IsReadyForUpdate(BOOL* ready) = 0;          // 5
};

// Pairs each interface with its id; the class ids need no such line. A new interface takes three
// entries, its id, its struct and a line here. As the ids share one type, the compiler would not
// notice an interface paired with the id of another.
COM_DECLARE_IID(IPortavioIterator, IID_IPortavioIterator)
COM_DECLARE_IID(IPortavioAPIInformation, IID_IPortavioAPIInformation)
COM_DECLARE_IID(IPortavioDiscovery, IID_IPortavioDiscovery)
COM_DECLARE_IID(IPortavioDeviceNotificationCallback, IID_IPortavioDeviceNotificationCallback)
COM_DECLARE_IID(IPortavio, IID_IPortavio)
COM_DECLARE_IID(IPortavioAttributes, IID_IPortavioAttributes)
COM_DECLARE_IID(IPortavioDisplayModeIterator, IID_IPortavioDisplayModeIterator)
COM_DECLARE_IID(IPortavioDisplayMode, IID_IPortavioDisplayMode)
COM_DECLARE_IID(IPortavioInput, IID_IPortavioInput)
COM_DECLARE_IID(IPortavioConfiguration, IID_IPortavioConfiguration)
COM_DECLARE_IID(IPortavioInputCallback, IID_IPortavioInputCallback)
COM_DECLARE_IID(IPortavioVideoFrame, IID_IPortavioVideoFrame)
COM_DECLARE_IID(IPortavioMutableVideoFrame, IID_IPortavioMutableVideoFrame)
COM_DECLARE_IID(IPortavioVideoInputFrame, IID_IPortavioVideoInputFrame)
COM_DECLARE_IID(IPortavioVideoFrame3DExtensions, IID_IPortavioVideoFrame3DExtensions)
COM_DECLARE_IID(IPortavioVideoFrameAncillary, IID_IPortavioVideoFrameAncillary)
COM_DECLARE_IID(IPortavioTimecode, IID_IPortavioTimecode)
COM_DECLARE_IID(IPortavioAudioInputPacket, IID_IPortavioAudioInputPacket)
COM_DECLARE_IID(IPortavioScreenPreviewCallback, IID_IPortavioScreenPreviewCallback)
COM_DECLARE_IID(IPortavioOutput, IID_IPortavioOutput)
COM_DECLARE_IID(IPortavioVideoOutputCallback, IID_IPortavioVideoOutputCallback)
COM_DECLARE_IID(IPortavioAudioOutputCallback, IID_IPortavioAudioOutputCallback)
COM_DECLARE_IID(IPortavioMemoryAllocator, IID_IPortavioMemoryAllocator)
COM_DECLARE_IID(IPortavioDeckControl, IID_IPortavioDeckControl)
COM_DECLARE_IID(IPortavioDeckControlStatusCallback, IID_IPortavioDeckControlStatusCallback)
COM_DECLARE_IID(IPortavioFirmwareUpdate, IID_IPortavioFirmwareUpdate)
COM_DECLARE_IID(IPortavioSwitcherConfiguration, IID_IPortavioSwitcherConfiguration)
COM_DECLARE_IID(IPortavioSwitcher, IID_IPortavioSwitcher)
