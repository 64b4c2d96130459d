// The clip: its streams, the slot tables that say which stream supplies the
// picture, the right eye and each sound channel, reads dispatched through
// them, and opening on a thread of its own.
#include "medialib/Clip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace {

constexpr int kSlotCount = 18; // two picture slots, then sixteen sound slots
constexpr int kFirstSoundSlot = 2;

std::u16string lower(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

class ClipImp final : public Clip {
public:
    ClipImp() { clearSlots(); }

    ~ClipImp() override
    {
        // A background open refers to this clip: let it finish first.
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::recursive_mutex> w(m_workerMutex);
            threads.swap(m_finished);
            if (m_worker.joinable()) threads.push_back(std::move(m_worker));
        }
        for (auto& t : threads) t.join();
    }

    Errors::Error clone(Ptr& out) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        if (m_streams.empty()) return Errors::Refused;
        auto copy = std::make_shared<ClipImp>();
        for (const auto& s : m_streams) {
            auto store = MetaDataStore::create();
            store->assign(*s->metadata());
            int index = -1;
            copy->addStream(store, index);
        }
        out = copy;
        return Errors::Success;
    }

    Errors::Error addStream(const std::shared_ptr<MetaDataStore>& metadata, int& index) override
    {
        return addStream(std::u16string(), metadata, index);
    }

    Errors::Error addStream(const char* path, const std::shared_ptr<MetaDataStore>& metadata, int& index) override
    {
        return addStream(path ? u16(path) : std::u16string(), metadata, index);
    }

    Errors::Error addStream(const std::u16string& path, const std::shared_ptr<MetaDataStore>& metadata,
                            int& index) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        auto stream = MediaStream::create();
        auto store = stream->metadata();
        if (metadata && metadata != store) store->assign(*metadata);
        if (path.empty()) {
            stream->refreshFormat();
        } else {
            const Errors::Error named = store->setFilePath(path);
            if (named != Errors::Success) return named;
            stream->refresh(true);
            if (stream->status() != 0) return Errors::Error(stream->status());
        }
        const uint32_t role = store->streamRole();
        if (role == roleRightEye && !m_streams.empty()) {
            MediaFormat f = stream->format();
            if (f.image.fieldOrder == 0) {
                f.image.fieldOrder = format().image.fieldOrder;
                stream->setFormat(f);
            }
        }
        Errors::Error status = Errors::Error(stream->status());
        if (status == Errors::Success && store->hasCodec() && role != roleSound && !compatible(*stream))
            return Errors::FormatMismatch;

        index = -1;
        if (role == roleRightEye || role == roleSound) {
            int mains, rightEye, sound;
            roleCounts(mains, rightEye, sound);
            index = role == roleRightEye ? rightEye : sound;
        }
        if (index >= 0) {
            m_streams[size_t(index)] = stream;
        } else {
            m_streams.push_back(stream);
            index = int(m_streams.size()) - 1;
        }
        m_count = int(m_streams.size());
        if (store->hasCodec()) rebuildSelection();
        return Errors::Error(stream->status());
    }

    int mainStreamIndex() const override
    {
        if (m_slots[0].first >= 0) return m_slots[0].first;
        if (m_slots[kFirstSoundSlot].first >= 0) return m_slots[kFirstSoundSlot].first;
        return m_count > 0 ? 0 : -1;
    }

    int pictureSlot(int slot, int* channel) const override
    {
        if (slot < 0 || slot > 1) return -1;
        if (channel) *channel = m_slots[size_t(slot)].second;
        return m_slots[size_t(slot)].first;
    }

    int soundSlot(int slot, int* channel) const override
    {
        if (slot < 0 || slot > 15) return -1;
        if (channel) *channel = m_slots[size_t(kFirstSoundSlot + slot)].second;
        return m_slots[size_t(kFirstSoundSlot + slot)].first;
    }

    int streamCount(int kind) const override
    {
        if (kind == kindAll) return m_count;
        if (kind != kindPicture && kind != kindSound) return 0;
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        int n = 0;
        for (const auto& s : m_streams) {
            const MediaFormat f = s->format();
            if (kind == kindPicture ? f.image.codec != 0 : f.audio.codec != 0) ++n;
        }
        return n;
    }

    StreamPtr stream(int index) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        if (index == -1) index = 0;
        return index >= 0 && size_t(index) < m_streams.size() ? m_streams[size_t(index)] : nullptr;
    }

    StreamPtr mainStream() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        const int main = mainStreamIndex();
        return main < 0 ? nullptr : stream(main);
    }

    bool nextSelectedStream(int after, int& index) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        const int main = mainStreamIndex();
        if (after == -1) {
            index = main;
            return main >= 0;
        }
        const int above = after == main ? -1 : after;
        int best = -1;
        for (int slot = 1; slot < kSlotCount; ++slot) {
            const int s = m_slots[size_t(slot)].first;
            if (s > above && s != main && (best < 0 || s < best)) best = s;
        }
        if (best < 0) return false;
        index = best;
        return true;
    }

    void swapEyes() override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        const int left = m_slots[0].first, right = m_slots[1].first;
        if (left < 0 || right < 0) return;
        auto& l = m_streams[size_t(left)];
        l->metadata()->setStreamRole(l->format().image.codec != 0 ? roleRightEye : roleSound);
        m_streams[size_t(right)]->metadata()->setStreamRole(roleMain);
        rebuildSelection();
    }

    bool isValidStreamIndex(int index) const override { return index >= 0 && index < m_count; }

    void roleCounts(int& mainCount, int& rightEyeIndex, int& soundIndex) const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        mainCount = 0;
        rightEyeIndex = soundIndex = -1;
        for (size_t i = 0; i < m_streams.size(); ++i) {
            switch (m_streams[i]->metadata()->streamRole()) {
            case roleMain: ++mainCount; break;
            case roleRightEye: rightEyeIndex = int(i); break;
            case roleSound: soundIndex = int(i); break;
            default: break;
            }
        }
    }

    void setDropFrame(bool dropFrame) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        for (auto& s : m_streams) s->setDropFrame(dropFrame);
    }

    bool isDropFrame() const override
    {
        auto main = mainStream();
        return main && main->isDropFrame();
    }

    void open() override
    {
        {
            std::lock_guard<std::recursive_mutex> w(m_workerMutex);
            if (m_opening && m_worker.joinable()) {
                joinOpenLocked();
                return;
            }
        }
        // Opened here without the worker lock: one lock order, streams first.
        openStreams();
    }

    void openAsync() override
    {
        {
            std::lock_guard<std::recursive_mutex> w(m_workerMutex);
            if (m_opening) return;
        }
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        std::lock_guard<std::recursive_mutex> w(m_workerMutex);
        if (allOpen() || m_opening) return;
        m_opening = true;
        // An earlier thread has done its work; it is joined with the clip.
        if (m_worker.joinable()) m_finished.push_back(std::move(m_worker));
        m_worker = std::thread([this] {
            openStreams();
            m_opening = false;
        });
    }

    void close(bool dropParsers) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        std::lock_guard<std::recursive_mutex> w(m_workerMutex);
        m_opening = false;
        for (auto& s : m_streams) s->close(dropParsers);
    }

    // Removes what the clip owns: its file, or the frame files of a sequence
    // and then its folder when nothing else is left in it. A folder is never
    // removed with files the clip does not own.
    void deleteFiles() override
    {
        close(true);
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        namespace fs = std::filesystem;
        for (const auto& s : m_streams) {
            const auto store = s->metadata();
            // Without a clip name the "clip file" would be the capture folder itself.
            if (store->clipName().empty()) continue;
            const std::u16string name = store->clipFileName();
            if (name.empty()) continue;
            std::error_code ec;
            if (!store->isImageSequence()) {
                if (fs::is_regular_file(u8(name), ec) && !fs::remove(u8(name), ec)) return;
                continue;
            }
            const fs::path folder(u8(name));
            if (!fs::is_directory(folder, ec)) continue;
            const std::string prefix = u8(store->sequencePrefix());
            const std::string extension = "." + u8(store->containerExtension());
            const size_t digits = size_t(store->sequenceDigits());
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string file = it->path().filename().string();
                const bool owned = it->is_regular_file(ec) && file.size() == prefix.size() + digits + extension.size() &&
                                   file.compare(0, prefix.size(), prefix) == 0 &&
                                   file.compare(file.size() - extension.size(), extension.size(), extension) == 0 &&
                                   std::all_of(file.begin() + long(prefix.size()),
                                               file.end() - long(extension.size()),
                                               [](char c) { return c >= '0' && c <= '9'; });
                if (owned && !fs::remove(it->path(), ec)) return;
            }
            // The sound recorded with the frames goes with them.
            const std::string sound = u8(MetaDataStore::soundFileBeside(name, s->format().image.codec, true));
            if (fs::is_regular_file(sound, ec) && !fs::remove(sound, ec))
                return;
            if (fs::is_empty(folder, ec)) fs::remove(folder, ec);
        }
    }

    void readPictures(int64_t frame, Reads& out, int option) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        out.clear();
        for (int slot = 0; slot < 2; ++slot) {
            const int index = m_slots[size_t(slot)].first;
            if (index < 0 || out.count(index)) continue;
            auto& s = m_streams[size_t(index)];
            const MediaFormat f = s->format();
            if (f.image.codec == 0) continue;
            ReadResult& r = out[index];
            if (s->sourceExists())
                s->readVideo(MediaTime(frame * f.frameDuration, f.frameDurationScale), r, option);
            else
                r.status = Errors::InvalidPath;
        }
    }

    void readSound(const MediaTime& start, Reads& out) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        out.clear();
        for (int slot = kFirstSoundSlot; slot < kSlotCount; ++slot) {
            const int index = m_slots[size_t(slot)].first;
            if (index < 0 || out.count(index)) continue;
            auto& s = m_streams[size_t(index)];
            if (s->format().audio.codec == 0) continue;
            ReadResult& r = out[index];
            if (s->sourceExists())
                s->readAudio(start, r);
            else
                r.status = Errors::InvalidPath;
        }
    }

    bool anySourceExists() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        return std::any_of(m_streams.begin(), m_streams.end(), [](const StreamPtr& s) { return s->sourceExists(); });
    }

    bool isSameClipAs(const MediaStream& other) const override
    {
        auto main = mainStream();
        return main && main->isSameClip(other);
    }

    MediaTime duration() const override
    {
        auto s = timingStream();
        return s ? s->metadata()->duration() : MediaTime(0, defaultTimeScale);
    }

    int64_t frameCount() const override
    {
        auto s = timingStream();
        return s ? s->metadata()->frameCount() : 0;
    }

    void setClipPath(const std::u16string& path) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        for (auto& s : m_streams) s->setClipPath(path);
    }

    QMX::Util::CTimeCode startTimeCode() const override
    {
        auto main = mainStream();
        return main ? main->metadata()->startTimeCode() : QMX::Util::CTimeCode();
    }

    QMX::Util::CTimeCode durationTimeCode() const override
    {
        auto main = mainStream();
        if (!main) return QMX::Util::CTimeCode();
        const int rate = main->metadata()->timecodeRate();
        return QMX::Util::CTimeCode(rate, frameCount(), rate);
    }

    QMX::Util::CTimeCode endTimeCode() const override { return startTimeCode() + durationTimeCode(); }

    uint32_t readAheadFrames(bool full) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        const MediaFormat f = format();
        if (f.image.codec == 0) return full ? 30 : 15;
        int64_t n = f.frameDuration > 0 ? (f.frameDurationScale + f.frameDuration) / f.frameDuration : 30;
        for (int index = -1; nextSelectedStream(index, index);) {
            auto s = m_streams[size_t(index)];
            if (s->format().image.codec != imageH264) continue;
            ReadResult r;
            s->readVideo(MediaTime(0, 1), r, 0);
            n = std::max<int64_t>(n, r.heldBackFrames);
        }
        n = std::min<int64_t>(n, 30);
        const uint64_t frameBytes = 6ull * f.image.width * f.image.height;
        if (frameBytes > 0 && frameBytes * uint64_t(n) > 0x60000000ull) n = int64_t(0x60000000ull / frameBytes);
        int64_t half = (n + 1) / 2;
        const int64_t count = frameCount();
        if (count < n) n = half = std::max<int64_t>(count, 0);
        return uint32_t(full ? n : half);
    }

    void setStartTimeCode(const QMX::Util::CTimeCode& timeCode) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        for (auto& s : m_streams) s->metadata()->setStartTimeCode(timeCode);
    }

    bool isSameFileAs(const Clip& other) const override
    {
        auto a = mainStream(), b = other.mainStream();
        return a && b && lower(a->metadata()->clipFileName()) == lower(b->metadata()->clipFileName());
    }

    MediaFormat format() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        if (m_streams.empty()) return MediaFormat();
        MediaFormat f;
        if (m_slots[0].first >= 0) f = m_streams[size_t(m_slots[0].first)]->format();
        if (f.image.codec == 0 && m_slots[1].first >= 0) {
            const MediaFormat r = m_streams[size_t(m_slots[1].first)]->format();
            f.container = r.container;
            f.frameDuration = r.frameDuration;
            f.frameDurationScale = r.frameDurationScale;
            f.videoFlags = r.videoFlags;
            f.stereoMode = r.stereoMode;
            f.image = r.image;
        }
        if (f.image.codec == 0 && f.audio.codec == 0) {
            auto main = mainStream();
            if (main) f = main->format();
        }
        return f;
    }

    MediaFormat streamFormat(int index) const override
    {
        auto s = isValidStreamIndex(index) ? stream(index) : mainStream();
        return s ? s->format() : MediaFormat();
    }

    bool isOpening() const override
    {
        std::lock_guard<std::recursive_mutex> w(m_workerMutex);
        return m_opening;
    }

    bool isOpen() const override
    {
        if (m_opening) return false;
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        return allOpen();
    }

    void joinOpen()
    {
        std::lock_guard<std::recursive_mutex> w(m_workerMutex);
        joinOpenLocked();
    }

    // Adds the main stream's companion files once; the number added.
    int addCompanions()
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        if (m_companionsAdded) return 0;
        m_companionsAdded = true;
        auto main = mainStream();
        if (!main || !main->parser()) return 0;
        std::vector<std::u16string> paths;
        main->parser()->companionFiles(paths);
        int added = 0;
        const auto mainStore = main->metadata();
        for (const auto& path : paths) {
            auto store = MetaDataStore::create();
            store->setDropFrame(mainStore->isDropFrame());
            store->set(MetaKeys::frameDuration, mainStore->value(MetaKeys::frameDuration));
            store->set(MetaKeys::frameDurationScale, mainStore->value(MetaKeys::frameDurationScale));
            store->setStreamRole(roleMain);
            store->set(MetaKeys::resourceId,
                       u16(std::to_string(m_streams.size())) + u"CI" + mainStore->resourceId());
            int index = -1;
            if (addStream(path, store, index) == Errors::Success) ++added;
        }
        return added;
    }

