// Control of the simulated Portavio hardware (outside the SDK surface): which
// classes are installed, which devices are plugged in, what they deliver and
// when. Programs call install() once at start-up; tests script scenarios.
//
// Threads: callbacks come only from the simulator's threads (one notifier
// thread for discovery reports and encoder mode reports, one worker thread
// per card input and per encoder), never from inside a caller's SDK call.
// No simulator lock is held while a callback runs, so stop, disable and
// uninstall calls may be made from inside callbacks.
#pragma once

#include "portavio/streaming.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace portavio::sim {

enum class ClockMode {
    FreeRunning, // frames at the mode's rate on the steady clock
    Manual,      // frames only when advanceFrames() asks for them
    Virtual,     // frames at the mode's rate on a clock only advanceClock() moves
};

struct SwitcherFacet {
    std::uint16_t productId = 0;      // 0: the device is not a switcher
    bool hasSwitcherInterface = true; // offers IPortavioSwitcher
    bool readyForUpdate = true;       // IsReadyForUpdate answer
    std::vector<std::uint8_t> memory; // configuration memory (51 bytes when empty)
    // Flash the SDK writes sections into (each of its targets 1 and 2): a
    // section at an address past it, or ending past it, is refused.
    std::uint64_t flashBytes = 256ull * 0x10000;
};

struct CardConfig {
    std::string modelName = "Lumivane";
    std::string displayName; // empty: same as the model name
    std::int64_t persistentId = 0x1001;
    std::int64_t topologicalId = 0x2001;
    bool formatDetection = true; // 'infd'
    bool fullDuplex = false;     // 'fdup'
    std::int64_t busyState = 0;  // 'dbst'
    bool hasInput = true;
    bool hasOutput = true;
    bool hasDeck = false;
    bool hasAttributes = true;
    // Timecodes the frames carry, in order.
    std::vector<std::uint32_t> timecodeFormats = {qmxTimecodeRP188Any, qmxTimecodeVITC};
    std::uint32_t startTimecodeBCD = 0x10000000; // 10:00:00:00
    // Most frames alive at once (held by callers); beyond it frames are
    // dropped. A card's driver gives each frame its holder keeps host memory
    // of its own: this many 1080-line 4:2:2 frames are about the 1 GiB a
    // capture program budgets for its media, over nine seconds at 25 frames
    // a second, so a holder that falls behind for a while loses nothing.
    int framePoolLimit = 240;
    // Frame buffers kept for reuse once released; the rest are freed.
    int framePoolKept = 12;
    bool announcedAsStreaming = false; // reported by the streaming discovery instead of the card discovery
    SwitcherFacet switcher;
};

struct EncoderConfig {
    std::string name = "Portavio Stream Encoder";
    std::uint32_t inputMode = qmxStreamingVideoInput1080p50; // detected input mode ('iunk' for none)
    bool hasConfiguration = true;                            // offers IQMXStreamingEncoderConfiguration
    bool hasStreamingInput = true;
    int keyInterval = 0; // frames between key units; 0: one second
};

// Encoder presets (numbers 0-6) exist for every input mode but 'iunk':
//   0 "Native"                input size and rate
//   1 "Native (Progressive)"  input size, progressive rate
//   2 "720p Low" 4000 kbps    3 "1080p Medium" 5000 kbps
//   4 "Mobile 360p" 1200 kbps 5 "720p High" 5000 kbps   6 "1080p High" 6000 kbps
// Presets 0 and 1 use the input mode's default bit rate. Sound: AAC,
// 48 kHz, 2 channels, 256 kbps. The encoder starts on preset 1. The pictures
// replay one key-unit group per picture size and rate, coded once at a
// constant quality (the bit rates are reported, not followed); on a free-
// running clock the groups of every preset are coded at plug-in.
// The stream: every picture is AUD, [SPS, PPS,] SEI, slice (an interlaced
// rate adds AUD, SEI, slice for its second field); key units every
// keyInterval frames; display times n x frame duration.

