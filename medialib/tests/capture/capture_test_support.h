#pragma once
// Shared pieces of the capture-node tests: a node that collects the packets
// and hub messages that reach the end of the graph, a writer that logs what
// it is given, and small SDK objects made by hand.
#include "device_test_support.h"
#include "files_test_support.h"

#include "medialib/CaptureNode.h"
#include "medialib/Clip.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "medialib/Recorder.h"
#include "medialib/TimeLine.h"

#include "com/com.h"
#include "portavio/streaming.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace capturetest {

// How long any wait of these tests may take: far beyond what a step needs on
// a loaded machine or under a sanitizer, yet below the watchdog's silence, so
// that a wait which would hang fails its test with a message instead.
constexpr std::chrono::seconds kWaitBound{120};

// Waits for a condition no event announces (the card's frames given back),
// looking again every millisecond; false, with a failure, once the bound passed.
template <class Pred> bool pollUntil(Pred pred, const char* what)
{
    const auto until = std::chrono::steady_clock::now() + kWaitBound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "waited " << kWaitBound.count() << " s in vain for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The end of a test graph: keeps every packet and every hub message.
class Collector : public MediaLib::MediaNode {
public:
    Collector() : MediaNode(2) {}
    bool isInState(int) const override { return true; }
    bool handleMessage(const MediaLib::Messaging::MessagePtr& m) override
    {
        std::function<void(const MediaLib::Messaging::MessagePtr&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hook = onMessage;
        }
        if (hook)
            hook(m);
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(m);
        }
        cv.notify_all();
        return false;
    }
    void deliver(const MediaLib::MediaPacketPtr& p) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            packets.push_back(p);
        }
        cv.notify_all();
    }
    // False, with a failure, when the bound passes first.
    template <class Pred> bool waitUntil(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (cv.wait_for(lock, kWaitBound, [&] { return pred(); }))
            return true;
        ADD_FAILURE() << "waited " << kWaitBound.count() << " s in vain for a packet or hub message";
        return false;
    }
    size_t countPackets(uint32_t flag)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return countPacketsLocked(flag);
    }
    bool waitPackets(uint32_t flag, size_t n)
    {
        return waitUntil([&] { return countPacketsLocked(flag) >= n; });
    }
    size_t countMessages(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return countMessagesLocked(id);
    }
    bool waitMessage(uint32_t id, size_t n = 1)
    {
        return waitUntil([&] { return countMessagesLocked(id) >= n; });
    }
    std::vector<MediaLib::MediaPacketPtr> packetsWith(uint32_t flag)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<MediaLib::MediaPacketPtr> out;
        for (auto& p : packets)
            if (p->flags & flag) out.push_back(p);
        return out;
    }
    template <class M> std::vector<M*> messagesOf()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<M*> out;
        for (auto& m : messages)
            if (auto* x = MediaLib::Messaging::messageAs<M>(m)) out.push_back(x);
        return out;
    }
    // Everything posted on the hub before this call has been handled.
    void settle()
    {
        const size_t ticks = countMessages(MediaLib::Messaging::msgTick);
        postMessage(MediaLib::Messaging::msgTick);
        waitMessage(MediaLib::Messaging::msgTick, ticks + 1);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        packets.clear();
        messages.clear();
    }

    // Has hook called with each hub message as it arrives, on the sender's
    // thread: a test acts at a moment of the node's own sequence.
    void setOnMessage(std::function<void(const MediaLib::Messaging::MessagePtr&)> hook)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onMessage = std::move(hook);
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<MediaLib::MediaPacketPtr> packets;
    std::vector<MediaLib::Messaging::MessagePtr> messages;

private:
    std::function<void(const MediaLib::Messaging::MessagePtr&)> onMessage;
    size_t countPacketsLocked(uint32_t flag) const
    {
        size_t n = 0;
        for (auto& p : packets) n += (p->flags & flag) != 0;
        return n;
    }
    size_t countMessagesLocked(uint32_t id) const
    {
        size_t n = 0;
        for (auto& m : messages) n += m->id == id;
        return n;
    }
};

// What the logging writer was given, for every writer of a test.
struct WriteLog {
    std::mutex mutex;
    std::vector<MediaLib::MediaData> records;
    int opens = 0, closes = 0;
    std::vector<MediaLib::MediaData> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return records;
    }
};
inline WriteLog*& writeLog()
{
    static WriteLog* log = nullptr;
    return log;
}

