// The clip's metadata store: its properties, the media format kept in it,
// timecodes, sequence names and the XMP that carries them in files.
#include "medialib/MetaData.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "XmpFiles.h"
#include "medialib/CoreUtil.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace MetaKeys {
const char16_t* const clipName = u"MediaLib:clipName";
const char16_t* const clipPath = u"MediaLib:clipPath";
const char16_t* const clipFrameCount = u"MediaLib:clipFrameCount";
const char16_t* const clipSize = u"MediaLib:clipSize";
const char16_t* const imageCodec = u"MediaLib:imageCodec";
const char16_t* const audioCodec = u"MediaLib:audioCodec";
const char16_t* const videoContainer = u"MediaLib:videoContainer";
const char16_t* const sequencePrefix = u"MediaLib:sequencePrefix";
// These two are spelled with two colons in stored clips; keep them so.
const char16_t* const sequenceDigits = u"MediaLib::sequenceDigits";
const char16_t* const sequenceStart = u"MediaLib::sequenceStart";
const char16_t* const isDropFrame = u"MediaLib:isDropFrame";
const char16_t* const timeFormat = u"xmpDM:timeFormat";
const char16_t* const startTimecode = u"xmpDM:startTimecode/xmpDM:timeValue";
const char16_t* const modifyDate = u"xmp:ModifyDate";
const char16_t* const tapeName = u"xmpDM:tapeName";
const char16_t* const audioSampleCount = u"MediaLib:audioSampleCount";
const char16_t* const streamRole = u"MediaLib:streamRole";
const char16_t* const resourceId = u"MediaLib:resourceId";
const char16_t* const parentResourceId = u"MediaLib:parentResourceId";
// The format reader and writer below spell this key and the two frame duration keys out as
// literals. The texts must stay identical, or the accessors would look up properties that
// writeMediaFormat() does not write.
const char16_t* const audioChannelCount = u"MediaLib:audioChannelCount";
const char16_t* const frameDuration = u"MediaLib:videoFrameDuration";
const char16_t* const frameDurationScale = u"MediaLib:videoFrameDurationScale";
} // namespace MetaKeys

// Works on a C string, so the text ends at its first zero character.
std::u16string u16(const std::string& text) { return QMX::Core::utf8ToWString(text.c_str()); }
std::string u8(const std::u16string& text) { return QMX::Core::wstringToUtf8(text); }

namespace {

// Follows strtoll: leading blanks are skipped and trailing text is ignored, so "24abc" gives 24,
// while a number out of range is clamped to the 64-bit limits. Text without a leading number
// returns false and leaves out unchanged, which readMediaFormat() relies on.
bool parseInt64(const std::u16string& text, int64_t& out)
{
    std::string narrow = u8(text);
    if (narrow.empty())
        return false;
    char* end = nullptr;
    long long v = std::strtoll(narrow.c_str(), &end, 10);
    if (end == narrow.c_str())
        return false;
    out = v;
    return true;
}

// An empty folder yields the bare name, not "/name", which would turn a relative name into one at
// the root.
std::u16string joinPath(const std::u16string& folder, const std::u16string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == u'/')
        return folder + name;
    return folder + u"/" + name;
}

} // namespace

// Pads with zeros to the wanted width but never cuts: with prefix "shot_", 4 digits and extension
// "dpx", 37 gives "shot_0037.dpx" and 12345 gives "shot_12345.dpx".
std::u16string SequencePattern::name(uint64_t number) const
{
    std::string digitsText = std::to_string(number);
    if (int(digitsText.size()) < digits)
        digitsText.insert(0, size_t(digits) - digitsText.size(), '0');
    return prefix + u16(digitsText) + u"." + extension;
}

std::u16string SequencePattern::path(uint64_t number) const { return joinPath(folder, name(number)); }

// A key stored with empty text counts as present.
bool MetaDataStore::has(const std::u16string& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.count(key) != 0;
}

// The fallback is for a missing key only; a key stored with empty text returns that empty text.
std::u16string MetaDataStore::value(const std::u16string& key, const std::u16string& fallback) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(key);
    return it == m_values.end() ? fallback : it->second;
}

