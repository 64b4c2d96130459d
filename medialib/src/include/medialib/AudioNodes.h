#pragma once
// Audio nodes of the graph: the level meter, the channel mixer and the merger.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "medialib/MediaNode.h"

namespace MediaLib {

// Pass-through node that measures the peak level of every audio channel in
// blocks of one metering interval (0..100 over 60 dB).
class VUMeterNode : public MediaNode {
public:
    using Levels = std::vector<double>;
    using Callback = std::function<void(const Levels& levels, intptr_t context)>;

    VUMeterNode(Callback callback, bool immediate, intptr_t context);

    bool isInState(int) const override { return true; }
    bool handleMessage(const Messaging::MessagePtr& message) override;
    void deliver(const MediaPacketPtr& packet) override;

    void setImmediate(bool immediate) { m_immediate = immediate; }
    // Reports the stored levels that belong to a frame shown at 'time'.
    void emitLevelsAt(const MediaTime& time);
    MediaTime interval() const;
    size_t storedBlockCount() const;

    // Peak meters: 'index' is the running sample index into 'data'.
    static void peaks16(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels, bool bigEndian);
    static void peaks32(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels, bool bigEndian);
    static void peaks24(const uint8_t* data, size_t& index, Levels& peaks, size_t frames, size_t channels, bool bigEndian);
    // Peak (already scaled to 16-bit range) to level.
    static double levelOfPeak(double peak);

private:
    using LevelMap = std::map<int64_t, Levels>;
    void startFreshLevels();

    std::shared_ptr<LevelMap> m_levels;
    std::vector<std::shared_ptr<LevelMap>> m_retiredLevels;
    std::atomic<bool> m_immediate;
    const intptr_t m_context;
    const Callback m_callback;
    mutable std::mutex m_mutex;
    MediaTime m_interval{100, 3000};
};

// Brings every audio stream of a packet to one target layout and channel count.
class AudioChannelMixer : public ProcessNode {
public:
    explicit AudioChannelMixer(const AudioFormat& target);
    ~AudioChannelMixer() override;

    bool handleMessage(const Messaging::MessagePtr& message) override;
    Errors::Error processAudio(const MediaPacketPtr& packet) override;
    Errors::Error processVideo(const MediaPacketPtr&) override { return Errors::Success; }
    int audioWorkerCount() const override { return 1; }
    int videoWorkerCount() const override { return 0; }

    static bool canConvert(const AudioFormat& source, const AudioFormat& target);
    uint16_t channelMask() const { return m_channelMask; }

private:
    const AudioFormat m_target;
    std::atomic<uint16_t> m_channelMask{0xFFFF};
};

// Gathers a packet's audio into one stream of 16 channels of 32-bit samples at 48 kHz.
class AudioDataMerger : public ProcessNode {
public:
    AudioDataMerger();
    ~AudioDataMerger() override;

    Errors::Error processAudio(const MediaPacketPtr& packet) override;
    Errors::Error processVideo(const MediaPacketPtr&) override { return Errors::Success; }
    int audioWorkerCount() const override { return 1; }
    int videoWorkerCount() const override { return 0; }

    static AudioFormat outputFormat();
};

} // namespace MediaLib
