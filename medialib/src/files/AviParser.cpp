// The AVI scanner: stream headers, formats and the frame index (OpenDML
// standard indexes, else "idx1"), each size checked against its chunk.
#include "AviParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "DirectIo.h"
#include "RiffChunks.h"
#include "medialib/MetaData.h"

namespace MediaLib {

using namespace Riff;

namespace {

// Limits against absurd sizes in damaged files: a header list or an index
// chunk larger than these is not read.
constexpr int64_t kMaxHeaderList = 64 << 20;
constexpr uint32_t kMaxIndexChunk = 16 << 20;
constexpr int64_t kMaxLegacyIndex = 512 << 20;
constexpr uint32_t kMaxStreams = 100;

void standardError(const char* line) { std::fputs(line, stderr); }
std::atomic<AVIParser::LogSink> logSink{&standardError};

} // namespace

void AVIParser::setLogSink(LogSink sink) { logSink.store(sink ? sink : &standardError); }

uint32_t AVIParser::StreamRecord::u32(int offset) const { return readLE32(header + offset); }
bool AVIParser::StreamRecord::isVideo() const { return idAt(header + 8) == id("vids"); }
bool AVIParser::StreamRecord::isAudio() const { return idAt(header + 8) == id("auds"); }

uint64_t AVIParser::StreamRecord::unitCount() const
{
    if (entries.empty())
        return length();
    return unitsBefore.size() == entries.size() + 1 ? unitsBefore.back() : entries.size();
}

AVIParser::AVIParser(const std::u16string& path) : m_path(path) {}

bool AVIParser::readAt(int64_t offset, void* data, size_t size) const
{
    if (offset < 0 || offset > m_fileSize || int64_t(size) > m_fileSize - offset)
        return false;
    size_t got = 0;
    return DirectIo::readAll(m_fd, data, size, offset, got) && got == size;
}

bool AVIParser::parse()
{
    m_streams.clear();
    m_indexBytesRead = 0;
    m_video = m_audio = -1;
    m_legacy = false;
    m_fd = ::open(u8(m_path).c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
    m_fileSize = ok ? int64_t(st.st_size) : 0;

    uint8_t head[24];
    ok = ok && readAt(0, head, sizeof head) && idAt(head) == id("RIFF") && idAt(head + 8) == id("AVI ") &&
         idAt(head + 12) == id("LIST") && idAt(head + 20) == id("hdrl");
    const int64_t listSize = ok ? int64_t(readLE32(head + 16)) : 0;
    const int64_t listEnd = listSize + 20;
    ok = ok && listEnd <= m_fileSize && listEnd >= 24 + 64 && listSize <= kMaxHeaderList;
    std::vector<uint8_t> list;
    if (ok) {
        list.resize(size_t(listEnd));
        ok = readAt(0, list.data(), list.size());
    }
    if (ok) {
        std::memcpy(m_mainHeader, list.data() + 24, 64);
        // Every stream list is read: dwStreams is not always kept up to date
        // by writers (0, or fewer than the lists that follow).
        int64_t pos = 24;
        while (pos + 8 <= listEnd && m_streams.size() < kMaxStreams) {
            const uint32_t size = readLE32(list.data() + pos + 4);
            const int64_t end = pos + 8 + int64_t(size);
            if (end > listEnd)
                break; // a chunk larger than its list: the rest is damaged
            if (idAt(list.data() + pos) == id("LIST") && size >= 4 && idAt(list.data() + pos + 8) == id("strl")) {
                const int index = int(m_streams.size());
                m_streams.emplace_back();
                int64_t sub = pos + 12;
                while (sub + 8 <= end) {
                    const uint8_t* c = list.data() + sub;
                    const uint32_t subSize = readLE32(c + 4);
                    if (sub + 8 + int64_t(subSize) > end)
                        break;
                    StreamRecord& record = m_streams.back();
                    if (idAt(c) == id("strh")) {
                        std::memcpy(record.header, c, size_t(std::min<uint32_t>(64, 8 + subSize)));
                        if (record.isVideo())
                            m_video = index;
                        if (record.isAudio())
                            m_audio = index;
                    } else if (idAt(c) == id("strf")) {
                        record.format.assign(c + 8, c + 8 + subSize);
                    } else if (idAt(c) == id("indx")) {
                        readSuperIndex(index, c + 8, subSize);
                    }
                    sub += 8 + int64_t(subSize) + (subSize & 1);
                }
            }
            pos = end + (size & 1);
        }
    }
    if (ok) {
        bool any = false;
        for (const auto& s : m_streams)
            any = any || !s.entries.empty();
        if (!any)
            readLegacyIndex();
        finishAudio();
        for (auto& s : m_streams)
            for (const Entry& e : s.entries)
                s.largestEntry = std::max(s.largestEntry, e.sizeWord & 0x7FFFFFFFu);
    }
    ::close(m_fd);
    m_fd = -1;
    return ok;
}

void AVIParser::readSuperIndex(int stream, const uint8_t* chunk, uint32_t size)
{
    // Header: wLongsPerEntry, bIndexSubType, bIndexType, nEntriesInUse, dwChunkId, 3 reserved words.
    if (size < 24)
        return;
    // Only an index of indexes with four words an entry is read as one; an
    // 'indx' of another kind leaves the stream to the legacy index.
    if (readLE16(chunk) != 4 || chunk[2] != 0 || chunk[3] != 0) {
        logSink.load()("AVIParser: a stream's super index is of a kind not read; it is passed over.\n");
        return;
    }
    // The frames of an index that cannot be read are missing from the
    // stream; those after them would be numbered wrongly, so the stream ends
    // before it.
    auto end = [](const char* line) { logSink.load()(line); };
    const uint32_t entries = std::min<uint32_t>(readLE32(chunk + 4), (size - 24) / 16);
    std::vector<uint8_t> index;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = chunk + 24 + 16 * i;
        const uint64_t offset = readLE64(e);
        const uint32_t bytes = readLE32(e + 8);
        if (offset == 0 && bytes == 0)
            continue; // an unused entry
        if (bytes < 32 || bytes > kMaxIndexChunk || offset > uint64_t(m_fileSize))
            return end("AVIParser: a standard index lies outside the file; its stream ends before it.\n");
        // Entries may all name the same huge chunk; no file needs more index
        // reading than twice its own length.
        if (m_indexBytesRead + bytes > 2 * uint64_t(m_fileSize))
            return;
        m_indexBytesRead += bytes;
        index.resize(bytes);
        if (!readAt(int64_t(offset), index.data(), bytes))
            return end("AVIParser: a standard index reaches past the file; its stream ends before it.\n");
        // A standard index: chunk header, then the same layout with
        // qwBaseOffset, two words an entry. A field index (three words,
        // sub-type 1) or another kind would be read at the wrong stride.
        if (readLE16(index.data() + 8) != 2 || index[10] != 0 || index[11] != 1)
            return end("AVIParser: a standard index of a kind not read; its stream ends before it.\n");
        const uint32_t count = std::min<uint32_t>(readLE32(index.data() + 12), (bytes - 32) / 8);
        const uint64_t base = readLE64(index.data() + 20);
        auto& out = m_streams[size_t(stream)].entries;
        out.reserve(out.size() + count);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* p = index.data() + 32 + 8 * k;
            out.push_back({int64_t(base + readLE32(p)), readLE32(p + 4)});
        }
    }
}