// A missing key and text without a number both give the fallback, since value() answers a missing
// key with empty text and parseInt64() rejects that.
int64_t MetaDataStore::int64Value(const std::u16string& key, int64_t fallback) const
{
    int64_t v = 0;
    return parseInt64(value(key), v) ? v : fallback;
}

bool MetaDataStore::boolValue(const std::u16string& key, bool fallback) const
{
    std::u16string v = value(key);
    if (v.empty())
        return fallback;
    // Earlier stores wrote "true" and "false"; they still read.
    if (v == u"true" || v == u"True")
        return true;
    if (v == u"false" || v == u"False")
        return false;
    // Accepts an optional plus and leading zeros before one final digit. "+001" skips to the last
    // character and is true, "00" is false, while "10" stops at its first character and falls
    // back. A lone "+" fails the length test before v[i] is read.
    size_t i = v[0] == u'+' ? 1 : 0;
    while (i + 1 < v.size() && v[i] == u'0')
        ++i;
    if (i + 1 != v.size())
        return fallback;
    if (v[i] == u'1')
        return true;
    if (v[i] == u'0')
        return false;
    return fallback;
}

void MetaDataStore::set(const std::u16string& key, const std::u16string& v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[key] = v;
}

void MetaDataStore::setInt64Text(const std::u16string& key, int64_t v) { set(key, u16(std::to_string(v))); }
void MetaDataStore::setBool(const std::u16string& key, bool v) { set(key, v ? u"1" : u"0"); }

void MetaDataStore::remove(const std::u16string& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.erase(key);
}

// Returns a copy, so the caller can walk it without holding the lock.
std::map<std::u16string, std::u16string> MetaDataStore::properties() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

// Stores the whole format as text, one property at a time, and overwrites what was there, zeros
// included. Both codec keys therefore exist afterwards and hasCodec() is true.
void MetaDataStore::writeMediaFormat(const MediaFormat& f)
{
    setInt64Text(MetaKeys::imageCodec, f.image.codec);
    setInt64Text(u"MediaLib:imageFourCC", f.image.fourCC);
    setInt64Text(u"MediaLib:imageWidth", f.image.width);
    setInt64Text(u"MediaLib:imageHeight", f.image.height);
    setInt64Text(u"MediaLib:imageRowSize", f.image.bytesPerRow());
    setInt64Text(u"MediaLib:imageOrientation", f.image.orientation);
    setInt64Text(u"MediaLib:imageFlags", f.image.flags);
    set(u"MediaLib:imageEncodingParameters", u16(f.image.encodingParameters));
    setInt64Text(u"MediaLib:videoFrameDuration", f.frameDuration);
    setInt64Text(u"MediaLib:videoFrameDurationScale", f.frameDurationScale);
    setInt64Text(MetaKeys::videoContainer, f.container);
    setInt64Text(u"MediaLib:videoFlags", f.videoFlags);
    setInt64Text(u"MediaLib:videoStereoMode", f.stereoMode);
    setInt64Text(MetaKeys::audioCodec, f.audio.codec);
    setInt64Text(u"MediaLib:audioChannelCount", f.audio.channelCount);
    setInt64Text(u"MediaLib:audioSampleRate", f.audio.sampleRate);
    setBool(u"MediaLib:audioBigEndian", f.audio.bigEndian);
    set(u"MediaLib:audioEncodingParameters", u16(f.audio.encodingParameters));
    const char16_t* order = u"Unknown field order";
    // Orders 1 and 4 share one text, so the difference between them is not stored;
    // readMediaFormat() deals with that when it reads the text back.
    switch (f.image.fieldOrder) {
    case 2:
        order = u"Upper";
        break;
    case 3:
        order = u"Lower";
        break;
    case 1:
    case 4:
        order = u"Progressive";
        break;
    default:
        break;
    }
    set(u"xmpDM:videoFieldOrder", order);
    // Comes last because it works from the frame duration and scale stored above.
    ensureTimeFormat();
}

