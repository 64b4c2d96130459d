// Defaults of the device interfaces, the device timing and the log lines.
#include "medialib/Device.h"
#include "medialib/DeviceManager.h"
#include "medialib/DeviceTiming.h"

#include "DevLogger.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace MediaLib {

// ---- delegates and bases

int32_t DeviceInputDelegate::frameArrived(IPortavioVideoInputFrame*, IPortavioAudioInputPacket*) { return -1; }
// The delegate defaults ignore the call and answer -1, unlike the device interfaces below, which
// answer 1.
int32_t DeviceInputDelegate::inputFormatChanged(PortavioVideoInputFormatChangedInfo) { return -1; }
int32_t DeviceInputDelegate::inputModeChanged() { return -1; }

// An input overrides what it supports. The defaults do nothing and answer 1, leaving reference
// outputs as they were, so a caller must preset them or check the result.
void DeviceInput::setInputOptions(const InputOptions&) {}
int32_t DeviceInput::displayModes(std::vector<DisplayModeInfo>&) { return 1; }
int32_t DeviceInput::setScreenPreviewCallback(IPortavioScreenPreviewCallback*) { return 1; }
// An input that does not override this counts as having a signal.
bool DeviceInput::hasInputSignal() { return true; }
int32_t DeviceInput::detectedFormat(MediaFormat&, bool&) { return 1; }
int32_t DeviceInput::encodingPresets(std::vector<EncodingPreset>&) { return 1; }
int32_t DeviceInput::defaultEncodingParameters(std::string&) { return 1; }
int32_t DeviceInput::currentEncodingFormat(MediaFormat&) { return 1; }
int32_t DeviceInput::formatForEncodingParameters(const std::string&, MediaFormat&) { return 1; }
int32_t DeviceInput::encodingBitRateRange(const std::string&, int32_t&, int32_t&, int32_t&) { return 1; }

// Output defaults also answer 1 and do nothing. Pointer arguments are neither read nor written.
int32_t DeviceOutput::displayModes(std::vector<DisplayModeInfo>&) { return 1; }
int32_t DeviceOutput::setScreenPreviewCallback(IPortavioScreenPreviewCallback*) { return 1; }
int32_t DeviceOutput::hardwareReferenceClock(int64_t, int64_t*, int64_t*) { return 1; }
int32_t DeviceOutput::bufferedVideoFrameCount(uint32_t*) { return 1; }
int32_t DeviceOutput::scheduleVideoFrame(IPortavioVideoFrame*, int64_t, int64_t, int64_t) { return 1; }
int32_t DeviceOutput::beginAudioPreroll() { return 1; }
int32_t DeviceOutput::endAudioPreroll() { return 1; }
int32_t DeviceOutput::scheduleAudioSamples(void*, uint32_t, int64_t, int64_t, uint32_t*) { return 1; }
int32_t DeviceOutput::bufferedAudioSampleFrameCount(uint32_t*) { return 1; }
int32_t DeviceOutput::displayVideoFrameSync(IPortavioVideoFrame*) { return 1; }
int32_t DeviceOutput::startScheduledPlayback(int64_t, int64_t, double) { return 1; }
int32_t DeviceOutput::stopScheduledPlayback(int64_t, int64_t*, int64_t) { return 1; }
int32_t DeviceOutput::query(bool&) { return 1; }
int32_t DeviceOutput::setAudioCallbackEnabled(bool) { return 1; }

// The deck defaults follow the same pattern, and their outputs keep the caller's values.
int32_t DeckControl::play(uint32_t*) { return 1; }
int32_t DeckControl::stop(uint32_t*) { return 1; }
int32_t DeckControl::togglePlayStop(uint32_t*) { return 1; }
int32_t DeckControl::eject(uint32_t*) { return 1; }
int32_t DeckControl::goToTimecode(uint32_t, uint32_t*) { return 1; }
int32_t DeckControl::fastForward(bool, uint32_t*) { return 1; }
int32_t DeckControl::rewind(bool, uint32_t*) { return 1; }
int32_t DeckControl::stepForward(uint32_t*) { return 1; }
int32_t DeckControl::stepBack(uint32_t*) { return 1; }
int32_t DeckControl::jog(double, uint32_t*) { return 1; }
int32_t DeckControl::shuttle(double, uint32_t*) { return 1; }
int32_t DeckControl::setPreroll(uint32_t) { return 1; }
int32_t DeckControl::setCaptureOffset(int32_t) { return 1; }
int32_t DeckControl::startExport(uint32_t, uint32_t, uint32_t, uint32_t*) { return 1; }
int32_t DeckControl::exportOffset(int32_t*) { return 1; }
int32_t DeckControl::startCapture(bool, uint32_t, uint32_t, uint32_t*) { return 1; }
int32_t DeckControl::open(int64_t, int64_t, bool, uint32_t*) { return 1; }
int32_t DeckControl::close(bool) { return 1; }
int32_t DeckControl::abort() { return 1; }
int32_t DeckControl::setStandby(bool) { return 1; }
// DeviceHandler::deckMode depends on the outputs being left alone here: it presets the mode and
// does not look at the result.
int32_t DeckControl::currentState(uint32_t*, uint32_t*, uint32_t*) { return 1; }
int32_t DeckControl::timecodeObject(void**, uint32_t*) { return 1; }

