// State of the simulated media pool, audio mixer, camera control and
// macros, kept by the device beside its node tree (guarded by the device's
// lock like everything else).
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace qmxsim {

struct Node;
class Session;
class ProxyBase;

// ---- media pool

// Content held by a still slot or a clip frame.
struct Picture {
    bool valid = false;
    std::u16string name;
    std::uint32_t format = 0, width = 0, height = 0, rowBytes = 0;
    std::vector<std::uint8_t> bytes;
    QMXSwitcherHash hash{};
};

struct Sound {
    bool valid = false;
    std::u16string name;
    std::vector<std::uint8_t> bytes;
    QMXSwitcherHash hash{};
};

// A lock request or the holder of an area. The callback is null for a lock
// held by another client through the control API.
struct LockRequest {
    Session* session = nullptr;
    ProxyBase* proxy = nullptr;   // one reference held (delivers the grant)
    IUnknown* callback = nullptr; // one reference held
    bool priority = false;
};

enum class TransferKind { StillUpload, StillDownload, FrameUpload, FrameDownload, AudioUpload, AudioDownload };

struct Transfer {
    bool active = false;
    TransferKind kind = TransferKind::StillUpload;
    Session* session = nullptr;
    std::uint32_t index = 0;      // still slot or clip frame
    IUnknown* object = nullptr;   // the uploaded frame or audio, one reference held
    Picture picture;              // content moving up or down
    Sound sound;
    int frames = 1;               // length in frames of the switcher's clock
    int done = 0;
    std::uint32_t outcome = 0;    // forced ending, 0: complete
    int outcomeAt = -1;           // frame at which a forced ending happens
};

// The stills, or one clip: one lock holder at a time and one transfer.
struct Area {
    Node* node = nullptr;
    bool held = false;
    LockRequest holder;
    std::deque<LockRequest> waiting;
    Transfer transfer;
    double progress = 0.0;
};

struct ClipSlot {
    Node* node = nullptr;
    bool valid = false;
    std::u16string name;
    std::uint32_t frameCount = 0;
    std::uint32_t maxFrames = 0;
    std::vector<Picture> frames;
    Sound audio;
    Area area;
};

struct MediaState {
    Node* pool = nullptr;
    Node* stillsNode = nullptr;
    std::vector<Picture> stills;
    Area stillsArea;
    std::vector<std::unique_ptr<ClipSlot>> clips;
    std::uint32_t frameTotal = 0;
    // Outcomes forced on the next transfers of an object path, by the control API.
    std::map<std::string, std::deque<std::pair<std::uint32_t, int>>> forcedOutcomes;
};

// ---- audio

struct AudioState {
    Node* mixer = nullptr;
    std::set<Session*> levelSessions; // connections with level notifications on
    std::map<Node*, std::pair<double, double>> peaks;
};

// ---- camera control

struct CameraPair {
    std::uint32_t category, parameter;
    std::uint32_t type;   // QMXSwitcherCameraControlParameterType, 0 for a trigger
    std::uint32_t count;
    double lo[4], hi[4];
    double defaults[4];
};

struct CameraValue {
    const CameraPair* pair = nullptr;
    bool known = false;
    bool periodic = false;
    std::vector<double> values;
};

struct CameraState {
    Node* node = nullptr;
    std::uint32_t cameras = 0;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, CameraValue> values;
};

// ---- macros

struct MacroSlot {
    bool valid = false;
    bool unsupported = false;
    std::u16string name, description;
    std::vector<std::uint8_t> bytes;
};

class MacroTransferObject;

struct MacroState {
    Node* pool = nullptr;
    Node* control = nullptr;
    std::vector<MacroSlot> slots;
    // recording
    bool recording = false;
    std::uint32_t recordIndex = 0;
    std::u16string recordName, recordDescription;
    std::vector<std::uint8_t> recorded;
    // running
    std::uint32_t runStatus = 0;
    std::uint32_t runIndex = 0;
    bool loop = false;
    std::size_t pc = 0;
    std::uint32_t sleep = 0;
    bool runStarting = false;
    // transfers under way (each holds a reference)
    std::vector<MacroTransferObject*> transfers;
};

class Device;

// Control of the media pool from outside the SDK (under the device's lock).
namespace mediacontrol {
// Takes or releases a lock on the area at path ("mediapool/stills",
// "mediapool/clip/<n>") as another client would.
HRESULT lockAsOtherClient(Device& d, const std::string& path, bool lock);
// The next transfer on the area ends in outcome ('fail' or 'cncl') at the given frame.
HRESULT forceOutcome(Device& d, const std::string& path, std::uint32_t outcome, int atFrame);
bool stillContent(Device& d, std::uint32_t index, std::vector<std::uint8_t>& bytes, std::u16string& name);
// What the player shows, set as a client would set it.
HRESULT setPlayerSource(Device& d, Node* player, std::uint32_t type, std::uint32_t index);
std::uint32_t stillCount(Device& d);
std::uint32_t clipCount(Device& d);
std::uint32_t clipFrameTotal(Device& d);
// The clips' shares of the clip memory, with the switcher's rules.
HRESULT setClipMaxFrameCounts(Device& d, const std::vector<std::uint32_t>& counts);
} // namespace mediacontrol

namespace cameracontrol {
bool values(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, std::vector<double>& out);
HRESULT setValues(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                  const std::vector<double>& values);
// The camera reports nothing until its values are written again.
void forget(Device& d, std::uint32_t camera);
// The same for one value of the camera.
void forget(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter);
// Every value of every camera takes a random value within its range; the
// source gives numbers in [0, 1).
int randomize(Device& d, const std::function<double()>& uniform);
} // namespace cameracontrol

namespace macrocontrol {
HRESULT startRecording(Device& d, std::uint32_t index, const std::u16string& name, const std::u16string& description);
HRESULT stopRecording(Device& d);
HRESULT addPause(Device& d, std::uint32_t frames);
HRESULT addUserWait(Device& d);
HRESULT run(Device& d, std::uint32_t index);
HRESULT resume(Device& d);
bool content(Device& d, std::uint32_t index, std::vector<std::uint8_t>& bytes);
} // namespace macrocontrol

} // namespace qmxsim
