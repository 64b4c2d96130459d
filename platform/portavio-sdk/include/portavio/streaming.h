// The streaming-encoder SDK: encoders that deliver H.264 NAL units and
// ADTS-framed AAC. Its devices are IPortavio objects reported by the
// streaming discovery; each offers IQMXStreamingDeviceInput.
#pragma once

#include "portavio/portavio.h"

enum _QMXStreamingDeviceMode : std::uint32_t {
    qmxStreamingDeviceIdle = portavio::fourcc("idle"),
    qmxStreamingDeviceEncoding = portavio::fourcc("enco"),
    qmxStreamingDeviceStopping = portavio::fourcc("stop"),
    qmxStreamingDeviceFirmwareUpdating = portavio::fourcc("firm"),
    qmxStreamingDeviceUnknown = portavio::fourcc("munk"),
};

// Video input modes an encoder detects on its input.
enum _QMXStreamingVideoInputMode : std::uint32_t {
    qmxStreamingVideoInputNTSC = portavio::fourcc("ntsc"),
    qmxStreamingVideoInputNTSCp = portavio::fourcc("ntsp"),
    qmxStreamingVideoInputPAL = portavio::fourcc("pal "),
    qmxStreamingVideoInputPALp = portavio::fourcc("palp"),
    qmxStreamingVideoInput1080psf2398 = portavio::fourcc("23ps"),
    qmxStreamingVideoInput1080psf24 = portavio::fourcc("24ps"),
    qmxStreamingVideoInput1080p25 = portavio::fourcc("Hp25"),
    qmxStreamingVideoInput1080p2997 = portavio::fourcc("Hp29"),
    qmxStreamingVideoInput1080p30 = portavio::fourcc("Hp30"),
    qmxStreamingVideoInput1080i50 = portavio::fourcc("Hi50"),
    qmxStreamingVideoInput1080i5994 = portavio::fourcc("Hi59"),
    qmxStreamingVideoInput1080i60 = portavio::fourcc("Hi60"),
    qmxStreamingVideoInput1080p50 = portavio::fourcc("Hp50"),
    qmxStreamingVideoInput1080p5994 = portavio::fourcc("Hp59"),
    qmxStreamingVideoInput1080p60 = portavio::fourcc("Hp60"),
    qmxStreamingVideoInput720p50 = portavio::fourcc("hp50"),
    qmxStreamingVideoInput720p5994 = portavio::fourcc("hp59"),
    qmxStreamingVideoInput720p60 = portavio::fourcc("hp60"),
    qmxStreamingVideoInputUnknown = portavio::fourcc("iunk"),
};

// Output frame rate of an encoding mode ('vfrt').
enum _QMXStreamingEncodingFrameRate : std::uint32_t {
    qmxStreamingEncodedFrameRate2398 = portavio::fourcc("e23p"),
    qmxStreamingEncodedFrameRate24 = portavio::fourcc("e24p"),
    qmxStreamingEncodedFrameRate25 = portavio::fourcc("e25p"),
    qmxStreamingEncodedFrameRate2997 = portavio::fourcc("e29p"),
    qmxStreamingEncodedFrameRate30 = portavio::fourcc("e30p"),
    qmxStreamingEncodedFrameRate50i = portavio::fourcc("e50i"),
    qmxStreamingEncodedFrameRate50p = portavio::fourcc("e50p"),
    qmxStreamingEncodedFrameRate5994i = portavio::fourcc("e59i"),
    qmxStreamingEncodedFrameRate5994p = portavio::fourcc("e59p"),
    qmxStreamingEncodedFrameRate60i = portavio::fourcc("e60i"),
    qmxStreamingEncodedFrameRate60p = portavio::fourcc("e60p"),
};

enum _QMXStreamingEncodingModePropertyID : std::uint32_t {
    // integers
    qmxStreamingEncodingPropertyVideoFrameRate = portavio::fourcc("vfrt"),
    qmxStreamingEncodingPropertyVideoBitRateKbps = portavio::fourcc("vbrt"),
    qmxStreamingEncodingPropertyH264Profile = portavio::fourcc("hprf"),
    qmxStreamingEncodingPropertyH264Level = portavio::fourcc("hlvl"),
    qmxStreamingEncodingPropertyH264EntropyCoding = portavio::fourcc("hent"),
    qmxStreamingEncodingPropertyAudioCodec = portavio::fourcc("acdc"),
    qmxStreamingEncodingPropertyAudioSampleRate = portavio::fourcc("asrt"),
    qmxStreamingEncodingPropertyAudioChannelCount = portavio::fourcc("achc"),
    qmxStreamingEncodingPropertyAudioBitRateKbps = portavio::fourcc("abrt"),
    // flags
    qmxStreamingEncodingPropertyH264HasBFrames = portavio::fourcc("hBfr"),
};

