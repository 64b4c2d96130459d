// Recording to OpenDML AVI: stream 0 video, stream 1 sound.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "AviFile.h"
#include "DirectIo.h"
#include "StoredPictures.h"
#include "XmpFiles.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace {

struct AviVideoForm {
    uint32_t codec;
    Riff::Id compression;
    uint16_t bitCount;
};

const AviVideoForm kVideoForms[] = {
    {image2vuy, Riff::id("UYVY"), 16}, {imageV210, Riff::id("v210"), 20}, {imageBgra, Riff::Id{{0, 0, 0, 0}}, 32},
    {imageR210, Riff::id("r210"), 30}, {imageJpeg, Riff::id("MJPG"), 24},
};

} // namespace

FileWriterAvi::FileWriterAvi(const MediaFormat& format)
    : FileWriter(format), m_riffLimit(AVIFile::kDefaultRiffLimit)
{
}

FileWriterAvi::~FileWriterAvi()
{
    if (m_file) m_file->close();
}

Errors::Error FileWriterAvi::create(const MediaFormat& format, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FileWriterAvi>(format);
    return out ? Errors::Success : Errors::CannotMake;
}

const uint32_t* FileWriterAvi::acceptedImageCodecs() const
{
    static const uint32_t kCodes[] = {image2vuy, imageV210, imageR210, imageJpeg, imageBgra, 0};
    return kCodes;
}

bool FileWriterAvi::isOpen() const { return m_file && m_file->isOpen(); }

int FileWriterAvi::open()
{
    if (isOpen()) close();
    const MediaFormat& f = m_target;
    const AviVideoForm* form = nullptr;
    for (const auto& v : kVideoForms)
        if (v.codec == f.image.codec) form = &v;
    if (!form) return Errors::Unsupported;
    // A picture whose frames no chunk can hold (31-bit sizes; the bitmap's
    // signed 32-bit width and height, and its 32-bit image size), or sound
    // whose record's 16-bit channel count and block or 32-bit byte rate
    // cannot say what it is, is refused before the file is made.
    if (!pictureFitsAFrame(f.image.width, f.image.height)) return Errors::TooLargeForFile;
    if (!wholePixelPairs(f.image)) return Errors::Unsupported;
    if (f.audio.codec && f.audio.channelCount &&
        !Riff::pcmFormatFits(f.audio.channelCount, f.audio.sampleRate, Riff::bitsForAudioCodec(f.audio.codec)))
        return Errors::TooLargeForFile;

    BitmapInfo bitmap;
    bitmap.width = int32_t(f.image.width);
    // Uncompressed RGB rows are bottom-up for a positive height; top-down
    // BGRA frames (orientation bit 1 clear) say so with a negative one.
    bitmap.height = int32_t(f.image.height);
    if (f.image.codec == imageBgra && !(f.image.orientation & 1)) bitmap.height = -bitmap.height;
    bitmap.bitCount = form->bitCount;
    bitmap.compression = form->compression;
    bitmap.sizeImage = uint32_t(uint64_t(f.image.bytesPerRow()) * f.image.height);
    int64_t avgTime = 0;
    if (f.frameDurationScale == 10000000)
        avgTime = f.frameDuration;
    else if (f.frameDurationScale > 0)
        avgTime = int64_t(double(f.frameDuration) * 10000000.0 / double(f.frameDurationScale));
    VideoStreamInfo video(bitmap, avgTime);
    std::unique_ptr<AudioStreamInfo> audio;
    if (f.audio.codec && f.audio.channelCount)
        audio = std::make_unique<AudioStreamInfo>(uint16_t(f.audio.channelCount), f.audio.sampleRate,
                                                  Riff::bitsForAudioCodec(f.audio.codec));
    std::vector<const StreamInfo*> infos{&video};
    if (audio) infos.push_back(audio.get());

    m_file = std::make_unique<AVIFile>();
    if (!m_file) return Errors::CannotMake;
    m_file->setRiffLimit(m_riffLimit);
    m_file->setLengthLimit(m_lengthLimit);
    if (m_file->open(u8(clipFileName()), infos) != S_OK) {
        m_file.reset();
        return Errors::CannotOpenFile;
    }
    m_nextVideoTime = MediaTime(0, defaultTimeScale);
    m_audioTime = MediaTime(0, f.audio.codec ? int64_t(f.audio.sampleRate ? f.audio.sampleRate : 48000) : 48000);
    m_videoTime = MediaTime(0, f.frameDurationScale);
    m_wroteDirect = false;
    m_keptChunk = false;
    return Errors::Success;
}

int FileWriterAvi::write(MediaData& d) { return noteWrite(writeRecord(d)); }

