#pragma once
// A clip: the media streams that belong together (a picture file and its
// sound, the two eyes of a stereoscopic recording, a sequence with a separate
// sound file, an MXF clip spread over several files), which of them supplies
// the picture, the right eye and each of sixteen sound channels, and reads
// dispatched to them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "medialib/Errors.h"
#include "medialib/FileParser.h"
#include "medialib/MediaFormat.h"
#include "util/TimeCode.h"

namespace MediaLib {

class MediaStream;
class MetaDataStore;

class Clip {
public:
    using Ptr = std::shared_ptr<Clip>;
    using StreamPtr = std::shared_ptr<MediaStream>;
    using Reads = std::map<int, ReadResult>;

    // Stream roles ("MediaLib:streamRole").
    enum Role : uint32_t { roleMain = 0, roleRightEye = 1, roleSound = 2 };
    // Kinds for streamCount.
    enum Kind : int { kindPicture = 1, kindSound = 2, kindAll = 3 };

    virtual ~Clip() = default;

    virtual Errors::Error clone(Ptr& out) const = 0;
    virtual Errors::Error addStream(const std::shared_ptr<MetaDataStore>& metadata, int& index) = 0;
    virtual Errors::Error addStream(const std::u16string& path, const std::shared_ptr<MetaDataStore>& metadata,
                                    int& index) = 0;
    virtual Errors::Error addStream(const char* path, const std::shared_ptr<MetaDataStore>& metadata, int& index) = 0;
    virtual int mainStreamIndex() const = 0;
    virtual int pictureSlot(int slot, int* channel = nullptr) const = 0;
    virtual int soundSlot(int slot, int* channel = nullptr) const = 0;
    virtual int streamCount(int kind) const = 0;
    virtual StreamPtr stream(int index) const = 0;
    virtual StreamPtr mainStream() const = 0;
    virtual bool nextSelectedStream(int after, int& index) const = 0;
    virtual void swapEyes() = 0;
    virtual bool isValidStreamIndex(int index) const = 0;
    virtual void roleCounts(int& mainCount, int& rightEyeIndex, int& soundIndex) const = 0;
    virtual void setDropFrame(bool dropFrame) = 0;
    virtual bool isDropFrame() const = 0;
    virtual void open() = 0;
    virtual void openAsync() = 0;
    virtual void close(bool dropParsers) = 0;
    virtual void deleteFiles() = 0;
    virtual void readPictures(int64_t frame, Reads& out, int option) = 0;
    virtual void readSound(const MediaTime& start, Reads& out) = 0;
    virtual bool anySourceExists() const = 0;
    virtual bool isSameClipAs(const MediaStream& stream) const = 0;
    virtual MediaTime duration() const = 0;
    virtual int64_t frameCount() const = 0;
    virtual void setClipPath(const std::u16string& path) = 0;
    virtual QMX::Util::CTimeCode startTimeCode() const = 0;
    virtual QMX::Util::CTimeCode endTimeCode() const = 0;
    virtual QMX::Util::CTimeCode durationTimeCode() const = 0;
    virtual uint32_t readAheadFrames(bool full) = 0;
    virtual void setStartTimeCode(const QMX::Util::CTimeCode& timeCode) = 0;
    virtual bool isSameFileAs(const Clip& other) const = 0;
    virtual MediaFormat format() const = 0;
    virtual MediaFormat streamFormat(int index) const = 0;
    virtual bool isOpening() const = 0;
    virtual bool isOpen() const = 0;

    // A clip whose first stream is the media file at path, with its companions.
    static Errors::Error create(const std::u16string& path, const std::shared_ptr<MetaDataStore>& metadata, Ptr& out);
    // A clip with one stream without a file (what a recording writes into);
    // a second stream for the right eye of a stereoscopic format.
    static Errors::Error createForRecording(const std::shared_ptr<MetaDataStore>& metadata, Ptr& out);
};

} // namespace MediaLib