enum _QMXStreamingH264Profile : std::uint32_t {
    qmxStreamingH264ProfileHigh = portavio::fourcc("high"),
    qmxStreamingH264ProfileMain = portavio::fourcc("main"),
    qmxStreamingH264ProfileBaseline = portavio::fourcc("base"),
};

enum _QMXStreamingH264EntropyCoding : std::uint32_t {
    qmxStreamingH264EntropyCodingCAVLC = portavio::fourcc("EVLC"),
    qmxStreamingH264EntropyCodingCABAC = portavio::fourcc("EBAC"),
};

enum _QMXStreamingAudioCodec : std::uint32_t {
    qmxStreamingAudioCodecAAC = portavio::fourcc("AAC "),
};

// Encoder configuration flags.
enum _QMXStreamingEncoderConfigurationID : std::uint32_t {
    // The encoder scales and converts the picture itself before encoding.
    qmxStreamingEncoderConfigFrameProcessing = portavio::fourcc("fpro"),
};

inline constexpr CLSID CLSID_QMXStreamingDiscovery = {0x0CAA31F6, 0x8A26, 0x40B0, {0x86, 0xA4, 0xBF, 0x58, 0xDC, 0xCA, 0x71, 0x0C}};
inline constexpr IID IID_IQMXStreamingDiscovery = {0x2C837444, 0xF989, 0x4D87, {0x90, 0x1A, 0x47, 0xC8, 0xA3, 0x6D, 0x09, 0x6D}};
inline constexpr IID IID_IQMXStreamingDeviceNotificationCallback = {0xF9531D64, 0x3305, 0x4B29, {0xA3, 0x87, 0x7F, 0x74, 0xBB, 0x0D, 0x0E, 0x84}};
inline constexpr IID IID_IQMXStreamingDeviceInput = {0x24B6B6EC, 0x1727, 0x44BB, {0x98, 0x18, 0x34, 0xFF, 0x08, 0x6A, 0xCF, 0x98}};
inline constexpr IID IID_IQMXStreamingEncoderConfiguration = {0xCB71734A, 0xFE37, 0x4E8D, {0x8E, 0x13, 0x80, 0x21, 0x33, 0xA1, 0xC3, 0xF2}};
inline constexpr IID IID_IQMXStreamingH264InputCallback = {0x823C475F, 0x55AE, 0x46F9, {0x89, 0x0C, 0x53, 0x7C, 0xC5, 0xCE, 0xDC, 0xCA}};
inline constexpr IID IID_IQMXStreamingVideoEncodingModePresetIterator = {0x7AC731A3, 0xC950, 0x4AD0, {0x80, 0x4A, 0x83, 0x77, 0xAA, 0x51, 0xC6, 0xC4}};
inline constexpr IID IID_IQMXStreamingVideoEncodingMode = {0x1AB8035B, 0xCD13, 0x458D, {0xB6, 0xDF, 0x5E, 0x8F, 0x7C, 0x21, 0x41, 0xD9}};
inline constexpr IID IID_IQMXStreamingMutableVideoEncodingMode = {0x9F8A071B, 0x84BC, 0x497E, {0xB2, 0xCA, 0x2C, 0x3E, 0x96, 0xF0, 0x76, 0x56}};
inline constexpr IID IID_IQMXStreamingH264NALPacket = {0x8EA0B7A5, 0x5DE7, 0x4C07, {0x95, 0x29, 0x4F, 0x16, 0x74, 0xFE, 0x7E, 0x5D}};
inline constexpr IID IID_IQMXStreamingAudioPacket = {0xBF56BFAF, 0x6FBF, 0x4BCC, {0x95, 0x0C, 0x6B, 0x8A, 0xAE, 0x4D, 0x8B, 0x2E}};
inline constexpr IID IID_IQMXStreamingMPEG2TSPacket = {0x43A0F8FA, 0xD55E, 0x4A48, {0xB1, 0xC2, 0x8B, 0x62, 0x73, 0x03, 0x09, 0x85}};

struct IQMXStreamingDeviceNotificationCallback;
struct IQMXStreamingH264InputCallback;
struct IQMXStreamingVideoEncodingMode;
struct IQMXStreamingMutableVideoEncodingMode;
struct IQMXStreamingVideoEncodingModePresetIterator;