// Frame and audio counters of a card input.
struct CardStats {
    std::uint64_t framesDelivered = 0; // frame callbacks with a video frame
    std::uint64_t framesDropped = 0;   // ticks that found the pool exhausted or were flushed
    std::uint64_t audioPackets = 0;
    std::uint64_t previewCalls = 0;
    std::uint64_t formatChanges = 0;
    int framesAlive = 0;           // frames not yet released by callers
    int mostFramesAlive = 0;       // the most alive at once since the card was plugged in
    int poolBuffers = 0;           // buffers the pool has allocated
    std::uint32_t displayMode = 0; // enabled mode (0: off)
    std::uint32_t pixelFormat = 0;
    std::uint32_t audioSampleType = 0;
    std::uint32_t audioChannels = 0;
    std::int64_t videoConnection = qmxVideoConnectionSDI; // last 'vicn'
    bool streaming = false;
};

struct EncoderStats {
    std::uint32_t mode = qmxStreamingDeviceIdle;
    std::uint64_t framesEncoded = 0;
    std::uint64_t picturesCoded = 0; // pictures the H.264 codec made; the rest replay its loop
    std::uint64_t nalPackets = 0;
    std::uint64_t audioPackets = 0;
    std::uint64_t stopRequests = 0;
    BOOL frameProcessing = 1; // 'fpro'
    std::uint32_t presetId = 0;
    std::int64_t videoKbps = 0;
};

using DeviceId = int;

// Registers the SDK classes with platform/com and starts an empty simulation.
// Safe to call again; devices stay. When PORTAVIO_SIM_CONTROL names a path,
// a named pipe there takes control commands (runControlCommand), one a line.
void install();
// "unplug card", "unplug encoder": the first such device goes; "plug card",
// "plug encoder": the last one unplugged so comes back (a default one when
// none was). "stall encoder <ms>" (stallEncoder) and "refuse encoder start"
// (failEncoderStarts once) act on the first encoder, "stall card <ms>"
// (stallCard) on the first card, "mute card" and "unmute card"
// (setAudioPresent) too. "lose format card" and "lose format
// encoder": the first such device's input signal goes (setSignalPresent
// false; setEncoderInputMode 'iunk', and an encoding encoder goes idle by
// itself); "regain format card|encoder" brings it back (the encoder in the
// input mode it was plugged in with). "report card": the first card's
// counters (cardStats) on the standard error. False for an unknown command
// or nothing to act on.
bool runControlCommand(const std::string& line);
// Adds a command of another simulated device to the control pipe: a line
// equal to `line` runs `action` (on the pipe's thread); true when it ran.
// The host program wires these, e.g. "disconnect switcher", "connect switcher".
void addControlCommand(const std::string& line, std::function<bool()> action);
// Removes every device, restores the defaults (installed, version 10.5,
// free-running clock) and waits until nothing is in flight.
void reset();

// SDK installation: unregistered classes make CoCreateInstance fail.
void setInstalled(bool installed);
void setClassInstalled(REFCLSID clsid, bool installed);
// The 'vers' answer: value and the HRESULT of the read.
void setApiVersion(std::int64_t version, HRESULT readResult = S_OK);

void setClockMode(ClockMode mode);
ClockMode clockMode();
// Virtual clock: time moves on by `by` (callbacks may call it too); every
// period that comes due is delivered as on the steady clock, late frames
// back to back, and waitIdle() waits for them.
void advanceClock(std::chrono::nanoseconds by);

// Devices arriving and leaving. A removed device's objects stay valid for
// their holders but stop delivering; plugging the same config in again
// brings new objects.
DeviceId plugCard(const CardConfig& config);
DeviceId plugEncoder(const EncoderConfig& config);
void unplug(DeviceId id);
std::vector<DeviceId> pluggedDevices();