int FileWriterAvi::writeRecord(MediaData& d)
{
    auto lock = d.lock();
    if (d.hasStatus()) return Errors::Success;
    if (const int foreign = refuseForeignPicture(d)) return foreign;
    const MediaFormat& f = m_target;
    if (d.isAudio()) m_audioTime += MediaTime(d.duration, d.startTime.scale);
    if ((d.isAudio() && !f.audio.codec) || (d.isVideo() && !f.image.codec)) return Errors::Success;
    if (!d.isAudio() && !d.isVideo()) return Errors::Success;
    if (!isOpen()) return Errors::WriteFailed;
    // A full disk ends the take at once: nothing more goes in, the room left is the indexes'.
    // Each refusal says why, as the first did.
    if (m_file->isFull()) {
        errno = m_file->fullReason();
        return Errors::DiskFull;
    }
    std::shared_ptr<IBuffer> buffer = d.buffer(0);
    const void* payload = buffer ? buffer->data : nullptr;
    const uint32_t size = storedBytes(d);
    if (!payload) return Errors::Success; // nothing to record in this data

    int stream = 1;
    if (d.isVideo()) {
        stream = 0;
        const MediaTime frame(f.frameDuration, f.frameDurationScale);
        int64_t missing = 0;
        if (m_nextVideoTime.value != 0) {
            MediaTime late = d.startTime - m_nextVideoTime;
            missing = late.value > 0 ? late.countOf(frame, false) : 0;
        }
        m_videoTime.value += (missing + 1) * f.frameDuration;
        // Frames lost before this one repeat the previous frame in the indexes.
        for (int64_t i = 0; i < missing; ++i)
            if (HRESULT hr = m_file->writeRepeat(0); hr != S_OK) return failure(hr);
        m_nextVideoTime = d.startTime + frame;
    }
    HRESULT hr = m_file->writeChunk(stream, payload, size, true);
    m_wroteDirect = m_wroteDirect || m_file->wroteDirect();
    if (hr == S_OK)
        m_keptChunk = true;
    return hr == S_OK ? Errors::Success : failure(hr);
}

int FileWriterAvi::failure(HRESULT hr) const
{
    if (hr == AVIFile::kFileCannotCount) return Errors::TooLargeForFile;
    return m_file && m_file->isFull() ? Errors::DiskFull : Errors::WriteFailed;
}

int FileWriterAvi::close() { return closeResult(finishFile()); }

int FileWriterAvi::finishFile()
{
    if (!m_file) return Errors::Success;
    const MediaFormat& f = m_target;
    HRESULT repeated = S_OK;
    if (f.frameDuration > 0 && m_audioTime.scale > 0 && f.frameDurationScale > 0) {
        // Video as long as the recorded sound: whole frame durations of the overhang.
        const __int128 audioInVideoScale = __int128(m_audioTime.value) * f.frameDurationScale / m_audioTime.scale;
        const __int128 overhang = audioInVideoScale - m_videoTime.value;
        const int64_t n = overhang > 0 ? int64_t(overhang / f.frameDuration) : 0;
        for (int64_t i = 0; i < n && repeated == S_OK; ++i) repeated = m_file->writeRepeat(0);
    }
    HRESULT hr = m_file->close();
    // E_FAIL: no video to repeat; a video whose length is full keeps the frames it counts.
    if (hr == S_OK && repeated != S_OK && repeated != E_FAIL && repeated != AVIFile::kFileCannotCount) hr = repeated;
    int64_t room = 0;
    uint32_t roomBytes = 0;
    m_file->xmpRoom(room, roomBytes);
    m_file.reset();
    // A file that none of a failed take reached is no take: it goes, and
    // what refused the take's first chunk has told why.
    if (!m_keptChunk && refusedWrite()) {
        std::remove(u8(clipFileName()).c_str());
        return hr == S_OK ? Errors::Success : Errors::WriteFailed;
    }
    if (hr != S_OK) return Errors::WriteFailed;
    // The clip's timecode, tape and field order go into the file's XMP, in
    // place of the padding after the signature so that nothing moves; the
    // recording stands without them when they do not fit.
    std::shared_ptr<MediaStream> s = stream();
    std::string packet;
    if (s && roomBytes > 8 && Xmp::serializeDynamicMedia(*s->metadata(), roomBytes - 8, packet)) {
        std::vector<uint8_t> chunk(8);
        Riff::putId(chunk.data(), Riff::id("_PMX"));
        writeLE32(chunk.data() + 4, uint32_t(packet.size()));
        chunk.insert(chunk.end(), packet.begin(), packet.end());
        int fd = ::open(u8(clipFileName()).c_str(), O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && DirectIo::writeAll(fd, chunk.data(), chunk.size(), room) && ::fdatasync(fd) == 0;
        if (!DirectIo::closeChecked(fd)) ok = false;
        if (!ok) return Errors::WriteFailed;
    }
    return Errors::Success;
}

} // namespace MediaLib