// Installing the callback reports every present encoder with its current
// mode, on the SDK's thread; a null callback (or slot 4) uninstalls it.
// Queried for IPortavioAPIInformation it answers the SDK version.
struct IQMXStreamingDiscovery : IUnknown {
    virtual HRESULT InstallDeviceNotifications(IQMXStreamingDeviceNotificationCallback* callback) = 0; // 3
    virtual HRESULT UninstallDeviceNotifications() = 0;                                                 // 4
};

struct IQMXStreamingDeviceNotificationCallback : IUnknown {
    virtual HRESULT StreamingDeviceArrived(IPortavio* device) = 0;                           // 3
    virtual HRESULT StreamingDeviceRemoved(IPortavio* device) = 0;                           // 4
    virtual HRESULT StreamingDeviceModeChanged(IPortavio* device, std::uint32_t mode) = 0;   // 5 (_QMXStreamingDeviceMode)
};

struct IQMXStreamingDeviceInput : IUnknown {
    virtual HRESULT DoesSupportVideoInputMode(std::uint32_t inputMode, BOOL* result) = 0;                 // 3
    virtual HRESULT GetVideoInputModeFrameRate(std::uint32_t inputMode, std::int64_t* frameDuration,
                                               std::int64_t* timeScale) = 0;                              // 4
    // Forces the input mode instead of detecting it.
    virtual HRESULT SetVideoInputMode(std::uint32_t inputMode) = 0;                                       // 5
    virtual HRESULT GetCurrentDetectedVideoInputMode(std::uint32_t* detectedMode) = 0;                    // 6
    virtual HRESULT GetCurrentVideoEncodingMode(IQMXStreamingVideoEncodingMode** encodingMode) = 0;       // 7
    virtual HRESULT GetVideoEncodingModePresetIterator(std::uint32_t inputMode,
                                                       IQMXStreamingVideoEncodingModePresetIterator** iterator) = 0; // 8
    virtual HRESULT DoesSupportVideoEncodingMode(std::uint32_t inputMode, IQMXStreamingVideoEncodingMode* encodingMode,
                                                 BOOL* result, IQMXStreamingVideoEncodingMode** changedEncodingMode) = 0; // 9
    virtual HRESULT SetVideoEncodingMode(IQMXStreamingVideoEncodingMode* encodingMode) = 0;               // 10
    // Asynchronous: the mode report 'enco' (or 'idle' after 'stop') follows from the SDK's thread.
    virtual HRESULT StartCapture() = 0;                                                                   // 11
    virtual HRESULT StopCapture() = 0;                                                                    // 12
    virtual HRESULT SetCallback(IQMXStreamingH264InputCallback* callback) = 0;                            // 13
};

// Queried on the streaming input.
struct IQMXStreamingEncoderConfiguration : IUnknown {
    virtual HRESULT SetFlag(std::uint32_t id, BOOL value) = 0;         // 3
    virtual HRESULT GetFlag(std::uint32_t id, BOOL* value) = 0;        // 4
    virtual HRESULT SetInt(std::uint32_t id, std::int64_t value) = 0;  // 5
    virtual HRESULT GetInt(std::uint32_t id, std::int64_t* value) = 0; // 6
};

// One NAL unit of the encoded stream.
struct IQMXStreamingH264NALPacket : IUnknown {
    virtual std::int32_t GetPayloadSize() = 0;                         // 3
    virtual HRESULT GetBytes(void** buffer) = 0;                       // 4: the NAL unit
    // The NAL unit preceded by its size as a 4-byte big-endian number.
    virtual HRESULT GetBytesWithSizePrefix(void** buffer) = 0;         // 5
    virtual HRESULT GetDisplayTime(std::uint64_t requestedTimeScale, std::uint64_t* displayTime) = 0; // 6
    virtual HRESULT GetPacketIndex(std::uint32_t* packetIndex) = 0;    // 7
};

// One ADTS frame of AAC (1024 sample frames).
struct IQMXStreamingAudioPacket : IUnknown {
    virtual std::int32_t GetPayloadSize() = 0;                                                   // 3
    virtual HRESULT GetBytes(void** buffer) = 0;                                                 // 4
    virtual HRESULT GetPlayTime(std::uint64_t requestedTimeScale, std::uint64_t* playTime) = 0;  // 5
    virtual HRESULT GetPacketIndex(std::uint32_t* packetIndex) = 0;                              // 6
};

