// The time line: clips of one format in play order, each clip's start on the
// common frame axis, and a current clip that callers step through.
#include "medialib/TimeLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "medialib/Clip.h"
#include "medialib/Edl.h"
#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

// Holds the clips with two values derived from them: m_starts, parallel to m_clips, and m_total.
// Code that changes the list must call recompute() before it releases the lock, or clipAt() and
// clipStart() would work with old positions. compatible() guards the ways in, so the list holds no
// null pointers.
class TimeLineImp final : public TimeLine {
public:
    explicit TimeLineImp(const MediaFormat& format) : m_format(format) {}

    // The old list is cleared before the parser looks at the path, so a failed import leaves the
    // time line empty. The parser adds its clips through addClip() on this object while the lock
    // is held. A format with zero frame duration gives rate 0.
    Errors::Error importEdl(const std::u16string& path, bool dropFrame, uint8_t& flag) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_clips.clear();
        recompute();
        int rate = 0;
        const uint32_t duration = uint32_t(m_format.frameDuration), scale = uint32_t(m_format.frameDurationScale);
        if (duration != 0) rate = QMX::Util::timecodeRateFromFps(double(scale) / double(duration), dropFrame);
        auto parser = EDL::EdlParser::create();
        const Errors::Error result = parser->import(path, rate, *this);
        flag = parser->dropFrameResult() ? 1 : 0;
        recompute();
        return result;
    }

    // Reads one path per line, trimmed, and skips blank lines and those starting with '#'. An
    // entry that can't be opened or doesn't fit the format is left out and the result is still
    // Success, so compare the clip count if that matters.
    Errors::Error loadClipList(const std::u16string& path) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_clips.clear();
        recompute();
        if (path.empty() || !fileExists(path)) return Errors::InvalidPath;
        std::FILE* file = std::fopen(u8(path).c_str(), "r");
        if (!file) return Errors::CannotOpenFile;
        char line[1024];
        while (std::fgets(line, sizeof line, file)) {
            std::string text(line);
            auto space = [](unsigned char c) { return std::isspace(c) != 0; };
            while (!text.empty() && space(text.back())) text.pop_back();
            size_t first = 0;
            while (first < text.size() && space(text[first])) ++first;
            text.erase(0, first);
            if (text.empty() || text[0] == '#') continue;
            Clip::Ptr clip;
            if (Clip::create(u16(text), MetaDataStore::create(), clip) == Errors::Success) addClip(clip);
        }
        std::fclose(file);
        recompute();
        return Errors::Success;
    }

    // Refuses null as well as a clip of another format. The same clip may be added twice; searches
    // by pointer then find the first place.
    Errors::Error addClip(const ClipPtr& clip) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!compatible(clip)) return Errors::FormatMismatch;
        m_clips.push_back(clip);
        recompute();
        return Errors::Success;
    }

    Errors::Error removeClip(const ClipPtr& clip) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto it = std::find(m_clips.begin(), m_clips.end(), clip);
        if (it == m_clips.end()) return Errors::Refused;
        const unsigned position = unsigned(it - m_clips.begin());
        m_clips.erase(it);
        // Keeps the same clip current when an earlier one goes: with A, B, C and C current,
        // removing A moves the index from 2 to 1. Removing the current clip selects the one before
        // it, or at index 0 the one that moves up into its place.
        if (m_current >= position && m_current > 0) setCurrentIndex(m_current - 1);
        recompute();
        return Errors::Success;
    }

    Errors::Error insertClip(const ClipPtr& after, const ClipPtr& clip) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!compatible(clip)) return Errors::FormatMismatch;
        // A null "after" means the front of the list. Clips already there move up by one, so the
        // index follows; in an empty list there is none to follow.
        if (!after) {
            const bool wasEmpty = m_clips.empty();
            m_clips.insert(m_clips.begin(), clip);
            if (!wasEmpty) setCurrentIndex(m_current + 1);
        } else {
            auto it = std::find(m_clips.begin(), m_clips.end(), after);
            if (it == m_clips.end()) return Errors::Refused;
            const unsigned position = unsigned(it - m_clips.begin()) + 1;
            m_clips.insert(m_clips.begin() + position, clip);
            // Adjusts the index when the new clip lands at or before the current one. With A, B, C
            // and C current, inserting after A gives position 1 and moves the index from 2 to 3.
            // The insert must come first, because setCurrentIndex() checks against the new size.
            if (position <= m_current) setCurrentIndex(m_current + 1);
        }
        recompute();
        return Errors::Success;
    }

    // Replaces the list but keeps the current clip selected if it is still there, otherwise the
    // first becomes current. Clips that don't fit are left out without an error.
    Errors::Error setClips(const std::vector<ClipPtr>& clips) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        ClipPtr current;
        // Fetched before the clear, while the index still refers to the old list.
        currentClip(current);
        m_clips.clear();
        for (const auto& c : clips)
            if (compatible(c)) m_clips.push_back(c);
        if (!current || !selectClip(current)) first();
        recompute();
        return Errors::Success;
    }

    void startClips() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        for (auto& c : m_clips) c->openAsync();
    }

    // A nonzero option asks for drop-frame, but the writer follows the mode of the clips
    // themselves and uses the option just for an empty list.
    Errors::Error exportEdl(const std::u16string& path, int option) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return EDL::EDLWriter::create()->write(m_clips, path, option != 0);
    }

    void clips(std::vector<ClipPtr>& out) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        out = m_clips;
    }

    unsigned clipCount() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return unsigned(m_clips.size());
    }

    bool isEmpty() const override { return clipCount() == 0; }

    void currentClip(ClipPtr& out) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // Clearing the list doesn't reset m_current, so the range test is what gives null here
        // instead of a read past the end.
        out = m_current < m_clips.size() ? m_clips[m_current] : nullptr;
    }

    bool selectClip(const ClipPtr& clip) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!clip) return false;
        auto it = std::find(m_clips.begin(), m_clips.end(), clip);
        return it != m_clips.end() && setCurrentIndex(unsigned(it - m_clips.begin()));
    }

    // An index out of range is refused and the selection stays as it was. The stepping methods
    // pass this result on as their own.
    bool setCurrentIndex(unsigned index) override
    {
        if (index >= m_clips.size()) return false;
        m_current = index;
        return true;
    }

    // With wrap, the step from the last clip goes to the first. A list of one clip then selects
    // the same clip again and returns true.
    bool next(bool wrap) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty()) return false;
        if (m_current + 1 < m_clips.size()) return setCurrentIndex(m_current + 1);
        return wrap && setCurrentIndex(0);
    }

    bool previous(bool wrap) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty()) return false;
        if (m_current > 0) return setCurrentIndex(m_current - 1);
        return wrap && setCurrentIndex(unsigned(m_clips.size()) - 1);
    }

    bool first() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return !m_clips.empty() && setCurrentIndex(0);
    }

    // Compares the clip before the current one with the main stream of the given clip, not by
    // pointer. With wrap and a single clip, the one "before" is the current clip itself.
    bool previousIsSameClip(const ClipPtr& clip, bool wrap) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty() || !clip) return false;
        size_t before;
        if (m_current > 0)
            before = m_current - 1;
        else if (wrap)
            before = m_clips.size() - 1;
        else
            return false;
        auto main = clip->mainStream();
        return main && m_clips[before]->isSameClipAs(*main);
    }

    const MediaFormat& format() const override { return m_format; }
    int64_t duration() const override { return m_total; }

    bool clipAt(int64_t position, ClipPtr& clip, int64_t& start) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty() || position < 0 || position >= m_total) return false;
        // Finds the first start beyond the position and steps back one. With starts 0, 100, 250,
        // position 100 finds 250 and yields index 1. The first start is 0 and the position isn't
        // negative, so the step back can't go below the list. Where an empty clip shares its start
        // with the next, the later one is chosen.
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), position);
        const size_t index = size_t(it - m_starts.begin()) - 1;
        clip = m_clips[index];
        start = m_starts[index];
        return true;
    }

    bool clipStart(const ClipPtr& clip, int64_t& start) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        auto it = std::find(m_clips.begin(), m_clips.end(), clip);
        if (it == m_clips.end()) return false;
        start = m_starts[size_t(it - m_clips.begin())];
        return true;
    }

    double progressAt(const MediaTime& time) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty() || m_total == 0 || m_format.frameDuration <= 0 || time.scale <= 0) return 0.0;
        int64_t frames;
        if (time.scale == m_format.frameDurationScale)
            frames = time.value / m_format.frameDuration;
        else
            frames = (time.value * m_format.frameDurationScale) / (m_format.frameDuration * time.scale);
        const int64_t f = wrapPosition(frames);
        // The first frame is exactly 0.0 and the last exactly 1.0; between them the frame counts
        // as played, so frame 49 of 100 gives 0.5. A list of one frame gives 0.0, as this test
        // comes first.
        if (f == 0) return 0.0;
        if (f == m_total - 1) return 1.0;
        return double(f + 1) / double(m_total);
    }

    int64_t positionAt(double fraction) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_clips.empty()) return 0;
        fraction = std::min(1.0, std::max(0.0, fraction));
        // Scales to the last frame, not to the length, so 1.0 stays inside the list. With 100
        // frames, 0.5 gives 49.5, cut to 49.
        return int64_t(double(m_total - 1) * fraction);
    }

    int64_t wrapPosition(int64_t position) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        // A list of empty clips has no length to wrap in.
        if (m_clips.empty() || m_total <= 0) return 0;
        // The remainder keeps the sign of the dividend in C++, so a negative one is moved up: with
        // 100 frames, -1 becomes 99, and -100 becomes 0.
        position %= m_total;
        return position < 0 ? position + m_total : position;
    }