// Merges the stored properties into f: a number that is missing or unreadable leaves its field as
// the caller set it. Callers therefore choose the defaults beforehand, as duration() does by
// zeroing the scale.
void MetaDataStore::readMediaFormat(MediaFormat& f) const
{
    auto u32 = [this](const char16_t* key, uint32_t& field) {
        int64_t v;
        if (parseInt64(value(key), v))
            field = uint32_t(v);
    };
    auto i64 = [this](const char16_t* key, int64_t& field) {
        int64_t v;
        if (parseInt64(value(key), v))
            field = v;
    };
    u32(MetaKeys::imageCodec, f.image.codec);
    u32(u"MediaLib:imageFourCC", f.image.fourCC);
    u32(u"MediaLib:imageWidth", f.image.width);
    u32(u"MediaLib:imageHeight", f.image.height);
    uint32_t row = f.image.rowBytes;
    u32(u"MediaLib:imageRowSize", row);
    // A row size equal to the one computed for this codec and width is kept as 0, and any other
    // size is kept as given. The codec and width must already have been read, or the comparison
    // would use the caller's old values.
    f.image.rowBytes = row == rowBytesForImageCodec(f.image.codec, f.image.width) ? 0 : row;
    uint32_t orientation = f.image.orientation;
    u32(u"MediaLib:imageOrientation", orientation);
    f.image.orientation = uint8_t(orientation);
    u32(u"MediaLib:imageFlags", f.image.flags);
    if (has(u"MediaLib:imageEncodingParameters"))
        f.image.encodingParameters = u8(value(u"MediaLib:imageEncodingParameters"));
    i64(u"MediaLib:videoFrameDuration", f.frameDuration);
    i64(u"MediaLib:videoFrameDurationScale", f.frameDurationScale);
    // The helper works on 64-bit fields, so the code passes through a wider copy that starts with
    // the current value and keeps it if the key is missing.
    int64_t container = f.container;
    i64(MetaKeys::videoContainer, container);
    f.container = int32_t(container);
    u32(u"MediaLib:videoFlags", f.videoFlags);
    u32(u"MediaLib:videoStereoMode", f.stereoMode);
    u32(MetaKeys::audioCodec, f.audio.codec);
    u32(u"MediaLib:audioChannelCount", f.audio.channelCount);
    u32(u"MediaLib:audioSampleRate", f.audio.sampleRate);
    if (has(u"MediaLib:audioBigEndian"))
        f.audio.bigEndian = boolValue(u"MediaLib:audioBigEndian", false);
    if (has(u"MediaLib:audioEncodingParameters"))
        f.audio.encodingParameters = u8(value(u"MediaLib:audioEncodingParameters"));
    // "Progressive" becomes 1 unless f already holds 4, which is written with the same text. Any
    // other text, the unknown one included, leaves the order unchanged.
    std::u16string order = value(u"xmpDM:videoFieldOrder");
    if (order == u"Upper")
        f.image.fieldOrder = 2;
    else if (order == u"Lower")
        f.image.fieldOrder = 3;
    else if (order == u"Progressive" && f.image.fieldOrder != 4)
        f.image.fieldOrder = 1;
}

// Tests that a key is present, not its value: a stored codec of 0 still counts. MediaStream uses
// this to avoid reading a format from a store that holds none.
bool MetaDataStore::hasCodec() const { return has(MetaKeys::imageCodec) || has(MetaKeys::audioCodec); }

// Decided by the container code alone. With no container stored the code is 0 and the clip is
// treated as a single file.
bool MetaDataStore::isImageSequence() const
{
    int64_t c = int64Value(MetaKeys::videoContainer, 0);
    return c == containerDpx || c == containerCineon || c == containerTga;
}

std::u16string MetaDataStore::clipName() const { return value(MetaKeys::clipName); }
void MetaDataStore::setClipName(const std::u16string& name) { set(MetaKeys::clipName, name); }
std::u16string MetaDataStore::clipPath() const { return value(MetaKeys::clipPath); }
void MetaDataStore::setClipPath(const std::u16string& path) { set(MetaKeys::clipPath, path); }

// Codes not listed here, 0 among them, give "bit".
std::u16string MetaDataStore::containerExtension(int32_t container)
{
    switch (container) {
    case containerDpx:
        return u"dpx";
    case containerCineon:
        return u"cin";
    case containerTga:
        return u"tga";
    case containerAvi:
        return u"avi";
    case containerMov:
        return u"mov";
    case containerMp4:
        return u"mp4";
    case containerMxf:
        return u"mxf";
    case containerWav:
        return u"wav";
    case containerAiff:
        return u"aif";
    default:
        return u"bit";
    }
}