struct IQMXStreamingMPEG2TSPacket : IUnknown {
    virtual std::int32_t GetPayloadSize() = 0;   // 3
    virtual HRESULT GetBytes(void** buffer) = 0; // 4
};

struct IQMXStreamingH264InputCallback : IUnknown {
    virtual HRESULT H264NALPacketArrived(IQMXStreamingH264NALPacket* nalPacket) = 0;      // 3
    virtual HRESULT H264AudioPacketArrived(IQMXStreamingAudioPacket* audioPacket) = 0;    // 4
    virtual HRESULT MPEG2TSPacketArrived(IQMXStreamingMPEG2TSPacket* tsPacket) = 0;       // 5
    virtual HRESULT H264VideoInputConnectorScanningChanged() = 0;                         // 6
    virtual HRESULT H264VideoInputConnectorChanged() = 0;                                 // 7
    virtual HRESULT H264VideoInputModeChanged() = 0;                                      // 8
};

// Next gives S_OK and a mode while modes remain, then S_FALSE and null.
struct IQMXStreamingVideoEncodingModePresetIterator : IUnknown {
    virtual HRESULT Next(IQMXStreamingVideoEncodingMode** encodingMode) = 0; // 3
};

struct IQMXStreamingVideoEncodingMode : IUnknown {
    virtual HRESULT GetName(BSTR* name) = 0;                                       // 3
    virtual std::uint32_t GetPresetID() = 0;                                       // 4
    virtual std::uint32_t GetSourcePositionX() = 0;                                // 5
    virtual std::uint32_t GetSourcePositionY() = 0;                                // 6
    virtual std::uint32_t GetSourceWidth() = 0;                                    // 7
    virtual std::uint32_t GetSourceHeight() = 0;                                   // 8
    virtual std::uint32_t GetDestWidth() = 0;                                      // 9
    virtual std::uint32_t GetDestHeight() = 0;                                     // 10
    virtual HRESULT GetFlag(std::uint32_t id, BOOL* value) = 0;                    // 11
    virtual HRESULT GetInt(std::uint32_t id, std::int64_t* value) = 0;             // 12
    virtual HRESULT GetFloat(std::uint32_t id, double* value) = 0;                 // 13
    virtual HRESULT GetString(std::uint32_t id, BSTR* value) = 0;                  // 14
    virtual HRESULT CreateMutableVideoEncodingMode(IQMXStreamingMutableVideoEncodingMode** copy) = 0; // 15
};

struct IQMXStreamingMutableVideoEncodingMode : IQMXStreamingVideoEncodingMode {
    virtual HRESULT SetSourceRect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) = 0; // 16
    virtual HRESULT SetDestSize(std::uint32_t width, std::uint32_t height) = 0;                                  // 17
    virtual HRESULT SetFlag(std::uint32_t id, BOOL value) = 0;                                                   // 18
    virtual HRESULT SetInt(std::uint32_t id, std::int64_t value) = 0;                                            // 19
    virtual HRESULT SetFloat(std::uint32_t id, double value) = 0;                                                // 20
    virtual HRESULT SetString(std::uint32_t id, BSTR value) = 0;                                                 // 21
};

COM_DECLARE_IID(IQMXStreamingDiscovery, IID_IQMXStreamingDiscovery)
COM_DECLARE_IID(IQMXStreamingDeviceNotificationCallback, IID_IQMXStreamingDeviceNotificationCallback)
COM_DECLARE_IID(IQMXStreamingDeviceInput, IID_IQMXStreamingDeviceInput)
COM_DECLARE_IID(IQMXStreamingEncoderConfiguration, IID_IQMXStreamingEncoderConfiguration)
COM_DECLARE_IID(IQMXStreamingH264InputCallback, IID_IQMXStreamingH264InputCallback)
COM_DECLARE_IID(IQMXStreamingVideoEncodingModePresetIterator, IID_IQMXStreamingVideoEncodingModePresetIterator)
COM_DECLARE_IID(IQMXStreamingVideoEncodingMode, IID_IQMXStreamingVideoEncodingMode)
COM_DECLARE_IID(IQMXStreamingMutableVideoEncodingMode, IID_IQMXStreamingMutableVideoEncodingMode)
COM_DECLARE_IID(IQMXStreamingH264NALPacket, IID_IQMXStreamingH264NALPacket)
COM_DECLARE_IID(IQMXStreamingAudioPacket, IID_IQMXStreamingAudioPacket)
COM_DECLARE_IID(IQMXStreamingMPEG2TSPacket, IID_IQMXStreamingMPEG2TSPacket)
