// A measured capture: the simulated card at 1080p50 'v210' with sound,
// free-running on the real clock, recorded through the capture node and the
// recorder into an AVI file with 8 sound channels. Reports the frames the
// card delivered while recording, the frames lost on the way (card pool
// exhausted, gaps seen by the node) and what another reader finds in the
// file. Run it under /usr/bin/time -v for CPU use and peak memory:
//   medialib_capture_run [seconds=60] [folder=/tmp] [--keep] [--trace]
// The file is deleted afterwards unless --keep is given.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "medialib/CaptureNode.h"
#include "medialib/Clip.h"
#include "medialib/DeviceManager.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "medialib/TimeLine.h"

#include "portavio/sim.h"

using namespace MediaLib;
using namespace MediaLib::Messaging;
namespace sim = portavio::sim;

namespace {

class Listener : public MediaHubElement {
public:
    bool isInState(int) const override { return true; }
    bool handleMessage(const MessagePtr& m) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (auto* f = messageAs<RecordFinishedMessage>(m)) {
            finished = true;
            result = f->second;
        }
        if (auto* d = messageAs<FramesDroppedMessage>(m)) dropped += d->first;
        cv.notify_all();
        return false;
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    Errors::Error result = Errors::Success;
    uint64_t dropped = 0;
};

std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    std::string base = "/tmp";
    bool keep = false;
    bool trace = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
        else
            rest.push_back(argv[i]);
    }
    if (rest.size() > 0) seconds = std::max(1, std::atoi(rest[0].c_str()));
    if (rest.size() > 1) base = rest[1];
    std::string pattern = base + "/capture_run.XXXXXX";
    std::vector<char> folderBytes(pattern.begin(), pattern.end());
    folderBytes.push_back('\0');
    if (!mkdtemp(folderBytes.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    const std::string folder = folderBytes.data();

    sim::install();
    sim::setClockMode(sim::ClockMode::FreeRunning);
    sim::CardConfig card;
    card.modelName = "Capture Run Card";
    // Frames the card lends out at once: about the 1 GiB a capture program
    // budgets for media memory (190 frames of this size).
    card.framePoolLimit = 160;
    const sim::DeviceId id = sim::plugCard(card);
    registerFileFormats();

    auto manager = createDeviceManager();
    std::vector<DeviceInfo> devices;
    manager->listDevices(devices);
    std::shared_ptr<DeviceHandler> handler;
    for (const auto& d : devices)
        if (d.name == card.modelName) manager->deviceHandler(d.id, handler);
    if (!handler) {
        std::fprintf(stderr, "the simulated card was not found\n");
        return 1;
    }

    MediaFormat format;
    format.container = containerAvi;
    format.frameDuration = 1000;
    format.frameDurationScale = 50000;
    format.image.codec = imageV210;
    format.image.width = 1920;
    format.image.height = 1080;
    format.image.fieldOrder = 1;
    MediaFormat target = format;
    target.audio.codec = audioPcm16;
    target.audio.channelCount = 8;
    target.audio.sampleRate = 48000;

    auto node = PVCaptureImp::createForDevice(handler);
    auto recorder = Recorder::create();
    auto listener = createElement<Listener>();
    node->setDownstream(recorder);
    recorder->joinHub(listener);
    node->sendMessage(std::make_shared<CaptureTimeLineMessage>(TimeLine::create(format)));
    node->sendMessage(msgStartCapture);
    if (!node->isReadyToRecord()) {
        std::fprintf(stderr, "capture did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto meta = MetaDataStore::create();
    meta->writeMediaFormat(target);
    meta->setClipPath(std::u16string(folder.begin(), folder.end()));
    meta->setClipName(u"Run");
    std::shared_ptr<Clip> clip;
    if (Clip::createForRecording(meta, clip) != Errors::Success) return 1;

    const auto start = std::chrono::steady_clock::now();
    // Counted from the start on: the start flushes frames that were queued before it.
    handler->startRecord(clip, false);
    const sim::CardStats before = sim::cardStats(id);
    // Once a second: frames delivered, lost at the card, and lent out (in flight).
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        if (!trace) continue;
        const sim::CardStats now = sim::cardStats(id);
        std::printf("%3d s: delivered %llu, lost at the card %llu, in flight %d\n", second,
                    (unsigned long long)(now.framesDelivered - before.framesDelivered),
                    (unsigned long long)(now.framesDropped - before.framesDropped), now.framesAlive);
        std::fflush(stdout);
    }
    handler->stopRecord(Errors::Success);
    const sim::CardStats after = sim::cardStats(id);
    {
        std::unique_lock<std::mutex> lock(listener->mutex);
        listener->cv.wait_for(lock, std::chrono::minutes(5), [&] { return listener->finished; });
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    node->sendMessage(msgStopCapture);
    const uint64_t nodeDropped = node->droppedFrames();
    node->shutdownHub();
    node.reset();
    recorder.reset();

    const std::string path = folder + "/Run.avi";
    const uint64_t delivered = after.framesDelivered - before.framesDelivered;
    const uint64_t cardDropped = after.framesDropped - before.framesDropped;
    std::printf("recorded %d s of 1080p50 'v210' with 8 sound channels into %s\n", seconds, path.c_str());
    std::printf("recording result: %d; stop to file closed: %.2f s after the start\n", int(listener->result), wall);
    std::printf("frames delivered by the card while recording: %llu (card pool exhausted: %llu)\n",
                (unsigned long long)delivered, (unsigned long long)cardDropped);
    std::printf("frames reported lost by the graph: %llu (node count %llu)\n", (unsigned long long)listener->dropped,
                (unsigned long long)nodeDropped);
    std::printf("file size: %s bytes\n", shell("stat -c %s '" + path + "'").c_str());
    if (!shell("command -v ffprobe").empty()) {
        std::printf("ffprobe video frames: %s\n",
                    shell("ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 '" + path +
                          "'")
                        .c_str());
        std::printf("ffprobe sound sample frames: %s\n",
                    shell("ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames,channels -of csv=p=0 '" +
                          path + "'")
                        .c_str());
    }
    if (!keep) {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    manager.reset();
    sim::reset();
    return (listener->result == Errors::Success && cardDropped == 0 && listener->dropped == 0) ? 0 : 2;
}
