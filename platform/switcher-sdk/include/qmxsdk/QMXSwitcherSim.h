// Control of the simulated switcher, outside the SDK surface: scenarios,
// time, fault injection, changes made by another client, disconnects and the
// log of calls. Tests and tools use it; the program never does.
//
// Object paths name the simulated objects:
//   "switcher", "me/<i>", "me/<i>/transition", "me/<i>/transition/mix"
//   (dip, wipe, stinger, dve), "me/<i>/key/<k>", "me/<i>/key/<k>/luma"
//   (chroma, pattern, dve, fly), "me/<i>/key/<k>/fly/a" (b), "dsk/<i>",
//   "input/<id>", "input/<id>/aux" (color, supersource),
//   "input/<id>/supersource/box/<b>", "multiview/<i>", "discovery",
//   "mediapool", "mediapool/stills", "mediapool/clip/<n>", "mediaplayer/<i>",
//   "audio", "audio/input/<audio input id>", "audio/monitor/<i>", "camera",
//   "macropool", "macrocontrol".
#pragma once

#include "com/com.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qmxsim {

// How the switcher's clock runs: by itself at the video mode's frame rate,
// or only when a test advances it.
enum class ClockMode { FreeRunning, Manual };

struct CallRecord {
    std::uint64_t sequence = 0;
    std::string path;   // object path
    std::string method; // e.g. "SetInt", "PerformAutoTransition"
    std::uint32_t code = 0; // property or event code the call names, 0 when none
    std::string argument;   // the value written, as text ("" for getters)
    HRESULT result = 0;
    bool onSimulatorThread = false;
};

// Outcome of one connection attempt at an address.
struct ConnectOutcome {
    std::uint32_t failure = 0; // 0 = success, else 'cfnr', 'cfif', 'cfcd', 'cfss' or any code
    int delayMs = 0;           // how long ConnectTo blocks before answering
};

// A value written by another client or read back by a test.
struct Value {
    enum Kind { Int, Float, String } kind = Int;
    std::int64_t i = 0;
    double d = 0.0;
    std::u16string s;
    static Value ofInt(std::int64_t v) { Value x; x.kind = Int; x.i = v; return x; }
    static Value ofFloat(double v) { Value x; x.kind = Float; x.d = v; return x; }
    static Value ofString(std::u16string v) { Value x; x.kind = String; x.s = std::move(v); return x; }
};

class Device;

// Handle on one simulated switcher of the scenario.
class DeviceControl {
public:
    DeviceControl() = default;
    explicit DeviceControl(std::shared_ptr<Device> d) : m_device(std::move(d)) {}
    bool valid() const { return m_device != nullptr; }

    std::string name() const;
    std::uint32_t productCode() const;
    // Number of open connections (sessions) to this switcher.
    int sessionCount() const;

    // State as the switcher holds it (no call log, no faults).
    bool get(const std::string& path, std::uint32_t code, Value& out) const;
    std::int64_t getInt(const std::string& path, std::uint32_t code) const;
    double getFloat(const std::string& path, std::uint32_t code) const;

    // Changes made "by another client" (a control panel, another program):
    // the same rules and notifications as the SDK's setters. Return the
    // result the SDK would have given.
    HRESULT set(const std::string& path, std::uint32_t code, const Value& value);
    HRESULT performCut(int meIndex);
    HRESULT performAutoTransition(int meIndex);
    HRESULT performFadeToBlack(int meIndex);
    HRESULT performDownstreamKeyAuto(int dskIndex);

    // Every writable value of the objects whose path starts with the prefix
    // ("" for all) takes a random value the switcher accepts, as another
    // client would set it; the same seed gives the same state. Returns the
    // number of values changed.
    int randomizeState(std::uint32_t seed, const std::string& pathPrefix = {});
    // A notice of the object's event code without any change (a switcher may
    // repeat a notice; the program must read the value again).
    HRESULT notifyUnchanged(const std::string& path, std::uint32_t code);

    // Media pool. Takes (lock true) or releases the lock of an area
    // ("mediapool/stills", "mediapool/clip/<n>") as another client would:
    // the program sees 'lbsy' and 'lidl' and its own requests wait.
    HRESULT lockAsOtherClient(const std::string& areaPath, bool lock);
    // The next transfer started on the area ends in outcome ('fail' or
    // 'cncl') after atFrame frames of the switcher's clock.
    HRESULT forceTransferOutcome(const std::string& areaPath, std::uint32_t outcome, int atFrame = 1);
    bool stillContent(std::uint32_t index, std::vector<std::uint8_t>& bytes, std::u16string& name) const;

