// The writer base: the writer factory, the target stream and folder, and
// the free-space test before a recording opens.
#include "medialib/FileWriter.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "DirectIo.h"
#include "medialib/AudioNodes.h"
#include "medialib/CoreUtil.h"
#include "medialib/MediaNode.h"

namespace MediaLib {

namespace {

bool fileSystemFreeSpace(const std::string& folder, uint64_t& available)
{
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        return false;
    available = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    return true;
}

std::atomic<FileWriter::FreeSpaceFunction> freeSpace{&fileSystemFreeSpace};

bool isFolder(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False only when the path is a folder with fewer bytes available. What the
// files being recorded hold allocated ahead on its disk is theirs to fill:
// it counts as available, as it would where nothing is allocated ahead.
bool folderHasSpace(const std::u16string& path, uint64_t bytes)
{
    std::string narrow = QMX::Core::wstringToUtf8(path);
    if (!isFolder(narrow))
        return true;
    uint64_t available = 0;
    if (!freeSpace.load()(narrow, available))
        return false; // a folder whose space cannot be read is not usable
    return available + DirectIo::heldAheadOn(narrow) >= bytes;
}

std::mutex registryMutex;
std::map<int32_t, FileWriter::Factory>& writerFactories()
{
    static std::map<int32_t, FileWriter::Factory> factories;
    return factories;
}
std::atomic<CodecFactory> codecFactory{nullptr};

bool containerHasWriter(int32_t container)
{
    switch (container) {
    case containerDpx:
    case containerCineon:
    case containerTga:
    case containerAvi:
    case containerMov:
    case containerMp4:
        return true;
    default:
        return false;
    }
}

} // namespace

// The media stream lives with the file formats (files/MediaStream.cpp).

bool fileExists(const std::u16string& path)
{
    struct stat st;
    std::string narrow = QMX::Core::wstringToUtf8(path);
    return !narrow.empty() && ::stat(narrow.c_str(), &st) == 0;
}

// ---- FileWriter ----------------------------------------------------------------

bool FileWriter::registerWriter(int32_t container, Factory factory)
{
    if (!containerHasWriter(container))
        return false;
    std::lock_guard<std::mutex> lock(registryMutex);
    writerFactories()[container] = factory;
    return true;
}

FileWriter::Factory FileWriter::registeredWriter(int32_t container)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = writerFactories().find(container);
    return it == writerFactories().end() ? nullptr : it->second;
}

bool FileWriter::hasWriter(int32_t container)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = writerFactories().find(container);
    return it != writerFactories().end() && it->second;
}

Errors::Error FileWriter::create(const MediaFormat& format, std::shared_ptr<FileWriter>& writer)
{
    if (format.container == containerNone)
        return Errors::Refused;
    Factory factory = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = writerFactories().find(format.container);
        if (it != writerFactories().end())
            factory = it->second;
    }
    if (!containerHasWriter(format.container) || !factory)
        return Errors::Unsupported;
    std::shared_ptr<FileWriter> made;
    Errors::Error code = factory(format, made);
    if (code != Errors::Success) {
        writer = made;
        return code;
    }
    if (!made)
        return Errors::CannotMake;
    made->m_self = made;
    writer = made;
    return Errors::Success;
}

int FileWriter::setStream(const std::shared_ptr<MediaStream>& stream)
{
    if (stream)
        stream->close(true);
    if (isOpen())
        close();
    std::u16string folder = stream ? stream->clipPath() : std::u16string();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream = stream;
        m_targetPath = folder;
    }
    m_refusedWrite = false;
    if (!folderHasSpace(folder, minimumFreeBytes))
        return Errors::DiskFull;
    return open();
}

std::shared_ptr<MediaStream> FileWriter::stream() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stream;
}

std::u16string FileWriter::targetPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targetPath;
}

void FileWriter::setTargetPath(const std::u16string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_targetPath = path;
}

bool FileWriter::hasSpace(uint64_t bytes) const
{
    return folderHasSpace(targetPath(), bytes ? bytes : minimumFreeBytes);
}

int FileWriter::refuseForeignPicture(const MediaData& data)
{
    auto lock = data.lock();
    if (data.hasStatus() || !data.isVideo() || !m_target.image.codec)
        return Errors::Success;
    const std::shared_ptr<IBuffer> b = data.buffer(0);
    if (!b || !b->data)
        return Errors::Success;
    const ImageFormat& image = data.format.image;
    // An uncompressed picture holding fewer bytes than its rows would be
    // stored cut short: a frame file shorter than its header says, a chunk
    // no reader decodes. So would one whose rows are narrower than the file
    // takes them, however many bytes it holds in all: each row would run
    // into the next; and one whose rows are wider than the file holds them
    // (padding, or more pixels than the take's): each row would bring the
    // next one's start; and one of another size than the take's: a chunk
    // or frame file of other rows than the header and the other frames say.
    // Any of them is left out as a foreign one is.
    const ImageFormat& take = m_target.image;
    const bool otherSize = (take.width && image.width != take.width) || (take.height && image.height != take.height);
    const bool badRows =
        rowBytesForImageCodec(image.codec, image.width) != 0 &&
        (otherSize || image.bytesPerRow() < leastRowBytes(image) || image.bytesPerRow() > mostRowBytes(image) ||
         uint64_t(b->size) < uint64_t(image.bytesPerRow()) * image.height);
    if (image.codec == take.codec && !badRows)
        return Errors::Success;
    ++m_foreignPictures;
    return Errors::Unsupported;
}

uint32_t FileWriter::leastRowBytes(const ImageFormat& image) const
{
    return rowBytesForImageCodec(image.codec, image.width);
}

uint32_t FileWriter::mostRowBytes(const ImageFormat& image) const
{
    // The take's own rows, as the file's header declares them; a take
    // without a width leaves the picture's own.
    return m_target.image.width ? m_target.image.bytesPerRow() : image.bytesPerRow();
}

uint32_t FileWriter::storedBytes(const MediaData& data) const
{
    const std::shared_ptr<IBuffer> b = data.buffer(0);
    if (!b)
        return 0;
    const ImageFormat& image = data.format.image;
    if (!data.isVideo() || rowBytesForImageCodec(image.codec, image.width) == 0)
        return b->size;
    return uint32_t(std::min<uint64_t>(b->size, uint64_t(image.bytesPerRow()) * image.height));
}

int FileWriter::closeResult(int result)
{
    const uint64_t foreign = m_foreignPictures;
    m_foreignPictures = 0;
    return result == Errors::Success && foreign ? Errors::Unsupported : result;
}

uint64_t FileWriter::heldAhead(const std::string& folder) { return DirectIo::heldAheadOn(folder); }

void FileWriter::setFreeSpaceFunction(FreeSpaceFunction function)
{
    freeSpace.store(function ? function : &fileSystemFreeSpace);
}

// ---- Conversion chains ---------------------------------------------------------

void registerCodecFactory(CodecFactory factory) { codecFactory.store(factory); }

bool createCodec(uint32_t sourceCodec, uint32_t targetCodec, std::shared_ptr<ProcessNode>& node)
{
    node.reset();
    CodecFactory factory = codecFactory.load();
    return factory && factory(sourceCodec, targetCodec, node) && node;
}

// The chain builders live with the codecs (codecs/CodecNodes.cpp).

} // namespace MediaLib
