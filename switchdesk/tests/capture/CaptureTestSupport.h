// Shared set-up of the capture bridge tests: the simulated capture SDK on a
// manual clock with a device manager per test, a capture element that
// answers like the media library's capture node, and the warnings the
// controller would show.
#pragma once

#include "MediaLibController.h"

#include "medialib/DeviceHandler.h"
#include "medialib/MediaNode.h"
#include "medialib/Messages.h"

#include "device_test_support.h"

#include <boost/signals2/connection.hpp>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace capturetest {

// Stands where the capture node sits: runs when told to start (unless held),
// answers the record-readiness query, and reports a recording's start and
// end through the hub as the capture node and the recorder do.
class FakeCaptureElement : public MediaLib::MediaNode {
public:
    FakeCaptureElement() : MediaLib::MediaNode(1) {}
    ~FakeCaptureElement() override;
    bool isSource() const override { return true; }
    bool isInState(int state) const override { return state == 1 ? running.load() : !running.load(); }
    bool handleMessage(const MediaLib::Messaging::MessagePtr& message) override;

    std::atomic<bool> running{false};
    std::atomic<bool> holdStart{false};    // a start is still being taken (the message kept), not running yet
    std::atomic<bool> stopAtStart{false};  // a start is taken, but it stops again at once (its input went)
    std::atomic<bool> holdStop{false};     // a stop does not make it stop
    std::atomic<bool> readyToRecord{true};
    std::atomic<bool> failOpen{false};     // the recording's files cannot be opened
    std::atomic<bool> holdRecordStart{false}; // an armed take waits for its first picture
    std::atomic<int> starts{0}, stops{0}, timeLines{0}, armed{0}, stopRequests{0};
    std::atomic<void*> preview{nullptr};

    // Ends a running recording as if the graph had done it by itself.
    void finishByItself();

private:
    void attach(const std::shared_ptr<MediaLib::DeviceHandler>& handler);
    std::mutex m_mutex;
    std::vector<boost::signals2::scoped_connection> m_connections;
    MediaLib::Messaging::MessagePtr m_heldStart;
    std::atomic<bool> m_takeBegun{false}; // a recorder runs, and will say when the take ends
};

// How long any wait of these tests may take: far beyond what a step needs on
// a loaded machine or under a sanitizer, yet below the watchdog's silence, so
// that a wait which would hang fails its test with a message instead.
constexpr std::chrono::seconds kWaitBound{120};

// Polls the event loop until the condition holds: false, with a failure, once
// the bound passed.
bool waitFor(const std::function<bool()>& condition);
// Runs one worker tick now.
void tick(QObject* worker);
// Ticks the controller's worker until it reaches the state.
bool tickUntil(MediaLibController* controller, MediaLibState state);
// Capture on and running: state 2.
bool startCapturing(MediaLibController* controller);

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulated devices present when the device manager starts.
    virtual void plugDevices();
    void startManager();
    MediaLibController* makeController();
    // The listed device of that name; -1 when none.
    int deviceId(const std::string& name);

    devtest::VirtualTiming timing;
    std::shared_ptr<MediaLib::DeviceManager> manager;
    std::shared_ptr<FakeCaptureElement> element;
    std::vector<std::unique_ptr<MediaLibController>> controllers;
    QStringList warnings; // "title|text"
    portavio::sim::DeviceId card = -1;
    QString folder; // an empty capture folder of this test
};

inline const char* const kCardName = "Portavio Capture";

} // namespace capturetest