void AVIParser::readLegacyIndex()
{
    int64_t pos = 12, idxPos = -1, idxSize = 0, moviPos = -1;
    uint8_t head[12];
    while (pos + 8 <= m_fileSize && (idxPos < 0 || moviPos < 0)) {
        if (!readAt(pos, head, 8))
            break;
        const uint32_t size = readLE32(head + 4);
        if (idAt(head) == id("idx1")) {
            idxPos = pos;
            idxSize = int64_t(size) + 8;
        } else if (idAt(head) == id("LIST") && moviPos < 0 && readAt(pos, head, 12) && idAt(head + 8) == id("movi")) {
            moviPos = pos;
        }
        pos += 8 + int64_t(size) + (size & 1);
    }
    if (idxPos < 0 || moviPos < 0)
        return;
    logSink.load()("AVIParser: idx1 chunk found.\n");
    idxSize = std::min(idxSize, m_fileSize - idxPos);
    if (idxSize < 8 || idxSize > kMaxLegacyIndex)
        return;
    std::vector<uint8_t> chunk(static_cast<size_t>(idxSize));
    if (!readAt(idxPos, chunk.data(), chunk.size()))
        return;
    const size_t count = (chunk.size() - 8) / 16;
    m_legacy = true;
    // Offsets count from the "movi" type field; some writers (ours among
    // them) store absolute chunk positions instead. The first entry tells
    // which: its chunk id must be found where the offset points.
    int64_t base = moviPos + 8;
    if (count > 0) {
        const uint8_t* first = chunk.data() + 8;
        uint8_t id[4];
        const int64_t relative = moviPos + 8 + int64_t(readLE32(first + 8));
        const int64_t absolute = int64_t(readLE32(first + 8));
        if (!(readAt(relative, id, 4) && std::memcmp(id, first, 4) == 0) && readAt(absolute, id, 4) &&
            std::memcmp(id, first, 4) == 0)
            base = 0;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = chunk.data() + 8 + 16 * i;
        const char a = char(e[2]), b = char(e[3]);
        // The id's two digits name the stream: chunks of a second sound or
        // picture stream are not the chosen stream's.
        const bool digits = e[0] >= '0' && e[0] <= '9' && e[1] >= '0' && e[1] <= '9';
        const int number = digits ? (e[0] - '0') * 10 + (e[1] - '0') : -1;
        int target = -1;
        if (a == 'w' && b == 'b')
            target = m_audio;
        else if ((a == 'd' && (b == 'c' || b == 'b')) || (a == 'x' && b == 'x'))
            target = m_video;
        if (target < 0 || number != target)
            continue;
        m_streams[size_t(target)].entries.push_back({base + 8 + int64_t(readLE32(e + 8)), readLE32(e + 12)});
    }
}