int32_t Device::nextDeviceId()
{
    // fetch_add returns the value before the increment, so the first id is 1 and the next 2. Being
    // atomic, it gives two threads different ids.
    static std::atomic<int32_t> next{1};
    return next.fetch_add(1);
}

// ---- timing

void DeviceTiming::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The steady clock does not jump when the wall time is set, so differences between two readings
// stay usable.
std::chrono::steady_clock::time_point DeviceTiming::now() { return std::chrono::steady_clock::now(); }

// The lock must be held on entry and is held again on return. The result is that of done: false
// means the time ran out with the condition still unmet. A condition that already holds returns at
// once, and spurious wakeups are absorbed.
bool DeviceTiming::waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                           const std::function<bool()>& done)
{
    return cv.wait_for(lock, std::chrono::milliseconds(ms), done);
}

namespace {
// Atomic so that either can be swapped while other threads read it. Neither pointer is owned.
std::atomic<DeviceTiming*> g_timing{nullptr};
std::atomic<DeviceLogHook> g_logHook{nullptr};
} // namespace

// Null brings back real time. Since deviceTiming() hands out references to the object, it must
// outlive their use.
void setDeviceTiming(DeviceTiming* timing) { g_timing.store(timing); }

DeviceTiming& deviceTiming()
{
    static DeviceTiming realTime;
    DeviceTiming* t = g_timing.load();
    return t ? *t : realTime;
}

// ---- log lines

void setDeviceLogHook(DeviceLogHook hook) { g_logHook.store(hook); }
DeviceLogHook deviceLogHook() { return g_logHook.load(); }

// Whether a line is built is settled here; a hook installed later does not revive this logger.
DevLogger::DevLogger() : m_active(deviceLogHook() != nullptr) {}

DevLogger::~DevLogger()
{
    if (!m_active)
        return;
    // Read again because the hook may have been removed since construction. The local makes sure
    // that the pointer tested is the one called.
    DeviceLogHook hook = deviceLogHook();
    if (!hook)
        return;
    // The text lives only until this destructor ends, so a hook that wants to keep it must copy
    // it.
    std::string line = m_out.str();
    hook(line.c_str());
}

std::ostream& DevLogger::header(const void* object, const char* functionName)
{
    if (!m_active)
        return m_out;
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // The _r form fills this local; plain localtime would share one static result between threads.
    localtime_r(&t, &local);
    // Seconds since local midnight: 13:05:09 gives 46800 + 300 + 9 = 47109.
    long seconds = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
    long ms = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    m_out << "- " << std::dec << seconds << "." << ms << ",";
    // The setting stays on the stream, so the thread id and integers the caller appends come out
    // in hexadecimal too.
    m_out << std::hex;
    long tid = long(::syscall(SYS_gettid));
    if (tid == 0)
        m_out << "{Not-any-thread}";
    else
        m_out << tid;
    m_out << "," << object << "::" << functionNameOf(functionName) << " - ";
    return m_out;
}

std::string fourCCText(uint32_t code)
{
    std::string s(4, ' ');
    // The shifts run 24, 16, 8, 0, so 0x41424344 gives ABCD. Bytes are copied as they are,
    // unprintable ones included.
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((code >> (24 - 8 * i)) & 0xFF);
    return s;
}

std::string functionNameOf(const char* text)
{
    // A std::string must not be built from a null pointer, so null counts as empty text.
    std::string s = text ? text : "";
    size_t paren = s.find('(');
    // Without a parenthesis the part after the last space is taken: "void run" gives "run".
    if (paren == std::string::npos) {
        size_t space = s.rfind(' ');
        return space == std::string::npos ? s : s.substr(space + 1);
    }
    // Searching backwards from the parenthesis keeps spaces in the parameter list out of it: in
    // "int A::b(int x)" the space at 3 and the parenthesis at 8 give "A::b".
    size_t space = s.rfind(' ', paren);
    size_t from = space == std::string::npos ? 0 : space + 1;
    return s.substr(from, paren - from);
}

} // namespace MediaLib