std::u16string MetaDataStore::containerExtension() const
{
    return containerExtension(int32_t(int64Value(MetaKeys::videoContainer, 0)));
}

// With path "/m" and name "a", a MOV clip gives "/m/a.mov", but a DPX clip gives "/m/a", the
// folder of its frames. Without a clip path the result is empty, which callers take as no file.
std::u16string MetaDataStore::clipFileName() const
{
    std::u16string path = clipPath();
    if (path.empty())
        return std::u16string();
    if (isImageSequence())
        return joinPath(path, clipName());
    return joinPath(path, clipName() + u"." + containerExtension());
}

// Replaces a file's extension but only appends to a folder's name: "/m/a.mov" gives "/m/a.wav",
// and the folder "/m/a.b" gives "/m/a.b.wav".
std::u16string MetaDataStore::soundFileBeside(const std::u16string& clipFile, uint32_t imageCodec, bool isFolder)
{
    std::u16string path = clipFile;
    if (imageCodec == imageR10l || imageCodec == imageR10b) {
        // For these two codecs the sound lies inside the clip's folder under the folder's own
        // name: "/m/a" becomes "/m/a/a" here and "/m/a/a.wav" at the end.
        const size_t slash = path.find_last_of(u'/');
        path += u"/" + (slash == std::u16string::npos ? path : path.substr(slash + 1));
    }
    // A folder's name has no extension to replace, dots or not.
    const size_t slash = path.find_last_of(u'/');
    // A dot counts as the start of an extension only after the last slash, so dotted parent
    // folders are left alone.
    const size_t dot = path.find_last_of(u'.');
    if (!isFolder && dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        path.erase(dot);
    return path + u".wav";
}

// Widths outside 1 to 19 fall back to 8. That includes the 0 that setFilePath() stores for a
// single file.
int MetaDataStore::sequenceDigits() const
{
    int64_t d = int64Value(MetaKeys::sequenceDigits, 8);
    return d >= 1 && d <= 19 ? int(d) : 8;
}

std::u16string MetaDataStore::sequencePrefix() const { return value(MetaKeys::sequencePrefix); }
void MetaDataStore::setSequencePrefix(const std::u16string& prefix) { set(MetaKeys::sequencePrefix, prefix); }
int64_t MetaDataStore::sequenceStart() const { return int64Value(MetaKeys::sequenceStart, 0); }
void MetaDataStore::setSequenceStart(int64_t start) { setInt64Text(MetaKeys::sequenceStart, start); }

SequencePattern MetaDataStore::sequenceFileNamePattern() const
{
    SequencePattern p;
    // Without a clip path the folder stays empty, and path() then returns the bare file name.
    p.folder = clipPath().empty() ? std::u16string() : joinPath(clipPath(), clipName());
    p.prefix = sequencePrefix();
    p.digits = sequenceDigits();
    p.extension = containerExtension();
    return p;
}

void MetaDataStore::setSequenceDigits(uint32_t digits) { setInt64Text(MetaKeys::sequenceDigits, digits); }

namespace {

// Doubles each percent sign so that printf-style formatting prints it literally instead of reading
// it as a conversion.
std::u16string doublePercent(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        out += c;
        if (c == u'%')
            out += u'%';
    }
    return out;
}

} // namespace

// Builds printf-style patterns: prefix "shot_", 4 digits and DPX give "shot_%04llu.dpx". The
// number passed with them must be an unsigned long long. Only the stored names go through
// doublePercent(); the conversion itself must keep its single percent sign.
void MetaDataStore::sequenceFileNamePatterns(std::u16string& namePattern, std::u16string& pathPattern) const
{
    namePattern = doublePercent(sequencePrefix()) + u"%0" + u16(std::to_string(sequenceDigits())) + u"llu." +
                  containerExtension();
    pathPattern = joinPath(joinPath(doublePercent(clipPath()), doublePercent(clipName())), namePattern);
}

// Index 0 is the file numbered sequenceStart(): with a start of 1001, index 5 names number 1006. A
// start of 4294967295 goes on to 0 at index 1.
std::u16string MetaDataStore::sequenceFileName(int64_t index) const
{
    // The number is counted in 32 bits, as the sequence's files are numbered.
    return sequenceFileNamePattern().path(uint32_t(sequenceStart() + index));
}

