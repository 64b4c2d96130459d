#pragma once
// Codecs of compressed streams: the H.264 decoder (files and live encoders),
// the colour conversion of its planar pictures, and the AAC decoder.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "medialib/Codecs.h"

namespace MediaLib {

class IPPH264Decoder;

// H.264 access units (108) to planar 4:2:0 pictures (23), one decoder per
// stream; packets are held until their pictures come, groups of pictures
// restart on a jump, and a live stream that falls behind sheds load.
class H264Decoder final : public CodecBase {
public:
    H264Decoder();
    ~H264Decoder() override;
    int inputImageCodec() const override { return imageH264; }
    int outputImageCodec() const override { return m_outputCodec; }
    bool configure(int streamId, const std::shared_ptr<MediaStream>& stream, int threads) override;
    int processPacket(const MediaPacketPtr& input, const BufferAllocator& allocator, MediaPacketPtr& output) override;
    void process(MediaData& data, const BufferAllocator& allocator) override;
    void checkBacklog(unsigned waiting) override;
    bool isParallelSafe() const override { return false; }
    // The mode of a stream's decoder (0 play on, 2 restart, 3, 4 seek, 5 broken, 6 live); -1 without one.
    int mode(int streamId) const;
    int64_t backlogLimit(int streamId) const;

private:
    std::map<int, std::shared_ptr<IPPH264Decoder>> m_decoders;
    int m_outputCodec = 0;
};

// Kit colour formats of image codes and back: 12 -> 12, 16 -> 3, 18 -> 11,
// 22 -> 0, 23 -> 5; -1 (or 0) for the others.
int imageCodecToUmcColor(int imageCodec);
int umcColorToImageCodec(int color);

// Planar 4:2:0 (22, 23) to packed '2vuy' (16), BGRA (18) or 24-bit RGB (12).
class IppColorSpaceConversion final : public CodecBase {
public:
    IppColorSpaceConversion(int input, int output);
    int inputImageCodec() const override { return m_input; }
    int outputImageCodec() const override { return m_output; }
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }

private:
    int m_input;
    int m_output;
    bool m_usable;
};

class AacDecoderState;

// AAC access units (audio 1001) to 16-bit stereo PCM (11) at the stream's rate.
class Mp4aDecoder : public CodecBase {
public:
    static std::shared_ptr<Mp4aDecoder> create();
};

class Mp4aDecoderImp final : public Mp4aDecoder {
public:
    Mp4aDecoderImp();
    ~Mp4aDecoderImp() override;
    int inputAudioCodec() const override { return audioAac; }
    int outputAudioCodec() const override { return audioPcm16; }
    bool configure(int streamId, const std::shared_ptr<MediaStream>& stream, int workers) override;
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return false; }
    // The rate the decoder itself produces (the SBR rate for HE-AAC); 0 before configuration.
    int decoderRate() const;

private:
    std::unique_ptr<AacDecoderState> m;
};

// The AAC decoder when the source is AAC (1001) and 16-bit PCM (11) is accepted.
bool createAudioCodec(int source, const std::vector<AudioFormat>& accepted, std::shared_ptr<CodecBase>& out);
// A decoder node for the stream's sound; false when there is no decoder for it.
bool createAudioDecoderNode(const std::shared_ptr<MediaStream>& stream, const std::vector<AudioFormat>& accepted,
                            std::shared_ptr<ProcessNode>& out);

} // namespace MediaLib
