// Edit decision lists: export of a time line's clips and import of event
// lines as clips described only by metadata.
#include "medialib/Edl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "medialib/Clip.h"
#include "medialib/CoreUtil.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "medialib/TimeLine.h"

namespace MediaLib {
namespace EDL {

namespace {

// The last slash and the last dot decide: "/a/b.c.mov" gives "b.c" without its extension. A path
// with no slash is taken whole, and a name with no dot stays as it is.
std::u16string fileNameOf(const std::u16string& path, bool withExtension)
{
    const size_t slash = path.find_last_of(u'/');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    if (!withExtension) {
        const size_t dot = name.find_last_of(u'.');
        if (dot != std::u16string::npos)
            name.erase(dot);
    }
    return name;
}

// A short count from fwrite is reported as failure. Empty text succeeds, since zero bytes asked
// for equals zero written.
bool writeText(std::FILE* file, const std::u16string& text)
{
    const std::string bytes = u8(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A whole token of decimal digits with an optional sign.
bool isInteger(const std::string& token)
{
    // The sign is stepped over first, so a lone "+" or "-" has nothing left and is refused. The
    // size of the number isn't checked here, just its characters.
    size_t i = (!token.empty() && (token[0] == '+' || token[0] == '-')) ? 1 : 0;
    if (i >= token.size())
        return false;
    for (; i < token.size(); ++i)
        if (token[i] < '0' || token[i] > '9')
            return false;
    return true;
}

void trim(std::string& s)
{
    // The parameter is an unsigned char because std::isspace is undefined for negative values
    // other than EOF, which a plain char above 127 could become.
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && space(s.back()))
        s.pop_back();
    size_t first = 0;
    while (first < s.size() && space(s[first]))
        ++first;
    s.erase(0, first);
}

} // namespace

// Gives the sound channels that the track field alone stands for. Picture-only "V", "NONE" and
// unknown names give 0. The third and fourth channels aren't in this field: they come from an AUD
// line through addSoundChannels().
uint32_t channelsOfTrack(const std::string& track)
{
    if (track == "A" || track == "B" || track == "A2" || track == "A2/V")
        return 1;
    if (track == "AA" || track == "AA/V")
        return 2;
    return 0;
}

// ---- Export -----------------------------------------------------------------------

std::shared_ptr<EDLWriter> EDLWriter::create() { return std::make_shared<EDLWriter>(); }

// Events go out in list order through buildEvent(), which carries the record position from one to
// the next. Null clips are skipped and use up no event number. The dropFrame argument decides the
// mode just when the list holds no clip.
Errors::Error EDLWriter::write(const std::vector<std::shared_ptr<Clip>>& clips, const std::u16string& path,
                               bool dropFrame)
{
    // Written whole or not at all: an export that fails part-way leaves an
    // earlier list of that name as it was, not a cut one in its place.
    const std::string target = u8(path);
    const size_t slash = target.find_last_of('/');
    // The folder part keeps its slash: "/a/b.edl" gives "/a/", and a bare file name gives an empty
    // string.
    WholeFile whole(slash == std::string::npos ? std::string() : target.substr(0, slash + 1));
    std::FILE* file = whole.handle();
    if (!file)
        return Errors::CannotOpenFile;
    auto fcm = [](bool drop) { return std::u16string(drop ? u"FCM: DROP FRAME\n" : u"FCM: NON-DROP FRAME\n"); };
    // The list opens in the mode of its first event: a mode line that the
    // next line takes back says nothing.
    bool mode = dropFrame;
    for (const auto& clip : clips)
        if (clip) {
            mode = clip->isDropFrame();
            break;
        }
    Errors::Error result = Errors::Success;
    if (!writeText(file, u"TITLE: " + fileNameOf(path, false) + u"\n") || !writeText(file, fcm(mode)))
        result = Errors::WriteFailed;
    int32_t number = 1;
    for (size_t i = 0; i < clips.size() && result == Errors::Success; ++i) {
        if (!clips[i])
            continue;
        std::u16string text;
        buildEvent(*clips[i], number, text);
        // The mode line has to stand before the event it applies to, so the event is built into
        // text first and written after the change of mode. There are two modes, so a difference
        // means a flip.
        if (clips[i]->isDropFrame() != mode) {
            mode = !mode;
            if (!writeText(file, fcm(mode)))
                result = Errors::WriteFailed;
        }
        if (result == Errors::Success && !writeText(file, text))
            result = Errors::WriteFailed;
        ++number;
    }
    // finish() is called even after a failed write, and an error already found is kept. The target
    // gets its name just when the writes and finish() have succeeded.
    if (!whole.finish() && result == Errors::Success)
        result = Errors::WriteFailed;
    if (result == Errors::Success && !whole.giveName(target, true))
        result = Errors::WriteFailed;
    return result;
}

// Fills an event from the clip's format and the metadata of its first stream, then has
// formatEventLine() lay it out. It moves m_record forward, so call it once per event and in list
// order. A clip without a stream gets a fresh, empty metadata store.
bool EDLWriter::buildEvent(const Clip& clip, int32_t number, std::u16string& line)
{
    EdlEvent e;
    e.number = number;
    auto stream = clip.stream(0);
    std::shared_ptr<MetaDataStore> m = stream ? stream->metadata() : MetaDataStore::create();
    e.reel = m->tapeName();

    MediaFormat f = clip.format();
    // Sound in streams of its own (a picture file with its sound files) counts with the picture.
    uint32_t channels = f.audio.codec != 0 ? f.audio.channelCount : 0;
    uint32_t slots = 0;
    for (int slot = 0; slot < 16; ++slot)
        if (clip.soundSlot(slot) >= 0)
            ++slots;
    // Occupied sound slots replace the format's own count when there are more of them. A picture
    // with no sound of its own and two filled slots goes from 0 to 2 channels and becomes "AA/V".
    // The codec is set so that sound without a picture takes the audio branch below.
    if (slots > channels) {
        channels = slots;
        if (f.audio.codec == 0)
            f.audio.codec = audioPcm16;
    }
    if (f.image.codec != 0) {
        // More than four channels have no track name here: with a picture they are written as "V",
        // without one as "NONE".
        e.track = channels == 1 ? u"B" : (channels >= 2 && channels <= 4) ? u"AA/V" : u"V";
    } else if (f.audio.codec != 0) {
        e.track = channels == 1 ? u"A" : (channels >= 2 && channels <= 4) ? u"AA" : u"NONE";
    } else {
        e.track = u"NONE";
    }
    // The track name covers two channels, and the AUD line adds the rest. Four channels with a
    // picture give "AA/V" and "AUD 3 4", which the import adds up again as 2 + 2.
    if (channels == 3)
        e.audio = u"AUD 3";
    if (channels == 4)
        e.audio = u"AUD 3 4";

    const uint32_t duration = uint32_t(f.frameDuration), scale = uint32_t(f.frameDurationScale);
    // The rate is scale over duration: 30000 / 1001 is about 29.97 frames per second. A zero
    // duration is caught before the division and gives rate 0.
    const int rate = duration == 0 ? 0 : QMX::Util::timecodeRateFromFps(double(scale) / double(duration), false);

    const QMX::Util::CTimeCode in = m->startTimeCode();
    const QMX::Util::CTimeCode out = m->endTimeCode();
    e.sourceIn = u16(in.toString(false));
    e.sourceOut = u16(out.toString(false));
    // The first event fixes the rate of the record side, taken from its source-in. Later events
    // find m_record already set and continue from it.
    if (m_record.rate == QMX::Util::kRateUnknown)
        m_record = QMX::Util::CTimeCode(in.rate);
    const QMX::Util::CTimeCode recordIn = m_record;
    const QMX::Util::CTimeCode length(rate, m->clipFrameCount(), rate);
    // The record length comes from the clip's frame count, not from the distance between the
    // source timecodes.
    const QMX::Util::CTimeCode recordOut = recordIn + length;
    // The record position counts frames; each event labels it in its own
    // frame-code mode, the one its FCM line announces.
    const int labelRate = QMX::Util::timecodeRateWithDropFlag(m_record.rate, clip.isDropFrame());
    auto labelled = [labelRate](const QMX::Util::CTimeCode& tc) {
        return labelRate == QMX::Util::kRateUnknown ? tc : QMX::Util::CTimeCode(labelRate, tc, true, false);
    };
    e.recordIn = u16(labelled(recordIn).toString(false));
    e.recordOut = u16(labelled(recordOut).toString(false));
    // The unlabelled position is kept, so the next event starts where this one ends, whatever
    // frame-code mode was used to print it.
    m_record = recordOut;
    e.fileName = fileNameOf(m->clipFileName(), true);
    formatEventLine(e, line);
    return true;
}

void EDLWriter::formatEventLine(const EdlEvent& e, std::u16string& line)
{
    std::u16string reel;
    for (char16_t c : e.reel) {
        // Lower case is raised and characters outside A-Z, 0-9 and underscore are dropped, up to
        // seven kept: "tape-01 b" becomes "TAPE01B".
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_')
            reel += c;
        if (reel.size() == 7)
            break;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%04d", e.number);
    // The 74 spaces make sure that each insert position below exists, since insert() throws when
    // the position lies beyond the end. The fields must go in from left to right: an insert moves
    // what is behind it, so a later one further left would push finished fields out of their
    // columns. The timecode columns are 12 apart, which leaves one blank after "01:00:00:00".
    line.assign(74, u' ');
    // Each field goes in at its column; the spaces it displaces move behind it.
    line.insert(0, u16(number));
    line.insert(5, reel);
    line.insert(14, e.track);
    line.insert(19, u"C");
    line.insert(28, e.sourceIn);
    line.insert(40, e.sourceOut);
    line.insert(52, e.recordIn);
    line.insert(64, e.recordOut);
    line += u"\n";
    if (!e.audio.empty())
        line += e.audio + u"\n";
    if (!e.fileName.empty())
        line += u"* FROM FILE NAME: " + e.fileName + u"\n";
}

// ---- Import -----------------------------------------------------------------------

EdlLine::EdlLine(const std::string& text) : m_metadata(MetaDataStore::create())
{
    static const char kFromClip[] = "FROM CLIP NAME:";
    if ((!text.empty() && text[0] == '*') || text.find("COMMENT:") != std::string::npos) {
        const size_t at = text.find(kFromClip);
        if (at != std::string::npos) {
            // sizeof counts the closing zero of the literal, so one is taken off to land just
            // behind the colon.
            m_clipName = text.substr(at + sizeof kFromClip - 1);
            trim(m_clipName);
        }
    }
    std::string token;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!token.empty())
                m_tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // Text that doesn't end in white space, such as a last line without a newline, still has its
    // final token waiting here.
    if (!token.empty())
        m_tokens.push_back(token);
}

// The first token decides the kind. A line that starts with a number counts as an event just when
// parseEvent() accepts it, and otherwise stays "other". For an event this call also fills the
// metadata that makeClip() needs, so it must come first.
int EdlLine::classify(int rateCode, bool doubleRate)
{
    m_kind = other;
    if (m_tokens.empty())
        return m_kind;
    const std::string& first = m_tokens[0];
    if (isInteger(first)) {
        if (parseEvent(rateCode, doubleRate))
            m_kind = event;
    } else if (first == "TITLE:") {
        m_kind = title;
    } else if (first == "*" || first == "COMMENT:") {
        m_kind = comment;
    } else if (first == "FCM:") {
        m_kind = frameCodeMode;
    } else if (first == "AUD") {
        m_kind = audio;
    }
    return m_kind;
}

bool EdlLine::parseEvent(int rateCode, bool doubleRate)
{
    // number, reel, track, transition [length], source in, source out: a line
    // that ends earlier, or whose timecodes do not read as timecodes, is no event.
    if (m_tokens.size() < 6)
        return false;
    size_t t = 3;
    std::string suffix;
    // A dissolve or wipe has a length token after it, which shifts the timecodes by one. "001 R1 V
    // C in out" reads them at 4 and 5, "001 R1 V D 024 in out" at 5 and 6. The second form needs
    // seven tokens, hence the further size check below.
    if (m_tokens[t] == "D" || m_tokens[t][0] == 'W') {
        suffix = m_tokens[t] == "D" ? "D" : "W";
        t += 2;
    } else {
        t += 1;
    }
    if (t + 1 >= m_tokens.size())
        return false;
    if (rateCode == QMX::Util::kRateUnknown)
        return false;

    int duration = 0, scale = 0;
    QMX::Util::timecodeRateFraction(rateCode, duration, scale);
    QMX::Util::CTimeCode in, out;
    if (!QMX::Util::CTimeCode::fromText(rateCode, m_tokens[t], in) ||
        !QMX::Util::CTimeCode::fromText(rateCode, m_tokens[t + 1], out))
        return false;
    // Equal timecodes pass here; import() leaves out the clip if its duration is zero.
    if (in > out)
        return false;

    // The metadata is written after the last check, so a refused line leaves it untouched. The
    // words "Imported Clip" are a placeholder that import() searches for when a name comment
    // follows.
    auto& m = *m_metadata;
    m.setClipName(u16(m_tokens[0] + " Imported Clip" + suffix));
    m.setTapeName(u16(m_tokens[1]));
    m.setInt64Text(MetaKeys::audioChannelCount, channelsOfTrack(m_tokens[2]));
    m_picture = m_tokens[2] == "V" || m_tokens[2] == "B" || m_tokens[2] == "AA/V" || m_tokens[2] == "A2/V";
    m.setInt64Text(MetaKeys::frameDuration, duration);
    // With doubleRate both the scale and the frame count are doubled, so the length in seconds
    // stays the same. A frame duration of 1001/30000 becomes 1001/60000 and 300 frames become 600,
    // which is 10.01 seconds either way.
    m.setInt64Text(MetaKeys::frameDurationScale, doubleRate ? 2 * int64_t(scale) : scale);
    m.setDropFrame(QMX::Util::timecodeRateIsDropFrame(rateCode));
    m.setStartTimeCode(in);
    const int64_t frames = int64_t(in.durationTo(out, false).toFrames(rateCode, false));
    m.setClipFrameCount(doubleRate ? 2 * frames : frames);
    return true;
}

// The first three letters of the mode decide: "NON-DROP" is not drop-frame, "DROP" is.
bool EdlLine::isDropFrame() const { return hasMode() && m_tokens[1].compare(0, 3, "NON") != 0; }

bool EdlLine::clipNameText(std::u16string& out) const
{
    if (m_clipName.empty())
        return false;
    out = u16(m_clipName);
    return true;
}

void EdlLine::addSoundChannels(uint32_t count)
{
    if (count == 0)
        return;
    m_metadata->setInt64Text(MetaKeys::audioChannelCount,
                             m_metadata->int64Value(MetaKeys::audioChannelCount, 0) + int64_t(count));
}

// Starts from the given format and replaces its sound with what the event names; without channels
// the sound is cleared. Missing codec and sample rate get defaults. The result is null if no clip
// could be made, which the caller has to check.
std::shared_ptr<Clip> EdlLine::makeClip(const MediaFormat& format)
{
    MediaFormat f = format;
    const uint32_t channels = uint32_t(std::max<int64_t>(m_metadata->int64Value(MetaKeys::audioChannelCount, 0), 0));
    if (channels == 0) {
        f.audio.clear();
    } else {
        if (f.audio.codec == 0)
            f.audio.codec = audioPcm16;
        if (f.audio.sampleRate == 0)
            f.audio.sampleRate = 48000;
        f.audio.channelCount = channels;
    }
    if (!m_picture) {
        f.image = ImageFormat();
        // Sound alone has its length in samples.
        if (f.audio.codec != 0 && f.frameDuration > 0 && f.frameDurationScale > 0)
            m_metadata->setInt64Text(MetaKeys::audioSampleCount,
                                     int64_t(__int128(m_metadata->clipFrameCount()) * f.frameDuration *
                                             f.audio.sampleRate / f.frameDurationScale));
    }
    m_metadata->writeMediaFormat(f);
    m_metadata->assignResourceId();
    std::shared_ptr<Clip> clip;
    Clip::createForRecording(m_metadata, clip);
    return clip;
}

std::shared_ptr<EdlParser> EdlParser::create() { return std::make_shared<EdlParser>(); }

// Works in two passes: the file is read into m_lines, then the lines are interpreted in order. An
// event can thus look ahead to its AUD line, and an FCM line changes m_rate for the events after
// it. Unreadable lines are passed over without an error.
Errors::Error EdlParser::import(const std::u16string& path, int rateCode, TimeLine& timeLine)
{
    struct stat st;
    const std::string narrow = u8(path);
    if (narrow.empty() || ::stat(narrow.c_str(), &st) != 0 || !fileExists(path))
        return Errors::InvalidPath;
    std::FILE* file = std::fopen(narrow.c_str(), "r");
    if (!file)
        return Errors::CannotOpenFile;
    m_rate = QMX::Util::timecodeBaseRate(rateCode);
    m_double = m_rate != rateCode;
    char buffer[1023];
    while (std::fgets(buffer, sizeof buffer, file)) {
        EdlLine line(buffer);
        // Blank lines are dropped here, so an AUD line still counts as the next line when blank
        // ones stand between it and its event.
        if (!line.tokens().empty())
            m_lines.push_back(std::move(line));
    }
    std::fclose(file);

    m_dropFrame = false;
    std::shared_ptr<Clip> current;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        EdlLine& line = m_lines[i];
        switch (line.classify(m_rate, m_double)) {
        case EdlLine::comment: {
            std::u16string name;
            // A name belongs to the latest event, so comments ahead of the first one have no clip
            // to name.
            if (!current || !line.clipNameText(name))
                break;
            const size_t dot = name.find_last_of(u'.');
            if (dot != std::u16string::npos)
                name.erase(dot);
            auto stream = current->stream(0);
            if (!stream)
                break;
            std::u16string clipName = stream->metadata()->clipName();
            const size_t at = clipName.find(u"Imported Clip");
            if (at == std::u16string::npos)
                break;
            // 13 is the length of "Imported Clip". "001 Imported Clip" with the name "Big Sky.mov"
            // becomes "001 Big Sky", keeping the event number. After that the placeholder is
            // normally gone, so a second name comment changes nothing.
            clipName.replace(at, 13, name);
            stream->setClipName(clipName);
            break;
        }
        case EdlLine::event: {
            // "AUD 3" or "AUD 3 4" on the next line: the event's third and fourth channels.
            if (i + 1 < m_lines.size() && !m_lines[i + 1].tokens().empty() && m_lines[i + 1].tokens()[0] == "AUD")
                line.addSoundChannels(uint32_t(std::min<size_t>(m_lines[i + 1].tokens().size() - 1, 2)));
            current = line.makeClip(timeLine.format());
            if (!current)
                break;
            if (current->stream(0)->metadata()->durationTimeCode().isZero())
                break;
            current->setDropFrame(QMX::Util::timecodeRateIsDropFrame(m_rate));
            timeLine.addClip(current);
            break;
        }
        case EdlLine::frameCodeMode:
            // "FCM:" without a mode says nothing.
            if (!line.hasMode())
                break;
            // One drop-frame line is enough to set the result for the whole list; a later non-drop
            // line changes the rate but doesn't clear it.
            if (line.isDropFrame())
                m_dropFrame = true;
            m_rate = QMX::Util::timecodeRateWithDropFlag(m_rate, line.isDropFrame());
            break;
        default:
            break;
        }
    }
    return Errors::Success;
}

} // namespace EDL
} // namespace MediaLib
