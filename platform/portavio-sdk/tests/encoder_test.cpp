// The simulated streaming encoder: decodable H.264 and AAC, the coded loop it
// replays, its presets, and stops that the device confirms on its own.

#include "helpers.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

using namespace portavio;
using testing_support::Notifications;
using testing_support::Obj;

namespace {

class Packets final : public Obj<IQMXStreamingH264InputCallback> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IQMXStreamingH264InputCallback)
            return E_NOINTERFACE;
        *ppv = static_cast<IQMXStreamingH264InputCallback*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT H264NALPacketArrived(IQMXStreamingH264NALPacket* p) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        nals.emplace_back(p);
        if (onNal)
            onNal();
        return S_OK;
    }
    HRESULT H264AudioPacketArrived(IQMXStreamingAudioPacket* p) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        audio.emplace_back(p);
        return S_OK;
    }
    HRESULT MPEG2TSPacketArrived(IQMXStreamingMPEG2TSPacket*) override { return S_OK; }
    HRESULT H264VideoInputConnectorScanningChanged() override { return S_OK; }
    HRESULT H264VideoInputConnectorChanged() override { return S_OK; }
    HRESULT H264VideoInputModeChanged() override
    {
        ++inputModeChanges;
        return S_OK;
    }
    std::mutex mutex;
    std::vector<com::Ref<IQMXStreamingH264NALPacket>> nals;
    std::vector<com::Ref<IQMXStreamingAudioPacket>> audio;
    std::atomic<int> inputModeChanges{0};
    std::function<void()> onNal;
};

// The pictures a player gets from the NAL units, access unit by access unit.
struct Decoded {
    int pictures = 0, keyUnits = 0, errors = 0, width = 0, height = 0;
};

Decoded decodeVideo(const std::vector<com::Ref<IQMXStreamingH264NALPacket>>& nals)
{
    Decoded out;
    const AVCodec* dec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    ctx->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(ctx, dec, nullptr) != 0) {
        avcodec_free_context(&ctx);
        out.errors = 1;
        return out;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++out.pictures;
            out.width = frame->width;
            out.height = frame->height;
            out.errors += frame->decode_error_flags != 0;
        }
    };
    std::vector<std::uint8_t> unit;
    auto flushUnit = [&] {
        if (unit.empty())
            return;
        av_new_packet(pkt, int(unit.size()));
        std::memcpy(pkt->data, unit.data(), unit.size());
        out.errors += avcodec_send_packet(ctx, pkt) < 0;
        av_packet_unref(pkt);
        receive();
        unit.clear();
    };
    for (auto& n : nals) {
        void* b = nullptr;
        n->GetBytes(&b);
        auto* p = static_cast<const std::uint8_t*>(b);
        if ((p[0] & 0x1F) == 9)
            flushUnit();
        if ((p[0] & 0x1F) == 5)
            ++out.keyUnits;
        unit.insert(unit.end(), {0, 0, 0, 1});
        unit.insert(unit.end(), p, p + n->GetPayloadSize());
    }
    flushUnit();
    avcodec_send_packet(ctx, nullptr);
    receive();
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return out;
}

class Encoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        sim::setClockMode(sim::ClockMode::Manual);
        id = sim::plugEncoder({});
        ASSERT_EQ(CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                                   reinterpret_cast<void**>(discovery.put())),
                  S_OK);
        events = com::Ref<Notifications>::adopt(new Notifications());
        discovery->InstallDeviceNotifications(events.get());
        sim::waitIdle();
        auto ev = events->events();
        ASSERT_FALSE(ev.empty());
        input = com::Ref<IQMXStreamingDeviceInput>::adopt(queryInterface<IQMXStreamingDeviceInput>(ev[0].device));
        ASSERT_TRUE(input);
    }
    void TearDown() override
    {
        input.reset();
        if (discovery)
            discovery->UninstallDeviceNotifications();
        sim::reset();
    }
    // Picks a preset of the 1080p50 input.
    void usePreset(std::uint32_t preset)
    {
        com::Ref<IQMXStreamingVideoEncodingModePresetIterator> it;
        ASSERT_EQ(input->GetVideoEncodingModePresetIterator(qmxStreamingVideoInput1080p50, it.put()), S_OK);
        IQMXStreamingVideoEncodingMode* m = nullptr;
        while (it->Next(&m) == S_OK) {
            auto mode = com::Ref<IQMXStreamingVideoEncodingMode>::adopt(m);
            if (mode->GetPresetID() == preset) {
                ASSERT_EQ(input->SetVideoEncodingMode(mode.get()), S_OK);
            }
        }
    }
    // One take of `frames` pictures; the units it delivered.
    std::vector<com::Ref<IQMXStreamingH264NALPacket>> take(int frames)
    {
        auto packets = com::Ref<Packets>::adopt(new Packets());
        input->SetCallback(packets.get());
        EXPECT_EQ(input->StartCapture(), S_OK);
        sim::advanceFrames(id, frames);
        sim::waitIdle();
        EXPECT_EQ(input->StopCapture(), S_OK);
        sim::waitIdle();
        input->SetCallback(nullptr);
        std::lock_guard<std::mutex> lock(packets->mutex);
        return packets->nals;
    }
    std::vector<std::uint32_t> modes()
    {
        std::vector<std::uint32_t> out;
        for (auto& e : events->events())
            if (e.kind == 3)
                out.push_back(e.mode);
        return out;
    }
    sim::DeviceId id = 0;
    com::Ref<IQMXStreamingDiscovery> discovery;
    com::Ref<Notifications> events;
    com::Ref<IQMXStreamingDeviceInput> input;
};