// Card scenarios.
void failVideoEnables(DeviceId id, int count, HRESULT result = E_FAIL);
void failAudioEnables(DeviceId id, int count, HRESULT result = E_FAIL);
void setBusyState(DeviceId id, std::int64_t dbst); // capture-busy also refuses enables with E_ACCESSDENIED
void setSignalPresent(DeviceId id, bool present);  // frames flagged "no input source" while absent
void setDeviceAvailable(DeviceId id, bool available);
// The card's picture: 75 % bars white, yellow, cyan, green, magenta, red,
// blue, black across the width; frame n is shifted right by (8 n mod width)
// pixels (pixel x shows bar ((x - shift) mod width) * 8 / width). The
// timecode is burnt in a box from 3/4 of the height. Audio: a 1 kHz sine at
// -12 dBFS on every channel, sample s = 0.25 sin(2 pi s / 48) at full scale.
// Frame n (counted from StartStreams) has stream time n x duration.
//
// The signal on the card input changes; with format detection enabled the
// input reports it (and delivers "no input source" frames until it is
// enabled in the new mode). 0 for displayMode goes back to "follows the input".
void changeSignal(DeviceId id, std::uint32_t displayMode, std::uint32_t detectedFlags = qmxDetectedVideoInputYCbCr422);
// Audio packets come before their frame in a callback of their own.
void setAudioAhead(DeviceId id, bool ahead);
// Frames come without audio packets while absent, as from a signal without
// embedded audio. Control pipe: "mute card", "unmute card" (the first card).
void setAudioPresent(DeviceId id, bool present);
// The next n frame periods deliver nothing (video, audio and preview), as
// when frames are lost on the way in; later frames keep their stream times.
void skipFrames(DeviceId id, int n);
// The card falls behind, as on a machine too busy to take its frames: for
// that long (on the free-running or virtual clock) it hands over nothing
// while its frame periods keep coming due and are captured; then every frame
// it kept comes back to back, each with its own stream time. A flush drops
// the ones kept so far. Control pipe: "stall card <ms>" (the first card).
void stallCard(DeviceId id, std::chrono::nanoseconds duration);
// Deck reports from the card's deck control (on the card's thread).
void setDeckMode(DeviceId id, std::uint32_t mode);
void sendDeckEvent(DeviceId id, std::uint32_t event, std::uint32_t error = qmxDeckControlNoError);
CardStats cardStats(DeviceId id);

// Encoder scenarios.
void setEncoderInputMode(DeviceId id, std::uint32_t inputMode); // reports H264VideoInputModeChanged
void setStopConfirmation(DeviceId id, bool confirm);            // false: a stop never reaches 'idle'
void failEncoderStarts(DeviceId id, int count);
// The encoder changes mode on its own (e.g. goes 'idle' without a request).
void setEncoderMode(DeviceId id, std::uint32_t mode);
// The encoder's mode reports come late, as from a notifier thread busy
// elsewhere: those it makes from now on are kept back until the next
// waitIdle(), which hands them over, in order, before it waits.
void delayEncoderModeReports(DeviceId id);
EncoderStats encoderStats(DeviceId id);
// The encoder falls behind, as a software encoder on a busy machine does:
// for that long (on the free-running or virtual clock) it delivers nothing
// while its frame periods keep coming due; then it hands over every picture
// it missed back to back, each with its own display time. Control pipe:
// "stall encoder <ms>" (the first encoder).
void stallEncoder(DeviceId id, std::chrono::nanoseconds duration);
// Coding loops ahead waits while held, as on a machine too busy to give it
// any time; releasing lets it go on. reset() releases it.
void holdCodingAhead(bool hold);
// Forgets the coded picture loops that every encoder of the process shares,
// so the next encoder codes its own, as in a freshly started program.
void forgetCodedLoops();

// Switcher devices: configuration memory and the sections sent for update.
struct FirmwareSection {
    std::uint32_t target = 0;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> data;
};
std::vector<std::uint8_t> switcherMemory(DeviceId id);
void setSwitcherMemory(DeviceId id, std::uint16_t address, std::uint8_t value);
std::vector<FirmwareSection> firmwareSections(DeviceId id);

// Manual clock: the device delivers n more frame periods (video, audio,
// preview; for an encoder the NAL units and audio packets of n frames).
void advanceFrames(DeviceId id, int n);
// Waits until every queued report and every asked-for frame has been
// delivered (and the callbacks have returned).
void waitIdle();

} // namespace portavio::sim