void AVIParser::finishAudio()
{
    if (m_audio < 0)
        return;
    StreamRecord& s = m_streams[size_t(m_audio)];
    const uint32_t align = s.format.size() >= 14 ? readLE16(s.format.data() + 12) : 0;
    s.unitsBefore.assign(s.entries.size() + 1, 0);
    for (size_t i = 0; i < s.entries.size(); ++i)
        s.unitsBefore[i + 1] = s.unitsBefore[i] + (align ? (s.entries[i].sizeWord & 0x7FFFFFFFu) / align : 0);
}

bool AVIParser::locateFrame(int64_t index, int64_t& offset, uint32_t& size, bool& notKey) const
{
    if (m_video < 0 || index < 0)
        return false;
    const auto& entries = m_streams[size_t(m_video)].entries;
    if (uint64_t(index) >= entries.size())
        return false;
    const Entry& e = entries[size_t(index)];
    offset = e.offset;
    size = e.sizeWord & 0x7FFFFFFFu;
    notKey = (e.sizeWord & 0x80000000u) != 0;
    return true;
}

bool AVIParser::locateAudio(uint64_t sample, int64_t& offset, uint32_t& bytes) const
{
    if (m_audio < 0)
        return false;
    const StreamRecord& s = m_streams[size_t(m_audio)];
    const uint32_t align = s.format.size() >= 14 ? readLE16(s.format.data() + 12) : 0;
    if (align == 0 || s.entries.empty())
        return false;
    // The entry with before <= sample < before + its units.
    auto it = std::upper_bound(s.unitsBefore.begin(), s.unitsBefore.end(), sample);
    if (it == s.unitsBefore.begin() || it == s.unitsBefore.end())
        return false;
    const size_t i = size_t(it - s.unitsBefore.begin()) - 1;
    const uint64_t skip = (sample - s.unitsBefore[i]) * align;
    const uint32_t size = s.entries[i].sizeWord & 0x7FFFFFFFu;
    if (skip >= size)
        return false;
    offset = s.entries[i].offset + int64_t(skip);
    bytes = uint32_t(size - skip);
    return true;
}

const AVIParser::StreamRecord* AVIParser::stream(int index) const
{
    return index >= 0 && size_t(index) < m_streams.size() ? &m_streams[size_t(index)] : nullptr;
}

bool AVIParser::videoFourCC(uint8_t out[4]) const
{
    const StreamRecord* v = stream(m_video);
    if (!v)
        return false;
    // The handler only names a preferred codec driver ("DIB ", another
    // maker's code, or a codec other than the one the pictures are in);
    // the bitmap's compression is the pictures' own form.
    if (v->format.size() < 20)
        return false;
    std::memcpy(out, v->format.data() + 16, 4);
    return true;
}

const uint8_t* AVIParser::bitmapInfo() const
{
    const StreamRecord* v = stream(m_video);
    return v && v->format.size() >= 40 ? v->format.data() : nullptr;
}

const uint8_t* AVIParser::waveFormat() const
{
    const StreamRecord* a = stream(m_audio);
    return a && a->format.size() >= 16 ? a->format.data() : nullptr;
}

uint32_t AVIParser::waveFormatSize() const
{
    const StreamRecord* a = stream(m_audio);
    return a ? uint32_t(a->format.size()) : 0;
}

} // namespace MediaLib