TEST_F(Encoder, DeliversDecodableH264AndAdtsAac)
{
    usePreset(4); // 640x360, quick to encode
    auto packets = com::Ref<Packets>::adopt(new Packets());
    input->SetCallback(packets.get());
    ASSERT_EQ(input->StartCapture(), S_OK);
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceEncoding);
    sim::advanceFrames(id, 60);
    sim::waitIdle();

    std::lock_guard<std::mutex> lock(packets->mutex);
    ASSERT_FALSE(packets->nals.empty());
    // Structure of the first key unit, and the length prefix.
    std::vector<int> firstTypes;
    for (std::size_t i = 0; i < 5; ++i) {
        void* b = nullptr;
        packets->nals[i]->GetBytesWithSizePrefix(&b);
        auto* p = static_cast<const std::uint8_t*>(b);
        std::uint32_t size = std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        EXPECT_EQ(size, std::uint32_t(packets->nals[i]->GetPayloadSize()));
        firstTypes.push_back(p[4] & 0x1F);
    }
    EXPECT_EQ(firstTypes, (std::vector<int>{9, 7, 8, 6, 5}));
    std::uint64_t t = 0;
    packets->nals.back()->GetDisplayTime(720000, &t);
    EXPECT_EQ(t, 59u * 14400u);

    const Decoded video = decodeVideo(packets->nals);
    EXPECT_EQ(video.pictures, 60);
    EXPECT_EQ(video.errors, 0);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 360);
    EXPECT_EQ(video.keyUnits, 2); // one key unit per second

    // AAC: ADTS frames of 1024 samples carrying the tone.
    ASSERT_GE(packets->audio.size(), 40u);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* adec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* actx = avcodec_alloc_context3(adec);
    ASSERT_EQ(avcodec_open2(actx, adec, nullptr), 0);
    double peak = 0;
    int samples = 0;
    for (std::size_t i = 0; i < packets->audio.size(); ++i) {
        void* b = nullptr;
        packets->audio[i]->GetBytes(&b);
        auto* p = static_cast<const std::uint8_t*>(b);
        ASSERT_GT(packets->audio[i]->GetPayloadSize(), 7);
        EXPECT_EQ(p[0], 0xFF);
        EXPECT_GE(p[1], 0xF0);
        std::uint64_t at = 0;
        packets->audio[i]->GetPlayTime(720000, &at);
        EXPECT_EQ(at, i * 15360u);
        av_new_packet(pkt, packets->audio[i]->GetPayloadSize());
        std::memcpy(pkt->data, p, std::size_t(pkt->size));
        ASSERT_GE(avcodec_send_packet(actx, pkt), 0);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(actx, frame) == 0) {
            samples += frame->nb_samples;
            if (i > 4) {
                auto* d = reinterpret_cast<const float*>(frame->data[0]);
                for (int s = 0; s < frame->nb_samples; ++s)
                    peak = std::max(peak, double(std::fabs(d[s])));
            }
        }
    }
    EXPECT_EQ(actx->ch_layout.nb_channels, 2);
    EXPECT_EQ(actx->sample_rate, 48000);
    EXPECT_GT(samples, 30000);
    EXPECT_NEAR(peak, 0.25, 0.05);
    avcodec_free_context(&actx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
}