int64_t MetaDataStore::clipFrameCount() const { return int64Value(MetaKeys::clipFrameCount, 0); }
void MetaDataStore::setClipFrameCount(int64_t count) { setInt64Text(MetaKeys::clipFrameCount, count); }
void MetaDataStore::setClipSize(int64_t size) { setInt64Text(MetaKeys::clipSize, size); }
std::u16string MetaDataStore::modifyDateText() const { return value(MetaKeys::modifyDate); }

// Gives seconds since 1970, or 0 for no usable date, which MediaStream::refresh() takes as a
// reason to reread. The text must hold a date, a time with whole seconds and a numeric zone
// offset; one ending in "Z" does not match.
int64_t MetaDataStore::modifyDate() const
{
    static const std::regex pattern(R"((\d+)-(\d+)-(\d+)T(\d+):(\d+):(\d+)([-+])(\d+):(\d+))");
    const std::string text = u8(modifyDateText());
    std::smatch m;
    if (!std::regex_search(text, m, pattern))
        return 0;
    auto field = [&](int i) {
        // Longer digit runs than any date needs are out of range: no date.
        const std::string digits = m[i].str();
        // Nine digits still fit an int, so atoi cannot overflow; longer runs become -1, which the
        // loop below rejects.
        return digits.size() > 9 ? -1 : std::atoi(digits.c_str());
    };
    std::tm t{};
    t.tm_year = field(1) - 1900;
    t.tm_mon = field(2) - 1;
    t.tm_mday = field(3);
    t.tm_hour = field(4);
    t.tm_min = field(5);
    t.tm_sec = field(6);
    for (int i = 1; i <= 6; ++i)
        if (field(i) < 0)
            return 0;
    // timegm reads the fields as UTC, where mktime would make the result depend on the machine's
    // own time zone. Its error value -1 is turned into the 0 that means no date.
    const time_t seconds = timegm(&t);
    return seconds == time_t(-1) ? 0 : int64_t(seconds);
}
bool MetaDataStore::isDropFrame() const { return boolValue(MetaKeys::isDropFrame, false); }
void MetaDataStore::setDropFrame(bool dropFrame) { setBool(MetaKeys::isDropFrame, dropFrame); }
std::u16string MetaDataStore::tapeName() const { return value(MetaKeys::tapeName, u"None"); }
void MetaDataStore::setTapeName(const std::u16string& name) { set(MetaKeys::tapeName, name); }
std::u16string MetaDataStore::timeFormat() const { return value(MetaKeys::timeFormat); }
void MetaDataStore::setTimeFormat(const std::u16string& name) { set(MetaKeys::timeFormat, name); }

std::u16string MetaDataStore::fieldOrderText() const { return value(u"xmpDM:videoFieldOrder"); }
// Differs from fieldOrderText() in a missing property: that one returns empty text, this one the
// same words writeMediaFormat() stores for an unknown order.
std::u16string MetaDataStore::fieldOrderName() const { return value(u"xmpDM:videoFieldOrder", u"Unknown field order"); }
void MetaDataStore::setFieldOrderText(const std::u16string& text) { set(u"xmpDM:videoFieldOrder", text); }
std::u16string MetaDataStore::scene() const { return value(u"xmpDM:scene"); }
std::u16string MetaDataStore::shotName() const { return value(u"xmpDM:shotName"); }
std::u16string MetaDataStore::shotNumber() const { return value(u"xmpDM:shotNumber"); }
std::u16string MetaDataStore::description() const { return value(u"dc:description[1]", u"None"); }

