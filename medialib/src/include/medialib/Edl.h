#pragma once
// Edit decision lists in the CMX 3600 style: a title line, frame-code-mode
// lines, one line per event (number, reel, track, transition, source in and
// out, record in and out) and comment lines. The writer exports a time line's
// clips; the parser turns every event into a clip described only by its
// metadata and appends it to a time line.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"
#include "util/TimeCode.h"

namespace MediaLib {

class Clip;
class MetaDataStore;
class TimeLine;

namespace EDL {

// One exported event.
struct EdlEvent {
    int32_t number = 0;
    std::u16string reel;
    std::u16string track;
    std::u16string audio; // empty, "AUD 3" or "AUD 3 4"
    std::u16string sourceIn, sourceOut, recordIn, recordOut;
    std::u16string fileName;
};

class EDLWriter {
public:
    static std::shared_ptr<EDLWriter> create();
    // 0; 5 when the file cannot be created; 2 when a write fails.
    Errors::Error write(const std::vector<std::shared_ptr<Clip>>& clips, const std::u16string& path, bool dropFrame);
    bool buildEvent(const Clip& clip, int32_t number, std::u16string& line);
    static void formatEventLine(const EdlEvent& event, std::u16string& line);

private:
    QMX::Util::CTimeCode m_record; // the record position; no rate until the first event
};

// One line of a list being read.
class EdlLine {
public:
    enum Kind : int { title = 0, comment = 1, event = 2, audio = 5, frameCodeMode = 6, other = 7 };

    explicit EdlLine(const std::string& text);
    const std::vector<std::string>& tokens() const { return m_tokens; }
    std::shared_ptr<MetaDataStore> metadata() const { return m_metadata; }
    int kind() const { return m_kind; }

    int classify(int rateCode, bool doubleRate);
    // Reads an event line into the metadata; false when the line is no event.
    bool parseEvent(int rateCode, bool doubleRate);
    // The drop-frame mode of a frame-code-mode line; false without a mode.
    bool isDropFrame() const;
    bool hasMode() const { return m_tokens.size() >= 2; }
    bool clipNameText(std::u16string& out) const;
    // A clip of the time line's format shaped by the event's track: picture
    // only where the track has one, the track's sound channels.
    std::shared_ptr<Clip> makeClip(const MediaFormat& format);
    // Channels that an "AUD" line after the event adds (3, or 3 and 4).
    void addSoundChannels(uint32_t count);
    bool hasPicture() const { return m_picture; }

private:
    std::vector<std::string> m_tokens;
    std::shared_ptr<MetaDataStore> m_metadata;
    int m_kind = other;
    std::string m_clipName;
    bool m_picture = true;
};

class EdlParser {
public:
    static std::shared_ptr<EdlParser> create();
    // 0; 4 when the path is not valid or the file does not exist; 5 when it cannot be opened.
    Errors::Error import(const std::u16string& path, int rateCode, TimeLine& timeLine);
    bool dropFrameResult() const { return m_dropFrame; }

private:
    std::vector<EdlLine> m_lines;
    int m_rate = 0;
    bool m_double = false;
    bool m_dropFrame = false;
};

// Audio channels of a track token ("A" 1, "AA/V" 2, ...; any other 0).
uint32_t channelsOfTrack(const std::string& track);

} // namespace EDL
} // namespace MediaLib
