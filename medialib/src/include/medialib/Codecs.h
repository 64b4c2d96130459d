#pragma once
// Codecs of the media library and the graph nodes that run them: decoders
// and converters on the playback side, converters and encoders (with file
// header room in front of each frame) on the recording side.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "medialib/FileWriter.h"
#include "medialib/MediaNode.h"
#include "medialib/MediaPacket.h"

namespace MediaLib {

class Clip;

using BufferAllocator = std::function<std::shared_ptr<IBuffer>(MediaData& data, uint32_t size)>;

class CodecBase {
public:
    virtual ~CodecBase() = default;
    virtual int inputImageCodec() const { return 0; }
    virtual int outputImageCodec() const { return 0; }
    virtual int inputAudioCodec() const { return 0; }
    virtual int outputAudioCodec() const { return 0; }
    virtual bool configure(int streamId, const std::shared_ptr<MediaStream>& stream, int workers) { return true; }
    virtual void onWorkerStart() {}
    virtual void onWorkerStop() {}
    // Serial form for codecs that are not parallel-safe; 0 when an output packet was made.
    virtual int processPacket(const MediaPacketPtr& input, const BufferAllocator& allocator, MediaPacketPtr& output);
    // Converts one stream's data in place; failures go on the data as a forced status.
    virtual void process(MediaData& data, const BufferAllocator& allocator) = 0;
    virtual void checkBacklog(unsigned waiting) {}
    virtual bool isParallelSafe() const = 0;
    virtual bool isSingleWorker() const { return false; }

    int processEachStream(const MediaPacketPtr& packet, const BufferAllocator& allocator);
};

// Uncompressed pixel formats through the pixel converter.
class QMXPixelConversionCodec final : public CodecBase {
public:
    QMXPixelConversionCodec(int source, int target) : m_source(source), m_target(target) {}
    int inputImageCodec() const override { return m_source; }
    int outputImageCodec() const override { return m_target; }
    void process(MediaData& data, const BufferAllocator& allocator) override;
    bool isParallelSafe() const override { return true; }
    // The converter's format code of an image code; 'unkn' when it has none.
    static uint32_t pixelFormatOf(int imageCodec);

private:
    const int m_source;
    const int m_target;
};

// ---- Codec registration ----
// Every codec adds the ways it offers from a source code to a target code;
// among the ways of one source, the lowest rank is tried first. The codecs
// built into the library register themselves on first use of the factory.
using CodecMaker = std::shared_ptr<CodecBase> (*)(int source, int target);
struct CodecRoute {
    int source;
    int target;
    int rank;
    CodecMaker make;
};
// Adds a route; a route for the same pair of codes replaces the earlier one.
void registerCodecRoute(const CodecRoute& route);

// The codec for a source code and the first accepted target it can make.
bool selectCodec(int source, const std::vector<ImageFormat>& accepted, std::shared_ptr<CodecBase>& out);
bool createCodec(int source, int target, std::shared_ptr<CodecBase>& out);

class DecoderBase final : public ProcessNode {
public:
    DecoderBase(std::shared_ptr<CodecBase> codec, std::shared_ptr<MediaStream> stream, int workers);
    // Configures the codec for every stream of the clip, by stream index.
    DecoderBase(std::shared_ptr<CodecBase> codec, std::shared_ptr<Clip> clip, int workers);
    ~DecoderBase() override;
    Errors::Error processVideo(const MediaPacketPtr& packet) override;
    Errors::Error processAudio(const MediaPacketPtr& packet) override;
    int videoWorkerCount() const override;
    int audioWorkerCount() const override;
    void videoWorkerStarted() override;
    void videoWorkerStopped() override;
    const std::shared_ptr<CodecBase>& codec() const { return m_codec; }

private:
    void fillFormatLists();

    std::shared_ptr<CodecBase> m_codec;
    std::shared_ptr<MediaStream> m_stream;
    std::shared_ptr<Clip> m_clip;
    bool m_video;
    int m_workers;
};

class NewEncoderBase final : public ProcessNode {
public:
    NewEncoderBase(std::shared_ptr<CodecBase> codec, int headerReserve, int dataOffset);
    ~NewEncoderBase() override;
    Errors::Error processVideo(const MediaPacketPtr& packet) override;
    Errors::Error processAudio(const MediaPacketPtr& packet) override { return Errors::Success; }
    int videoWorkerCount() const override;
    int audioWorkerCount() const override { return 1; }
    // A buffer with the header room in front: the view starts dataOffset bytes in.
    std::shared_ptr<IBuffer> allocateOutput(MediaData& data, uint32_t size);
    const std::shared_ptr<CodecBase>& codec() const { return m_codec; }

private:
    std::shared_ptr<CodecBase> m_codec;
    int m_reserve;
    int m_offset;
};

// Node builders: the output code (0 when no codec), or success as bool.
int createCodecNode(int source, const std::vector<ImageFormat>& accepted, std::shared_ptr<ProcessNode>& out,
                    int workers);
int createConversionNode(int source, int target, std::shared_ptr<ProcessNode>& out, int workers);
int createVideoDecoderNode(const std::shared_ptr<MediaStream>& stream, const std::vector<ImageFormat>& accepted,
                           std::shared_ptr<ProcessNode>& out, int workers);
int createVideoDecoderNode(const std::shared_ptr<Clip>& clip, const std::vector<ImageFormat>& accepted,
                           std::shared_ptr<ProcessNode>& out, int workers);
bool createEncoderNode(int source, int target, std::shared_ptr<ProcessNode>& out, int headerReserve,
                       int dataOffset);
void appendNode(std::shared_ptr<MediaNode>& first, std::shared_ptr<MediaNode>& last,
                const std::shared_ptr<MediaNode>& node, const std::shared_ptr<MediaNode>& newLast);

// Recording side: mixer, then the image conversion the writer needs with
// its header room; true when the chain cannot be built.
bool createEncodingChain(const std::shared_ptr<FileWriter>& writer, const MediaFormat& source,
                         const MediaFormat& target, std::shared_ptr<MediaNode>& first,
                         std::shared_ptr<MediaNode>& last);
// Playback side from a clip's stream: decoder when the accepted list lacks
// the stream's code, a BGRA catch-all converter, the audio merger; true on failure.
bool createVideoConversionChain(const std::shared_ptr<MediaStream>& stream, const std::vector<ImageFormat>& images,
                                const std::vector<AudioFormat>& audio, std::shared_ptr<MediaNode>& first,
                                std::shared_ptr<MediaNode>& last);
// The same for a clip: its main stream's format, the decoder configured for each stream.
bool createVideoConversionChain(const std::shared_ptr<Clip>& clip, const std::vector<ImageFormat>& images,
                                const std::vector<AudioFormat>& audio, std::shared_ptr<MediaNode>& first,
                                std::shared_ptr<MediaNode>& last);

// The core's codec factory hook: a conversion node for the pair.
bool createConversionNodeFactory(uint32_t source, uint32_t target, std::shared_ptr<ProcessNode>& node);

} // namespace MediaLib