uint32_t MetaDataStore::videoContainer() const { return uint32_t(int64Value(MetaKeys::videoContainer, 0)); }
uint32_t MetaDataStore::imageCodec() const { return uint32_t(int64Value(MetaKeys::imageCodec, 0)); }
uint32_t MetaDataStore::audioCodec() const { return uint32_t(int64Value(MetaKeys::audioCodec, 0)); }
// A missing or unreadable value gives 0, which ensureTimeFormat() and setStartTimeCode() test for
// before they use the duration.
uint64_t MetaDataStore::frameDuration() const { return uint64_t(int64Value(MetaKeys::frameDuration, 0)); }
uint64_t MetaDataStore::frameDurationScale() const { return uint64_t(int64Value(MetaKeys::frameDurationScale, 0)); }
std::u16string MetaDataStore::frameDurationText() const { return value(MetaKeys::frameDuration); }
std::u16string MetaDataStore::frameDurationScaleText() const { return value(MetaKeys::frameDurationScale); }
std::u16string MetaDataStore::imageWidthText() const { return value(u"MediaLib:imageWidth"); }
std::u16string MetaDataStore::imageHeightText() const { return value(u"MediaLib:imageHeight"); }
uint64_t MetaDataStore::audioSampleCount() const { return uint64_t(int64Value(MetaKeys::audioSampleCount, 0)); }
// A clip without a stored start begins at zero, so timeCodeFormat() has a text to parse in that
// case too.
std::u16string MetaDataStore::startTimeCodeText() const { return value(MetaKeys::startTimecode, u"00:00:00:00"); }
void MetaDataStore::setStartTimeCodeText(const std::u16string& text) { set(MetaKeys::startTimecode, text); }

namespace {

struct TimeFormatName {
    const char16_t* name;
    int rate;
};
// Searched in both directions, by name and by rate. Each name and each rate appears once, so a
// rate turned into a name comes back as the same rate.
const TimeFormatName kTimeFormats[] = {
    {u"23976Timecode", QMX::Util::kRate23_976},
    {u"24Timecode", QMX::Util::kRate24},
    {u"25Timecode", QMX::Util::kRate25},
    {u"2997DropTimecode", QMX::Util::kRate29_97Drop},
    {u"2997NonDropTimecode", QMX::Util::kRate29_97},
    {u"30Timecode", QMX::Util::kRate30},
    {u"50Timecode", QMX::Util::kRate50},
    {u"5994DropTimecode", QMX::Util::kRate59_94Drop},
    {u"5994NonDropTimecode", QMX::Util::kRate59_94},
    {u"60Timecode", QMX::Util::kRate60},
};

} // namespace

// Builds the start timecode. A time format name from the table decides the rate; with a missing or
// unknown name the rate comes from the stored frame duration and the drop-frame flag.
QMX::Util::CTimeCode MetaDataStore::timeCodeFormat() const
{
    int rate = 0;
    std::u16string format = timeFormat();
    for (const auto& t : kTimeFormats)
        if (format == t.name)
            rate = t.rate;
    if (rate == 0) {
        MediaFormat f;
        readMediaFormat(f);
        rate = int(f.timeCodeRate(isDropFrame()));
    }
    // Text that does not say a time (it may come from another tool's XMP)
    // starts the clip at zero rather than at whatever its bytes would give.
    // The form is checked, not the frames against this rate: a label the
    // store was given keeps its frames, as it always has.
    const std::string text = u8(startTimeCodeText());
    // Receives the trial parse and is not used further; the returned value is built from the text
    // again with the real rate.
    QMX::Util::CTimeCode form;
    if (!QMX::Util::CTimeCode::fromText(QMX::Util::kRateUnknown, text, form))
        return QMX::Util::CTimeCode(rate);
    return QMX::Util::CTimeCode(rate, text);
}

// A rate that is not in the table gives an empty name. ensureTimeFormat() may store that, and
// since it counts as no format, a later call tries again.
std::u16string MetaDataStore::timeFormatName(int rate)
{
    for (const auto& t : kTimeFormats)
        if (t.rate == rate)
            return t.name;
    return std::u16string();
}

// Returns 0 for a name that is not in the table.
int MetaDataStore::timeFormatFromName(const std::u16string& name)
{
    for (const auto& t : kTimeFormats)
        if (name == t.name)
            return t.rate;
    return 0;
}

// Fills in a missing format name and never replaces one. It needs both the duration and the scale.
// As no name is stored yet, timecodeRate() works from those two and the drop-frame flag, so the
// flag must be set before the format is written.
void MetaDataStore::ensureTimeFormat()
{
    if (frameDuration() == 0 || frameDurationScale() == 0 || !timeFormat().empty())
        return;
    setTimeFormat(timeFormatName(timecodeRate()));
}