// Pictures are coded once per kind, one key-unit group's worth, and then
// replayed: a long take, and a second take of the same kind, cost no more
// coding, and the stream stays whole across each turn of the loop. (A kind
// coded whole by an earlier test in this process costs nothing at all.)
TEST_F(Encoder, LongTakesReplayTheCodedLoop)
{
    usePreset(4);
    const Decoded first = decodeVideo(take(250));
    EXPECT_EQ(first.pictures, 250);
    EXPECT_EQ(first.keyUnits, 5);
    EXPECT_EQ(first.errors, 0);
    const std::uint64_t coded = sim::encoderStats(id).picturesCoded;
    EXPECT_LE(coded, 50u);

    const Decoded second = decodeVideo(take(30));
    EXPECT_EQ(second.pictures, 30);
    EXPECT_EQ(second.keyUnits, 1); // a take starts on a key unit
    EXPECT_EQ(second.errors, 0);
    EXPECT_EQ(sim::encoderStats(id).picturesCoded, coded);

    usePreset(2); // another kind
    EXPECT_EQ(decodeVideo(take(10)).pictures, 10);
    const std::uint64_t more = sim::encoderStats(id).picturesCoded;
    EXPECT_LE(more, coded + 10);
    usePreset(5); // the same kind at another bit rate
    EXPECT_EQ(decodeVideo(take(10)).pictures, 10);
    EXPECT_EQ(sim::encoderStats(id).picturesCoded, more);
}

// A program's encoder (free-running clock) codes the loops of its presets
// when it is plugged in: here three sizes at one rate, a group of 13 each
// (a key interval no other test uses, so no loop was coded before).
TEST_F(Encoder, AProgramsEncoderCodesItsPresetsAhead)
{
    sim::setClockMode(sim::ClockMode::FreeRunning);
    sim::forgetCodedLoops(); // an earlier test or repetition may have coded them
    sim::EncoderConfig config;
    config.keyInterval = 13;
    const sim::DeviceId second = sim::plugEncoder(config);
    sim::waitIdle();
    EXPECT_EQ(sim::encoderStats(second).picturesCoded, 3u * 13u);
    const sim::DeviceId third = sim::plugEncoder(config); // the loops are kept
    sim::waitIdle();
    EXPECT_EQ(sim::encoderStats(third).picturesCoded, 0u);
}

// A hardware encoder codes a take's pictures as they come due, however long
// coding the loops of other presets ahead takes on a busy machine: with that
// coding held back, a started encoder still delivers its pictures.
TEST_F(Encoder, PicturesComeWhileLoopsAreCodedAhead)
{
    sim::setClockMode(sim::ClockMode::FreeRunning);
    sim::forgetCodedLoops();
    sim::holdCodingAhead(true);
    usePreset(4); // its loop is to be coded ahead, and is held
    auto packets = com::Ref<Packets>::adopt(new Packets());
    input->SetCallback(packets.get());
    ASSERT_EQ(input->StartCapture(), S_OK);
    const auto safety = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool came = false;
    while (!came && std::chrono::steady_clock::now() < safety) {
        {
            std::lock_guard<std::mutex> lock(packets->mutex);
            came = packets->nals.size() >= 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(came) << "the take's pictures wait behind the loops coded ahead";
    sim::holdCodingAhead(false);
    EXPECT_EQ(input->StopCapture(), S_OK);
    sim::waitIdle();
    input->SetCallback(nullptr);
}

// Devices of other layers join the control pipe by their command line.
TEST(ControlPipe, RunsAddedCommands)
{
    int runs = 0;
    sim::addControlCommand("poke test", [&runs] { return ++runs > 0; });
    EXPECT_TRUE(sim::runControlCommand("poke test"));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(sim::runControlCommand("poke other"));
    sim::addControlCommand("poke test", [] { return false; }); // no dangling capture afterwards
}

TEST_F(Encoder, StopIsConfirmedAsynchronouslyUnlessTheScenarioWithholdsIt)
{
    usePreset(4);
    ASSERT_EQ(input->StartCapture(), S_OK);
    ASSERT_EQ(input->StopCapture(), S_OK);
    sim::waitIdle();
    EXPECT_EQ(modes(), (std::vector<std::uint32_t>{qmxStreamingDeviceIdle, qmxStreamingDeviceEncoding,
                                                   qmxStreamingDeviceStopping, qmxStreamingDeviceIdle}));
    for (auto& e : events->events())
        EXPECT_NE(e.thread, std::this_thread::get_id());

    sim::setStopConfirmation(id, false);
    ASSERT_EQ(input->StartCapture(), S_OK);
    ASSERT_EQ(input->StopCapture(), S_OK);
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceStopping);
    EXPECT_EQ(input->StartCapture(), E_ACCESSDENIED);
    sim::setStopConfirmation(id, true);
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceIdle);

    sim::failEncoderStarts(id, 1);
    EXPECT_EQ(input->StartCapture(), E_FAIL);
    sim::setEncoderMode(id, qmxStreamingDeviceIdle); // the encoder reports on its own
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceIdle);
}