// A writer that records each record it is given (registered for MOV and MP4).
class LoggingWriter : public MediaLib::FileWriter {
public:
    using FileWriter::FileWriter;
    static MediaLib::Errors::Error create(const MediaLib::MediaFormat& f, std::shared_ptr<MediaLib::FileWriter>& out)
    {
        out = std::make_shared<LoggingWriter>(f);
        return MediaLib::Errors::Success;
    }
    int write(MediaLib::MediaData& d) override
    {
        if (WriteLog* log = writeLog()) {
            // Kept without the bytes: a card's frames go back to it as they would from a file.
            MediaLib::MediaData copy = d;
            copy.clearBuffers();
            std::lock_guard<std::mutex> lock(log->mutex);
            log->records.push_back(copy);
        }
        return 0;
    }
    int open() override
    {
        m_open = true;
        if (WriteLog* log = writeLog()) {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->opens;
        }
        return 0;
    }
    int close() override
    {
        if (!m_open) return 0;
        m_open = false;
        if (WriteLog* log = writeLog()) {
            std::lock_guard<std::mutex> lock(log->mutex);
            ++log->closes;
        }
        return 0;
    }
    bool isOpen() const override { return m_open; }

private:
    bool m_open = false;
};

inline std::shared_ptr<MediaLib::Clip> recordingClip(const std::u16string& folder, const std::u16string& name,
                                                      const MediaLib::MediaFormat& f)
{
    auto meta = MediaLib::MetaDataStore::create();
    meta->writeMediaFormat(f);
    meta->setClipPath(folder);
    meta->setClipName(name);
    std::shared_ptr<MediaLib::Clip> clip;
    EXPECT_EQ(MediaLib::Clip::createForRecording(meta, clip), MediaLib::Errors::Success);
    return clip;
}

// An audio packet of the card made by hand: 'count' sample frames of 16 x 32 bits.
class HandAudio : public com::Implements<IPortavioAudioInputPacket> {
public:
    HandAudio(int64_t first, int32_t count) : m_first(first), m_count(count), m_bytes(size_t(count) * 64, 0) {}
    std::int32_t GetSampleFrameCount() override { return m_count; }
    HRESULT GetBytes(void** buffer) override
    {
        *buffer = m_bytes.data();
        return S_OK;
    }
    HRESULT GetPacketTime(std::int64_t* t, std::int64_t scale) override
    {
        *t = m_first * scale / 48000;
        return S_OK;
    }

private:
    int64_t m_first;
    int32_t m_count;
    std::vector<uint8_t> m_bytes;
};