private:
    void clearSlots() { m_slots.fill({-1, 0}); }

    void joinOpenLocked()
    {
        if (m_worker.joinable()) m_worker.join();
        m_opening = false;
    }

    bool allOpen() const
    {
        return std::all_of(m_streams.begin(), m_streams.end(), [](const StreamPtr& s) { return s->isOpen(); });
    }

    void openStreams()
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        if (!m_companionsAdded) {
            if (auto main = mainStream()) main->open();
            addCompanions();
        }
        for (auto& s : m_streams) s->open();
        rebuildSelection();
    }

    StreamPtr timingStream() const
    {
        std::lock_guard<std::recursive_mutex> lock(m_streamsMutex);
        for (int slot = 0; slot < 2; ++slot)
            if (m_slots[size_t(slot)].first >= 0) return m_streams[size_t(m_slots[size_t(slot)].first)];
        return mainStream();
    }

    bool compatible(MediaStream& s)
    {
        if (m_streams.empty()) return true;
        MediaFormat sf = s.format();
        const MediaFormat cf = format();
        if (sf.image.codec == 0) return sf.audio.codec != 0 && sf.audio.sampleRate == 48000;
        if (cf.image.codec == 0) return cf.sameFrameRate(sf);
        const bool borrowTiming = s.metadata()->isImageSequence() && sf.frameDuration == 0;
        if (borrowTiming) {
            sf.frameDuration = cf.frameDuration;
            sf.frameDurationScale = cf.frameDurationScale;
        }
        if (!cf.matches(sf, matchSameCodec)) return false;
        if (borrowTiming) s.setFormat(sf);
        return true;
    }

    void rebuildSelection()
    {
        clearSlots();
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), nullptr), m_streams.end());
        m_count = int(m_streams.size());
        int mains, rightEye, sound;
        roleCounts(mains, rightEye, sound);
        for (size_t i = 0; i < m_streams.size(); ++i) {
            const MediaFormat f = m_streams[i]->format();
            const uint32_t role = m_streams[i]->metadata()->streamRole();
            if (f.image.codec == 0) continue;
            if (role == roleMain && m_slots[0].first < 0) m_slots[0] = {int(i), 0};
            if (role == roleRightEye && m_slots[1].first < 0) m_slots[1] = {int(i), 0};
        }
        for (size_t i = 0; i < m_streams.size(); ++i) {
            const MediaFormat f = m_streams[i]->format();
            if (f.audio.codec == 0) continue;
            const uint32_t role = m_streams[i]->metadata()->streamRole();
            const int picture = m_slots[0].first;
            const bool feeds =
                role == roleSound ||
                (role == roleMain && sound < 0 &&
                 (picture < 0 || picture == int(i) || m_streams[size_t(picture)]->format().audio.codec == 0));
            if (!feeds) continue;
            auto parser = m_streams[i]->parser();
            const uint16_t mask = parser ? parser->audioChannelMask()
                                         : uint16_t(f.audio.channelCount >= 16 ? 0xFFFF
                                                                               : (1u << f.audio.channelCount) - 1);
            int k = 0;
            for (int bit = 0; bit < 16; ++bit)
                if (mask & (1u << bit)) m_slots[size_t(kFirstSoundSlot + bit)] = {int(i), k++};
        }
        if (m_slots[0].first < 0) {
            int first = 0;
            for (size_t i = 0; i < m_streams.size(); ++i)
                if (m_streams[i]->metadata()->streamRole() == roleMain) {
                    first = int(i);
                    break;
                }
            if (!m_streams.empty()) m_slots[0] = {first, 0};
        }
        const int main = mainStreamIndex();
        if (main < 0) return;
        const std::u16string mainId = m_streams[size_t(main)]->metadata()->resourceId();
        for (size_t i = 0; i < m_streams.size(); ++i)
            m_streams[i]->metadata()->set(MetaKeys::parentResourceId, int(i) == main ? std::u16string() : mainId);
    }

    mutable std::recursive_mutex m_streamsMutex;
    std::vector<StreamPtr> m_streams;
    std::atomic<int> m_count{0};
    std::atomic<bool> m_opening{false};
    mutable std::recursive_mutex m_workerMutex;
    std::thread m_worker;
    std::vector<std::thread> m_finished;
    bool m_companionsAdded = false;
    std::array<std::pair<int, int>, kSlotCount> m_slots;
};

} // namespace

Errors::Error Clip::create(const std::u16string& path, const std::shared_ptr<MetaDataStore>& metadata, Ptr& out)
{
    auto clip = std::make_shared<ClipImp>();
    int index = -1;
    const Errors::Error status = clip->addStream(path, metadata, index);
    if (status != Errors::Success) return status;
    clip->addCompanions();
    out = clip;
    return Errors::Success;
}

Errors::Error Clip::createForRecording(const std::shared_ptr<MetaDataStore>& metadata, Ptr& out)
{
    auto clip = std::make_shared<ClipImp>();
    int index = -1;
    const Errors::Error status = clip->addStream(metadata, index);
    if (status != Errors::Success) return status;
    MediaFormat f;
    if (metadata) metadata->readMediaFormat(f);
    if (f.stereoMode != 0) {
        auto right = MetaDataStore::create();
        right->assign(*metadata);
        right->setClipName(metadata->clipName() + u"_right");
        right->setStreamRole(roleRightEye);
        clip->addStream(right, index);
    }
    out = clip;
    return Errors::Success;
}

} // namespace MediaLib
