#pragma once
// A clip's metadata: wide-text properties by name, with typed helpers for the
// properties the readers, writers and the clip share.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"

struct _Xmp;

namespace QMX {
namespace Util {
class CTimeCode;
}
} // namespace QMX

namespace MediaLib {

// File names of a numbered frame sequence: folder/prefix + zero-padded number + "." + extension.
struct SequencePattern {
    std::u16string folder;    // clip path joined with the clip name; empty: names only
    std::u16string prefix;
    int digits = 8;
    std::u16string extension; // without the dot

    std::u16string name(uint64_t number) const;
    std::u16string path(uint64_t number) const;
};

class MetaDataStore {
public:
    static std::shared_ptr<MetaDataStore> create() { return std::make_shared<MetaDataStore>(); }
    // Replaces every property by a copy of the other store's.
    void assign(const MetaDataStore& other);

    bool has(const std::u16string& key) const;
    std::u16string value(const std::u16string& key, const std::u16string& fallback = std::u16string()) const;
    int64_t int64Value(const std::u16string& key, int64_t fallback) const;
    bool boolValue(const std::u16string& key, bool fallback) const;
    void set(const std::u16string& key, const std::u16string& value);
    void setInt64Text(const std::u16string& key, int64_t value);
    void setBool(const std::u16string& key, bool value);
    void remove(const std::u16string& key);
    std::map<std::u16string, std::u16string> properties() const;

    // The format as "MediaLib:..." properties, and back; a missing property
    // leaves the field as it was.
    void writeMediaFormat(const MediaFormat& format);
    void readMediaFormat(MediaFormat& format) const;
    bool hasCodec() const;
    bool isImageSequence() const;

    std::u16string clipName() const;
    void setClipName(const std::u16string& name);
    std::u16string clipPath() const;
    void setClipPath(const std::u16string& path);
    // Extension of the container code without the dot ("avi"; "bit" when unknown).
    static std::u16string containerExtension(int32_t container);
    std::u16string containerExtension() const;
    // The sequence folder for frame sequences, else path/name.extension; empty without a path.
    std::u16string clipFileName() const;
    // The sound file recorded with a clip file (a sequence's folder): inside
    // a 10-bit RGB (DPX, Cineon) folder under the folder's name, else beside
    // it; any other clip file's extension becomes ".wav".
    static std::u16string soundFileBeside(const std::u16string& clipFile, uint32_t imageCodec, bool isFolder);

    int sequenceDigits() const;
    std::u16string sequencePrefix() const;
    void setSequencePrefix(const std::u16string& prefix);
    int64_t sequenceStart() const;
    void setSequenceStart(int64_t start);
    void setSequenceDigits(uint32_t digits);
    // The numbering of the sequence's frame files (names are plain text).
    SequencePattern sequenceFileNamePattern() const;
    // The same as two printf-like patterns: the frame-file name ("Take_%08llu.dpx")
    // and the full path, with every '%' of the names doubled.
    void sequenceFileNamePatterns(std::u16string& namePattern, std::u16string& pathPattern) const;
    std::u16string sequenceFileName(int64_t index) const;

    int64_t clipFrameCount() const;
    void setClipFrameCount(int64_t count);
    void setClipSize(int64_t size);
    // Seconds since 1970 (UTC) of "xmp:ModifyDate" ("2014-05-12T10:20:30+02:00";
    // the offset must be there but is not applied); 0 without such a text.
    int64_t modifyDate() const;
    std::u16string modifyDateText() const;
    bool isDropFrame() const;
    void setDropFrame(bool dropFrame);
    std::u16string tapeName() const;
    void setTapeName(const std::u16string& name);

    // Process-unique identity of a stream ("1D", "2D", ...).
    std::u16string resourceId() const;
    void assignResourceId();
    // 0 main, 1 right-eye picture, 2 separate sound.
    uint32_t streamRole() const;
    void setStreamRole(uint32_t role);
    // Container, folder, name and sequence numbering from a media file's path:
    // 0, 6 for an unknown extension, 3 for a frame file without two parent
    // folders or a frame number.
    Errors::Error setFilePath(const std::u16string& path);

    // The clip's length: in frames of its picture, or its sound in samples.
    MediaTime duration() const;
    int64_t frameCount() const;
    // The rate code of the clip's timecode: its time format, else its frame rate.
    int timecodeRate() const;
    QMX::Util::CTimeCode startTimeCode() const;
    QMX::Util::CTimeCode durationTimeCode() const;
    QMX::Util::CTimeCode endTimeCode() const;

    std::u16string timeFormat() const;
    void setTimeFormat(const std::u16string& name);
    // "25Timecode" for rate code 3 and so on; empty, or 0, for anything else.
    static std::u16string timeFormatName(int rate);
    static int timeFormatFromName(const std::u16string& name);
    // Stores the time format of the clip's rate when it has a frame rate and none is stored.
    void ensureTimeFormat();

    // "Upper", "Lower", "Progressive" or empty; the name is "Unknown field order" when empty.
    std::u16string fieldOrderText() const;
    std::u16string fieldOrderName() const;
    void setFieldOrderText(const std::u16string& text);
    std::u16string scene() const;
    std::u16string shotName() const;
    std::u16string shotNumber() const;
    std::u16string description() const; // "None" when absent

    uint32_t videoContainer() const;
    uint32_t imageCodec() const;
    uint32_t audioCodec() const;
    uint64_t frameDuration() const;
    uint64_t frameDurationScale() const;
    std::u16string frameDurationText() const;
    std::u16string frameDurationScaleText() const;
    std::u16string imageWidthText() const;
    std::u16string imageHeightText() const;
    uint64_t audioSampleCount() const;

    // Merges the XMP properties of the clip's file; a file without XMP changes nothing.
    void loadXmpFromFile();
    // Puts the descriptive properties on an XMP toolkit object that a file writer then stores.
    bool writeDynamicMediaXmp(_Xmp* meta) const;
    // The clip's start timecode at the rate of "xmpDM:timeFormat", else at
    // the frame rate with the drop-frame flag.
    QMX::Util::CTimeCode timeCodeFormat() const;
    void setStartTimeCode(const QMX::Util::CTimeCode& timeCode);
    std::u16string startTimeCodeText() const;
    void setStartTimeCodeText(const std::u16string& text);

private:
    mutable std::mutex m_mutex;
    std::map<std::u16string, std::u16string> m_values;
};

namespace MetaKeys {
extern const char16_t* const clipName;
extern const char16_t* const clipPath;
extern const char16_t* const clipFrameCount;
extern const char16_t* const clipSize;
extern const char16_t* const imageCodec;
extern const char16_t* const audioCodec;
extern const char16_t* const videoContainer;
extern const char16_t* const sequencePrefix;
extern const char16_t* const sequenceDigits;
extern const char16_t* const sequenceStart;
extern const char16_t* const isDropFrame;
extern const char16_t* const timeFormat;
extern const char16_t* const startTimecode;
extern const char16_t* const modifyDate;
extern const char16_t* const tapeName;
extern const char16_t* const audioSampleCount;
extern const char16_t* const streamRole;
extern const char16_t* const resourceId;
extern const char16_t* const parentResourceId;
extern const char16_t* const audioChannelCount;
extern const char16_t* const frameDuration;
extern const char16_t* const frameDurationScale;
} // namespace MetaKeys

// Text helpers between UTF-16 and ASCII/UTF-8 used by the file formats.
std::u16string u16(const std::string& text);
std::string u8(const std::u16string& text);

} // namespace MediaLib