// A small card frame made by hand ('2vuy', no timecode).
class HandFrame : public com::Implements<IPortavioVideoInputFrame> {
public:
    HandFrame(int64_t time, int64_t duration, int64_t scale) : m_time(time), m_duration(duration), m_scale(scale),
                                                              m_bytes(16 * 2 * 2, 0x80) {}
    std::int32_t GetWidth() override { return 16; }
    std::int32_t GetHeight() override { return 2; }
    std::int32_t GetRowBytes() override { return 32; }
    std::uint32_t GetPixelFormat() override { return qmxFormat8BitYUV; }
    std::uint32_t GetFlags() override { return 0; }
    HRESULT GetBytes(void** buffer) override
    {
        *buffer = m_bytes.data();
        return S_OK;
    }
    HRESULT GetTimecode(std::uint32_t, IPortavioTimecode** tc) override
    {
        *tc = nullptr;
        return E_FAIL;
    }
    HRESULT GetAncillaryData(IPortavioVideoFrameAncillary** a) override
    {
        *a = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetStreamTime(std::int64_t* t, std::int64_t* d, std::int64_t scale) override
    {
        if (m_scale == 0) {
            *t = m_time;
            *d = 0;
            return S_OK;
        }
        *t = m_time * scale / m_scale;
        *d = m_duration * scale / m_scale;
        return S_OK;
    }
    HRESULT GetHardwareReferenceTimestamp(std::int64_t scale, std::int64_t* t, std::int64_t* d) override
    {
        return GetStreamTime(t, d, scale);
    }

private:
    int64_t m_time, m_duration, m_scale;
    std::vector<uint8_t> m_bytes;
};

// A NAL unit as the encoder hands it over: payload, display time in 1/720000 s.
class HandNal : public com::Implements<IQMXStreamingH264NALPacket> {
public:
    HandNal(std::vector<uint8_t> payload, int64_t time) : m_time(time)
    {
        // Sized once and filled in place: growing a four-byte vector by
        // insert() makes GCC 12 warn of bounds it has mixed up.
        const uint32_t n = uint32_t(payload.size());
        m_prefixed.resize(4 + payload.size());
        m_prefixed[0] = uint8_t(n >> 24);
        m_prefixed[1] = uint8_t(n >> 16);
        m_prefixed[2] = uint8_t(n >> 8);
        m_prefixed[3] = uint8_t(n);
        std::copy(payload.begin(), payload.end(), m_prefixed.begin() + 4);
    }
    std::int32_t GetPayloadSize() override { return std::int32_t(m_prefixed.size() - 4); }
    HRESULT GetBytes(void** buffer) override
    {
        *buffer = m_prefixed.size() > 4 ? m_prefixed.data() + 4 : nullptr;
        return m_prefixed.size() > 4 ? S_OK : E_FAIL;
    }
    HRESULT GetBytesWithSizePrefix(void** buffer) override
    {
        *buffer = m_prefixed.data();
        return S_OK;
    }
    HRESULT GetDisplayTime(std::uint64_t scale, std::uint64_t* t) override
    {
        *t = std::uint64_t(m_time) * scale / 720000;
        return S_OK;
    }
    HRESULT GetPacketIndex(std::uint32_t* i) override
    {
        *i = 0;
        return S_OK;
    }

private:
    int64_t m_time;
    std::vector<uint8_t> m_prefixed;
};

// An encoder audio packet: the bytes as given, play time in 1/720000 s.
class HandAac : public com::Implements<IQMXStreamingAudioPacket> {
public:
    HandAac(std::vector<uint8_t> bytes, int64_t time) : m_time(time), m_bytes(std::move(bytes)) {}
    // An ADTS-looking frame of 16 bytes.
    static std::vector<uint8_t> adts() { return {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }
    std::int32_t GetPayloadSize() override { return std::int32_t(m_bytes.size()); }
    HRESULT GetBytes(void** buffer) override
    {
        *buffer = m_bytes.empty() ? nullptr : m_bytes.data();
        return S_OK;
    }
    HRESULT GetPlayTime(std::uint64_t scale, std::uint64_t* t) override
    {
        *t = std::uint64_t(m_time) * scale / 720000;
        return S_OK;
    }
    HRESULT GetPacketIndex(std::uint32_t* i) override
    {
        *i = 0;
        return S_OK;
    }

private:
    int64_t m_time;
    std::vector<uint8_t> m_bytes;
};

// A capture node on the simulated devices (manual clock), with the logging
// writer serving MOV and MP4 and the files the real writers make in a
// temporary folder. The node measures a take on the device's clock against
// the devices' time: here that time runs with the pictures the simulator
// makes, however slowly a busy machine feeds them.
class CaptureTest : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MediaLib::setDeviceTiming(&clock);
        MediaLib::registerFileFormats();
        MediaLib::FileWriter::registerWriter(MediaLib::containerMov, &LoggingWriter::create);
        MediaLib::FileWriter::registerWriter(MediaLib::containerMp4, &LoggingWriter::create);
        writeLog() = &log;
    }
    void TearDown() override
    {
        if (node) node->shutdownHub();
        node.reset();
        collector.reset();
        recorder.reset();
        handler.reset();
        writeLog() = nullptr;
        DeviceTest::TearDown();
    }
    // The capture format through a time line (0x07), then capture on (0x05).
    void startCapture(const MediaLib::MediaFormat& format)
    {
        node->sendMessage(std::make_shared<MediaLib::Messaging::CaptureTimeLineMessage>(
            MediaLib::TimeLine::create(format)));
        node->sendMessage(MediaLib::Messaging::msgStartCapture);
        if (format.frameDuration > 0 && format.frameDurationScale > 0)
            pictureMicros = int64_t(format.frameDuration) * 1000000 / int64_t(format.frameDurationScale);
        ASSERT_TRUE(node->isInState(1));
    }
    // n pictures at the device's pace.
    void frames(int n)
    {
        clock.us += int64_t(n) * pictureMicros;
        owedFrames(n);
    }
    // The device falls behind: n frame periods pass, and no picture comes.
    void stall(int n) { clock.us += int64_t(n) * pictureMicros; }
    // n pictures the device owes, their periods passed already: back to back.
    // A card draws each from its fixed set of frame buffers, which come back
    // only as the graph gets through them; one asked for while the graph still
    // holds them all is dropped, and a take that ends after it would wait for a
    // picture the manual clock never brings. So a card's come one at a time,
    // each once a buffer is free: on the card's clock still back to back.
    void owedFrames(int n)
    {
        if (cardFramePool <= 0) {
            portavio::sim::advanceFrames(id, n);
            portavio::sim::waitIdle();
            return;
        }
        for (int i = 0; i < n; ++i) {
            if (!pollUntil([&] { return portavio::sim::cardStats(id).framesAlive < cardFramePool; },
                           "a free frame buffer on the card"))
                return;
            portavio::sim::advanceFrames(id, 1);
            portavio::sim::waitIdle();
        }
    }

    WriteLog log;
    filestest::TempDir dir;
    portavio::sim::DeviceId id = 0;
    std::shared_ptr<MediaLib::DeviceHandler> handler;
    std::shared_ptr<MediaLib::PVCaptureImp> node;
    std::shared_ptr<Collector> collector;
    std::shared_ptr<MediaLib::Recorder> recorder;
    devtest::PictureClock clock;
    int64_t pictureMicros = 20000;
    int cardFramePool = 0; // the card's frame buffers; 0 for an encoder
};

// Hands an object made by hand to the node and drops the test's reference.
template <class T, class F> void handOver(T* object, F&& call)
{
    call(object);
    object->Release();
}

} // namespace capturetest