    // Camera control: values as the cameras hold them (camera numbered from 1);
    // a change made at the camera; a camera that forgets (reads then fail).
    bool cameraValues(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                      std::vector<double>& values) const;
    HRESULT setCameraValues(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                            const std::vector<double>& values);
    void forgetCameraValues(std::uint32_t camera);
    void forgetCameraValue(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter);

    // Macros, as from the switcher's own panel: while recording, program and
    // preview changes, cuts and auto transitions (by anyone) become records.
    HRESULT startMacroRecording(std::uint32_t index, const std::u16string& name,
                                const std::u16string& description = {});
    HRESULT stopMacroRecording();
    HRESULT addMacroPause(std::uint32_t frames);
    HRESULT addMacroUserWait();
    HRESULT runMacro(std::uint32_t index);
    HRESULT resumeMacro();
    bool macroContent(std::uint32_t index, std::vector<std::uint8_t>& bytes) const;

    // Ends every connection to this switcher: each switcher callback gets
    // 'sedi', then every object of those connections fails its calls.
    void disconnect();
    // The same after the given number of frames of the switcher's clock.
    void scheduleDisconnect(int frames);
    // False: the switcher no longer answers connection attempts, as with its
    // network cable pulled (existing connections stay until disconnect()).
    // True: it answers again, and a program retrying gets its connection.
    void setAnswering(bool answering);

private:
    std::shared_ptr<Device> m_device;
};

class Simulator {
public:
    static Simulator& instance();

    // Discards all switchers and connections and loads the scenario named by
    // SWITCHDESK_SIM_SCENARIO, or the built-in one. The clock mode is kept.
    void reset();
    // Replaces the scenario (JSON text or a file). On error returns false,
    // sets error and keeps the previous scenario. A scenario's "faults", each
    // {"path", "method" (default "*"), "answer": "refused" or "kept"}, are
    // added to the injected ones (see injectFault), so that a program started
    // on it meets writes the switcher does not take.
    bool loadScenarioText(const std::string& json, std::string* error = nullptr);
    bool loadScenarioFile(const std::string& path, std::string* error = nullptr);
    // Scenario with one preset switcher answering at the default address and
    // at 127.0.0.1.
    void loadDefaultScenario();
    void loadPresetScenario(std::uint32_t productCode);
    // Product codes of every model preset.
    static std::vector<std::uint32_t> presetProductCodes();
    static std::string defaultAddress(); // "192.168.10.240"

    // Connection outcomes of an address: one per attempt, the last repeats.
    // An address without outcomes and without a switcher does not answer.
    void setAddressOutcomes(const std::string& address, std::vector<ConnectOutcome> outcomes);
    // Restarts the outcome sequences of every address.
    void resetConnectAttempts();
    int connectAttempts(const std::string& address) const;

    DeviceControl device(const std::string& name = {}) const; // empty: the first switcher
    DeviceControl deviceAt(const std::string& address) const;

    // Time.
    void setClockMode(ClockMode mode);
    ClockMode clockMode() const;
    // Manual clock: runs n frames on every switcher, delivering each frame's
    // notifications before the next frame. Returns false in free-running
    // mode or when called from a callback.
    bool advanceFrames(int n);
    // Waits until every notification queued so far has been delivered. Does
    // nothing when called from a callback.
    void drain();

    // Fault injection: the next `count` calls (-1: all) of `method` on the
    // object at `path` (code 0: any code; "*": any method; a name ending in
    // '*': every method it begins, as "Set*" for every setter) return `result`.
    // A getter given S_FALSE still writes its value; a setter given S_FALSE
    // changes nothing.
    void injectFault(const std::string& path, const std::string& method, HRESULT result, int count = -1,
                     std::uint32_t code = 0);
    // QueryInterface for iid on the object at path answers E_NOINTERFACE.
    void refuseInterface(const std::string& path, REFIID iid);
    void clearFaults();

    // The log of calls made through the SDK surface (most recent last).
    void setCallLogEnabled(bool on);
    std::vector<CallRecord> callLog() const;
    void clearCallLog();
    // Told of every call the log records once it has taken effect, with its
    // record, on the thread that made the call and after the call has let
    // go of the switcher's state; an empty function removes it. A test acts
    // on it at the moment a call took effect (the first upload, say) instead
    // of polling the log. It may run on any thread, also just after it was
    // removed.
    void setCallObserver(std::function<void(const CallRecord&)> observer);

private:
    Simulator();
};

// Keeps the discovery class registered; tests remove it with
// com::ScopedClassRemoval(CLSID_QMXSwitcherDiscovery) to stand for "SDK not
// installed". Called at load time; calling it again is harmless.
void registerDiscoveryClass();

} // namespace qmxsim