// A timecode without a rate is ignored and the stored start remains. Otherwise the flag, the
// format name and the text change together, because the text can only be read correctly with its
// rate.
void MetaDataStore::setStartTimeCode(const QMX::Util::CTimeCode& tc)
{
    if (tc.rate == 0)
        return;
    const bool drop = QMX::Util::timecodeRateIsDropFrame(tc.rate);
    setDropFrame(drop);
    setTimeFormat(timeFormatName(tc.rate));
    setStartTimeCodeText(u16(tc.toString(false)));
    // Without a frame duration the values just stored at tc's own rate stand.
    const uint64_t duration = frameDuration();
    if (duration == 0)
        return;
    // A clip with a frame rate of its own keeps its start at that rate.
    const int own = QMX::Util::timecodeRateFromFps(double(frameDurationScale()) / double(duration), drop);
    // A duration of 1001 at scale 30000 gives about 29.97 frames a second, and the drop flag then
    // picks between the two 29.97 rates. If no rate fits, the start stays as stored above.
    if (own == 0)
        return;
    setDropFrame(drop);
    setTimeFormat(timeFormatName(own));
    // The start is converted to the clip's own rate and stored again, so that the text agrees with
    // the format name set just before it.
    setStartTimeCodeText(u16(QMX::Util::CTimeCode(own, tc, true, false).toString(false)));
}

void MetaDataStore::assign(const MetaDataStore& other)
{
    if (&other == this)
        return;
    // The other store is copied before this one is locked, so the two locks are never held
    // together and two stores assigned to each other from two threads cannot deadlock. The whole
    // map is replaced, and keys missing in the other store disappear.
    auto copy = other.properties();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = std::move(copy);
}

std::u16string MetaDataStore::resourceId() const { return value(MetaKeys::resourceId); }

void MetaDataStore::assignResourceId()
{
    // Shared by all stores and atomic, so ids are unique within one run: "1D", "2D" and so on. The
    // count starts again with each process.
    static std::atomic<int64_t> counter{0};
    set(MetaKeys::resourceId, u16(std::to_string(++counter) + "D"));
}

uint32_t MetaDataStore::streamRole() const { return uint32_t(int64Value(MetaKeys::streamRole, 0)); }
void MetaDataStore::setStreamRole(uint32_t role) { setInt64Text(MetaKeys::streamRole, role); }

// Splits a file's path into the properties from which clipFileName() and sequenceFileName() build
// it again. The extension alone picks the container; a name without one, or with one not listed,
// is Unsupported and changes nothing in the store.
Errors::Error MetaDataStore::setFilePath(const std::u16string& path)
{
    struct Extension {
        const char16_t* text;
        int32_t container;
    };
    static const Extension kExtensions[] = {
        {u".avi", containerAvi}, {u".dpx", containerDpx}, {u".cin", containerCineon},
        {u".tga", containerTga}, {u".mov", containerMov}, {u".mp4", containerMp4},
        {u".mxf", containerMxf}, {u".wav", containerWav}, {u".aif", containerAiff}};
    const size_t slash = path.find_last_of(u'/');
    const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
    // The dot is searched in the file name only, so a dot in a folder's name is not taken for an
    // extension.
    const size_t dot = file.find_last_of(u'.');
    if (dot == std::u16string::npos)
        return Errors::Unsupported;
    std::u16string ext = file.substr(dot);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    int32_t container = 0;
    for (const auto& e : kExtensions)
        if (ext == e.text)
            container = e.container;
    if (container == 0)
        return Errors::Unsupported;
    // Must be stored before isImageSequence() is asked below, since that reads the container back
    // from the store.
    setInt64Text(MetaKeys::videoContainer, container);
    const std::u16string stem = file.substr(0, dot);
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
    // For a single file the folder and the stem are stored directly, and the sequence properties
    // left by an earlier path are cleared.
    if (!isImageSequence()) {
        setClipPath(folder);
        setClipName(stem);
        setSequencePrefix(std::u16string());
        setSequenceStart(0);
        setInt64Text(MetaKeys::sequenceDigits, 0);
        return Errors::Success;
    }
    // folder/name/prefix + number + extension
    const size_t parentSlash = folder.find_last_of(u'/');
    // The frames' folder supplies the clip name and its parent the clip path, so both slashes are
    // needed: "a/x1.dpx" is refused.
    if (slash == std::u16string::npos || parentSlash == std::u16string::npos)
        return Errors::BadSequencePath;
    // Counts only the digits at the end of the stem, so "v2_0101" gives 4 and the 2 stays in the
    // prefix. A file without a final number cannot belong to a sequence.
    size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= u'0' && stem[stem.size() - 1 - digits] <= u'9')
        ++digits;
    if (digits == 0)
        return Errors::BadSequencePath;
    uint32_t number = 0;
    for (size_t i = stem.size() - digits; i < stem.size(); ++i)
        number = number * 10 + uint32_t(stem[i] - u'0');
    // For "/m/a/shot_0101.dpx" this stores name "a", path "/m", prefix "shot_", start 101 and 4
    // digits. The width is kept because the number alone has lost its leading zero; with it
    // sequenceFileName(0) gives the same path again.
    setClipName(folder.substr(parentSlash + 1));
    setClipPath(folder.substr(0, parentSlash));
    setSequencePrefix(stem.substr(0, stem.size() - digits));
    setSequenceStart(number);
    setInt64Text(MetaKeys::sequenceDigits, int64_t(digits));
    return Errors::Success;
}