// Late reports: the modes of a start and of a stop made meanwhile come
// with the next settling, in their order; later ones come on time again.
TEST_F(Encoder, DelayedModeReportsComeInOrderWithTheNextSettling)
{
    usePreset(4);
    sim::waitIdle();
    const std::size_t before = modes().size();
    sim::delayEncoderModeReports(id);
    ASSERT_EQ(input->StartCapture(), S_OK);
    ASSERT_EQ(input->StopCapture(), S_OK);
    EXPECT_EQ(sim::encoderStats(id).mode, qmxStreamingDeviceIdle);
    sim::waitIdle();
    const auto all = modes();
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + std::ptrdiff_t(before), all.end()),
              (std::vector<std::uint32_t>{qmxStreamingDeviceEncoding, qmxStreamingDeviceStopping,
                                          qmxStreamingDeviceIdle}));
    ASSERT_EQ(input->StartCapture(), S_OK);
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceEncoding);
}

// A software encoder on a busy machine falls behind and catches up: while
// it is stalled no picture comes though its periods pass; then every picture
// it missed comes back to back, each with its own display time, none lost
// and none twice.
TEST_F(Encoder, AStalledEncoderCatchesUpWithItsOwnDisplayTimes)
{
    sim::setClockMode(sim::ClockMode::Virtual);
    usePreset(4); // 50 pictures a second
    auto packets = com::Ref<Packets>::adopt(new Packets());
    input->SetCallback(packets.get());
    auto pictureTimes = [&] {
        std::vector<std::uint64_t> times;
        std::lock_guard<std::mutex> lock(packets->mutex);
        for (auto& n : packets->nals) {
            void* b = nullptr;
            n->GetBytes(&b);
            const int type = *static_cast<const std::uint8_t*>(b) & 0x1F;
            std::uint64_t t = 0;
            if ((type == 1 || type == 5) && n->GetDisplayTime(1000, &t) == S_OK)
                times.push_back(t);
        }
        return times;
    };
    ASSERT_EQ(input->StartCapture(), S_OK);
    sim::advanceClock(std::chrono::milliseconds(200));
    sim::waitIdle();
    ASSERT_EQ(pictureTimes().size(), 10u);
    sim::stallEncoder(id, std::chrono::milliseconds(300));
    sim::advanceClock(std::chrono::milliseconds(280));
    sim::waitIdle();
    EXPECT_EQ(pictureTimes().size(), 10u) << "a stalled encoder delivers nothing";
    sim::advanceClock(std::chrono::milliseconds(20));
    sim::waitIdle();
    const auto times = pictureTimes();
    ASSERT_EQ(times.size(), 25u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 20 * i);
    EXPECT_EQ(input->StopCapture(), S_OK);
    sim::waitIdle();
    input->SetCallback(nullptr);

    // The control pipe's words for it.
    EXPECT_TRUE(sim::runControlCommand("stall encoder 40"));
    for (const char* wrong : {"stall encoder", "stall encoder ", "stall encoder x", "stall encoder -5", "stall encoder 4x"})
        EXPECT_FALSE(sim::runControlCommand(wrong)) << wrong;
    EXPECT_TRUE(sim::runControlCommand("refuse encoder start"));
    EXPECT_EQ(input->StartCapture(), E_FAIL);
    EXPECT_EQ(input->StartCapture(), S_OK) << "one start is refused";
    EXPECT_EQ(input->StopCapture(), S_OK);
    sim::waitIdle();
}

TEST_F(Encoder, StopFromInsideThePacketCallback)
{
    usePreset(4);
    auto packets = com::Ref<Packets>::adopt(new Packets());
    IQMXStreamingDeviceInput* raw = input.get();
    packets->onNal = [raw] { raw->StopCapture(); };
    input->SetCallback(packets.get());
    input->StartCapture();
    sim::advanceFrames(id, 5);
    sim::waitIdle();
    EXPECT_EQ(modes().back(), qmxStreamingDeviceIdle);
    EXPECT_EQ(sim::encoderStats(id).framesEncoded, 1u);
}