private:
    // A clip with a picture is judged by the picture format, even if it also has sound. Sound
    // alone just needs the time line's frame duration, since its length is counted in frames too.
    // A clip with neither is refused.
    bool compatible(const ClipPtr& clip) const
    {
        if (!clip) return false;
        const MediaFormat f = clip->format();
        if (f.image.codec != 0) return m_format.matches(f, 0);
        if (f.audio.codec != 0)
            return MediaTime(f.frameDuration, f.frameDurationScale) ==
                   MediaTime(m_format.frameDuration, m_format.frameDurationScale);
        return false;
    }

    // Running sum of the frame counts: lengths 100, 150 and 50 give starts 0, 100, 250 and a total
    // of 300. The counts are read at this moment, so a clip whose length changes later needs
    // another call.
    void recompute()
    {
        m_total = 0;
        m_starts.clear();
        m_starts.reserve(m_clips.size());
        for (const auto& c : m_clips) {
            m_starts.push_back(m_total);
            m_total += c->frameCount();
        }
    }

    std::vector<ClipPtr> m_clips;
    unsigned m_current = 0;
    MediaFormat m_format;
    int64_t m_total = 0;
    std::vector<int64_t> m_starts;
    // Recursive because locked methods call one another, as setClips() does with selectClip(), and
    // the import calls back into addClip(). Mutable so that the const queries can lock it.
    mutable std::recursive_mutex m_lock;
};

} // namespace

std::shared_ptr<TimeLine> TimeLine::create(const MediaFormat& format)
{
    return std::make_shared<TimeLineImp>(format);
}

} // namespace MediaLib
