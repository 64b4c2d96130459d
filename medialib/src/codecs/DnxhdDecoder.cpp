// DNxHD decoding through the DNxHD codec library, loaded at library start.
#include <mutex>

#include "CodecModules.h"
#include "codeckit/dnxhd.h"
#include "medialib/IntraCodecs.h"
#include "util/ByteOrder.h"

namespace MediaLib {

namespace {

// The function pointers are copied from the module together and cleared together, so a non-null
// create means destroy and cleanUp are set too. The mutex guards them all against a load or unload
// on another thread.
struct Loader {
    std::mutex mutex;
    const codeckit::DnxhdLibrary* module = nullptr;
    void (*initialize)() = nullptr;
    codeckit::DnxhdCodec* (*create)() = nullptr;
    void (*destroy)(codeckit::DnxhdCodec*) = nullptr;
    void (*cleanUp)() = nullptr;
};

// The function-local static is built on first use, and the language makes that construction
// thread-safe.
Loader& loader()
{
    static Loader l;
    return l;
}

// The output-format record handed over with every frame.
const uint32_t kOutputFormat[13] = {8, 2, 1, 1, 32, 1024, 1, 1, 1, 1, 1, 16, 1};

} // namespace

void loadDNxHDCodec()
{
    Loader& l = loader();
    std::lock_guard<std::mutex> lock(l.mutex);
    // A repeated load returns here, so initialize runs once per opened library.
    if (l.module)
        return;
    const codeckit::DnxhdLibrary* module = codeckit::openDnxhdLibrary();
    if (!module)
        return;
    // A library lacking one of the four entry points is closed again and the loader stays empty,
    // as if none had been found.
    if (!module->initialize || !module->createCodec || !module->deleteCodec || !module->finalCleanUp) {
        codeckit::closeDnxhdLibrary(module);
        return;
    }
    l.module = module;
    l.initialize = module->initialize;
    l.create = module->createCodec;
    l.destroy = module->deleteCodec;
    l.cleanUp = module->finalCleanUp;
    l.initialize();
    noteDNxHDCodecLoaded(true);
}

// cleanUp has to run while the library is still open, since its code lives there. Clearing the
// pointers makes later decoders start without a codec and lets the destructors of live ones skip
// destroy.
void unloadCodecs()
{
    {
        Loader& l = loader();
        std::lock_guard<std::mutex> lock(l.mutex);
        if (l.module) {
            l.cleanUp();
            l.initialize = nullptr;
            l.create = nullptr;
            l.destroy = nullptr;
            l.cleanUp = nullptr;
            codeckit::closeDnxhdLibrary(l.module);
            l.module = nullptr;
            noteDNxHDCodecLoaded(false);
        }
    }
    if (isQuickTimeStarted()) {
        stopQuickTime(); // movie toolbox and platform connection end together
    }
}

// Rounds up to whole blocks of 24 pixels, 64 bytes each: width 1920 gives 80 blocks and 5120
// bytes, width 1280 gives 54 blocks and 3456 bytes.
uint32_t dnxhdRowBytes(uint32_t width) { return (width + 23) / 24 * 64; }

// When the library is not loaded or creation fails, m_codec keeps its initial value and process()
// fails each DNxHD frame. The lock keeps an unload from slipping in between the check and the
// call.
DNXDecoder::DNXDecoder(int output) : m_output(output)
{
    Loader& l = loader();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (!l.create)
        return;
    auto* codec = l.create();
    if (!codec)
        return;
    codec->setThreadCount(usableProcessors());
    m_codec = codec;
}

DNXDecoder::~DNXDecoder()
{
    if (!m_codec)
        return;
    Loader& l = loader();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto* codec = static_cast<codeckit::DnxhdCodec*>(m_codec);
    // A library unloaded under a live decoder already dropped its objects.
    if (l.destroy)
        l.destroy(codec);
}

void DNXDecoder::process(MediaData& data, const BufferAllocator& allocator)
{
    auto lock = data.lock();
    std::shared_ptr<IBuffer> input = data.buffer(0);
    if (data.hasStatus() || !input || int(data.format.image.codec) != imageDnxhd)
        return;
    auto* codec = static_cast<codeckit::DnxhdCodec*>(m_codec);
    if (!codec || m_output != imageV210) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    const ImageFormat& image = data.format.image;
    const uint32_t rowBytes = dnxhdRowBytes(image.width);
    // The product is taken in 64 bits so the limit test sees the true size; decode() receives it
    // as 32 bits. 1920 by 1080 gives 5529600.
    const uint64_t bytes = uint64_t(rowBytes) * image.height;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    std::shared_ptr<IBuffer> output = outputBuffer(data, allocator, bytes);
    if (!output)
        return;
    // A frame too short to hold its compression ID, or one that does not
    // decode, carries no picture on.
    if (!input->data || input->size < 44) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    // The ID is the big-endian word in bytes 40 to 43, hence the 44-byte minimum above.
    const uint8_t* p = input->data + 40;
    codec->setCompressionId(QMX::Util::readBE32(p));
    m_decoded = true;
    codec->setOutputFormat(kOutputFormat, 2);
    codec->setDestinationRowBytes(rowBytes);
    if (codec->decode(input->data, output->data, input->size, uint32_t(bytes)) != 0) {
        data.setStatus(Errors::StillConversionFailed, true);
        return;
    }
    // The format changes only after a successful decode, so a failed frame still describes its
    // compressed input.
    data.format.image.codec = imageV210;
    data.format.image.rowBytes = rowBytes;
    data.setBuffer(output);
}

void registerDnxhdCodecs()
{
    addCodecRoute({imageDnxhd, imageV210, 10,
                   [](int, int target) -> std::shared_ptr<CodecBase> { return std::make_shared<DNXDecoder>(target); }});
}

} // namespace MediaLib