TEST_F(Encoder, PresetsConfigurationAndInputMode)
{
    com::Ref<IQMXStreamingVideoEncodingModePresetIterator> it;
    EXPECT_LT(input->GetVideoEncodingModePresetIterator(qmxStreamingVideoInputUnknown, it.put()), 0);
    ASSERT_EQ(input->GetVideoEncodingModePresetIterator(qmxStreamingVideoInput720p50, it.put()), S_OK);
    std::vector<std::uint32_t> ids;
    IQMXStreamingVideoEncodingMode* m = nullptr;
    com::Ref<IQMXStreamingVideoEncodingMode> first;
    while (it->Next(&m) == S_OK) {
        ids.push_back(m->GetPresetID());
        if (!first)
            first = com::Ref<IQMXStreamingVideoEncodingMode>::adopt(m);
        else
            m->Release();
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    std::int64_t v = 0;
    EXPECT_EQ(first->GetInt(qmxStreamingEncodingPropertyVideoBitRateKbps, &v), S_OK);
    EXPECT_EQ(v, 5500);
    EXPECT_EQ(first->GetInt(qmxStreamingEncodingPropertyAudioCodec, &v), S_OK);
    EXPECT_EQ(v, qmxStreamingAudioCodecAAC);
    com::Ref<IQMXStreamingMutableVideoEncodingMode> copy;
    ASSERT_EQ(first->CreateMutableVideoEncodingMode(copy.put()), S_OK);
    EXPECT_EQ(copy->SetInt(qmxStreamingEncodingPropertyVideoBitRateKbps, 7000), S_OK);
    ASSERT_EQ(input->SetVideoEncodingMode(copy.get()), S_OK);
    EXPECT_EQ(sim::encoderStats(id).videoKbps, 7000);

    auto config = com::Ref<IQMXStreamingEncoderConfiguration>::adopt(
        queryInterface<IQMXStreamingEncoderConfiguration>(input.get()));
    ASSERT_TRUE(config);
    BOOL flag = 0;
    EXPECT_EQ(config->GetFlag(qmxStreamingEncoderConfigFrameProcessing, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(config->SetFlag(qmxStreamingEncoderConfigFrameProcessing, 0), S_OK);
    EXPECT_EQ(sim::encoderStats(id).frameProcessing, 0);

    auto packets = com::Ref<Packets>::adopt(new Packets());
    input->SetCallback(packets.get());
    std::uint32_t detected = 0;
    EXPECT_EQ(input->GetCurrentDetectedVideoInputMode(&detected), S_OK);
    EXPECT_EQ(detected, qmxStreamingVideoInput1080p50);
    sim::setEncoderInputMode(id, qmxStreamingVideoInputUnknown);
    sim::waitIdle();
    EXPECT_EQ(packets->inputModeChanges.load(), 1);
    EXPECT_LT(input->GetCurrentDetectedVideoInputMode(&detected), 0);
}

// The control pipe takes the encoder's input away (an encoding encoder then
// stops by itself) and brings back the mode it was plugged in with, each
// time with a report.
TEST_F(Encoder, TheControlPipeLosesAndRegainsTheInputMode)
{
    sim::unplug(id);
    sim::EncoderConfig config;
    config.inputMode = qmxStreamingVideoInput720p50;
    id = sim::plugEncoder(config);
    sim::waitIdle();
    IPortavio* arrived = nullptr;
    for (auto& e : events->events())
        if (e.kind == 1)
            arrived = e.device;
    ASSERT_TRUE(arrived);
    input = com::Ref<IQMXStreamingDeviceInput>::adopt(queryInterface<IQMXStreamingDeviceInput>(arrived));
    ASSERT_TRUE(input);
    auto packets = com::Ref<Packets>::adopt(new Packets());
    input->SetCallback(packets.get());
    std::uint32_t detected = 0;
    ASSERT_EQ(input->StartCapture(), S_OK);
    sim::waitIdle();
    ASSERT_EQ(sim::encoderStats(id).mode, qmxStreamingDeviceEncoding);
    EXPECT_TRUE(sim::runControlCommand("lose format encoder"));
    sim::waitIdle();
    EXPECT_EQ(sim::encoderStats(id).mode, qmxStreamingDeviceIdle);
    EXPECT_EQ(modes().back(), qmxStreamingDeviceIdle) << "reported";
    EXPECT_EQ(packets->inputModeChanges.load(), 1);
    EXPECT_LT(input->GetCurrentDetectedVideoInputMode(&detected), 0);
    EXPECT_TRUE(sim::runControlCommand("regain format encoder"));
    sim::waitIdle();
    EXPECT_EQ(packets->inputModeChanges.load(), 2);
    EXPECT_EQ(input->GetCurrentDetectedVideoInputMode(&detected), S_OK);
    EXPECT_EQ(detected, qmxStreamingVideoInput720p50);
    input->SetCallback(nullptr);
    sim::unplug(id);
    EXPECT_FALSE(sim::runControlCommand("regain format encoder")) << "no encoder to act on";
}

} // namespace