MediaTime MetaDataStore::duration() const
{
    MediaFormat f;
    // Zeroed first, so that a missing scale shows as 0 and not as the default of MediaFormat.
    f.frameDurationScale = 0;
    readMediaFormat(f);
    // Pictures take precedence over sound. A frame duration of 1001 at scale 24000 with 48 frames
    // gives 48048/24000, or 2.002 seconds. Sound alone is measured in samples at its sample rate,
    // and a clip with neither has length 0.
    if (f.image.codec != 0)
        return MediaTime(f.frameDuration * clipFrameCount(), f.frameDurationScale);
    if (f.audio.codec != 0)
        return MediaTime(int64Value(MetaKeys::audioSampleCount, 0), f.audio.sampleRate);
    return MediaTime(0, defaultTimeScale);
}

// Pictures use the stored count. For sound alone the count is worked out from the samples and the
// stored frame rate, and a frame only partly filled is dropped.
int64_t MetaDataStore::frameCount() const
{
    MediaFormat f;
    f.frameDurationScale = 0;
    readMediaFormat(f);
    if (f.image.codec != 0)
        return clipFrameCount();
    if (f.audio.codec == 0)
        return 0;
    const int64_t samples = int64Value(MetaKeys::audioSampleCount, 0);
    // Sound without a frame rate or a sample rate has no length in frames.
    if (f.frameDuration <= 0 || f.audio.sampleRate == 0)
        return 0;
    // When the scale equals the sample rate, a frame's duration is already a number of samples:
    // 48000 samples at 1920 each make 25 frames.
    if (f.frameDurationScale == int64_t(f.audio.sampleRate))
        return samples / f.frameDuration;
    // Computes seconds times frame rate in integers: 480480 samples at 48000 Hz with 1001/30000
    // give exactly 300 frames. The 128-bit products keep a long clip from overflowing before the
    // division.
    return int64_t(__int128(f.frameDurationScale) * samples / (__int128(f.frameDuration) * f.audio.sampleRate));
}

// Picks the rate as timeCodeFormat() does, the stored name first and then the frame duration, so
// start and duration are expressed at the same rate. A change to one must be made in the other.
int MetaDataStore::timecodeRate() const
{
    const std::u16string format = timeFormat();
    for (const auto& t : kTimeFormats)
        if (format == t.name)
            return t.rate;
    MediaFormat f;
    readMediaFormat(f);
    return int(f.timeCodeRate(isDropFrame()));
}

QMX::Util::CTimeCode MetaDataStore::startTimeCode() const { return timeCodeFormat(); }

QMX::Util::CTimeCode MetaDataStore::durationTimeCode() const
{
    const int rate = timecodeRate();
    return QMX::Util::CTimeCode(rate, frameCount(), rate);
}

// Nothing is subtracted for the last frame: the end is the start plus the full length.
QMX::Util::CTimeCode MetaDataStore::endTimeCode() const { return startTimeCode() + durationTimeCode(); }

// The file is found through the store's own path, name and container, so these must be set before
// the call. For a sequence that name is the folder of the frames.
void MetaDataStore::loadXmpFromFile() { Xmp::load(u8(clipFileName()), *this); }

bool MetaDataStore::writeDynamicMediaXmp(_Xmp* meta) const { return Xmp::writeDynamicMedia(*this, meta); }

} // namespace MediaLib
