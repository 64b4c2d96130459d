/*
 * Turns a Layout into the bytes of a file held in memory. Free functions encode numbers,
 * rationals, text and 16-byte labels, and Builder joins them into tagged items, sets and
 * key-length-value packets that it appends to one growing buffer. Metadata sets refer to each
 * other by generated identifiers, so a set that is referred to gets its identifier first, and
 * track helpers write their sets and return the identifier for the package to list. While writing
 * the essence, build records where it starts and where each frame lies, so a test can compare a
 * reader's answers with those positions after the call.
 */
#pragma once
// Builds small one-track MXF files byte by byte for the reader's tests and
// its mutation run: header partition, header metadata, essence container
// data, one clip-wrapped essence element and an index table segment. The
// editing system's Motion JPEG files cannot be made with ffmpeg, so they are
// made here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mxftest {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, most significant first; higher bytes are dropped silently. n must
// not exceed 8, as a larger shift of a 64-bit value is undefined.
inline void put(Bytes& b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline Bytes be(uint64_t v, int n)
{
    Bytes b;
    put(b, v, n);
    return b;
}
inline Bytes ul(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }
// 30000/1001 becomes 00 00 75 30 00 00 03 E9.
inline Bytes rational(int32_t num, int32_t den)
{
    Bytes b;
    put(b, uint32_t(num), 4);
    put(b, uint32_t(den), 4);
    return b;
}
inline Bytes utf16(const std::string& s)
{
    Bytes b;
    // The cast stops a signed char from being sign-extended: 0xE9 gives 00 E9, not FF E9. Each
    // char becomes one unit, so multi-byte UTF-8 text is not converted.
    for (char c : s) put(b, uint8_t(c), 2);
    put(b, 0, 2);
    return b;
}

// Data definitions and labels.
inline Bytes ddPicture() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 1, 3, 2, 2, 1, 0, 0, 0}); }
inline Bytes ddSound() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 1, 3, 2, 2, 2, 0, 0, 0}); }
inline Bytes ddTimecode() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 1, 3, 2, 1, 1, 0, 0, 0}); }
// The editing system's Motion JPEG 2:1 coding and its clip-wrapped container.
inline Bytes mjpegCoding() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0E, 4, 2, 1, 2, 1, 1, 0}); }
inline Bytes mjpegContainer() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0E, 4, 3, 1, 2, 1, 1, 0}); }
inline Bytes pcmContainer() { return ul({6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 3, 1, 2, 6, 2, 0}); }

// The defaults describe video. Clearing video alone leaves the Motion JPEG container and the
// 30000/1001 rate, so a sound layout has to set container, samples and the rate as well.
struct Layout {
    bool video = true;
    Bytes coding = mjpegCoding();
    Bytes container = mjpegContainer();
    uint32_t width = 720, height = 243; // stored (one field)
    uint8_t frameLayout = 1;            // separated fields
    // Edit rate of the tracks. Sound durations are counted in samples, so for sound this must be
    // the sample rate; sampleRate reaches only the descriptor and the index. rateDen must not be
    // zero, as the timecode base divides by it.
    int32_t rateNum = 30000, rateDen = 1001;
    std::vector<uint32_t> frameSizes = {100, 140, 90, 200}; // video: VBR entries; sound: unused
    uint32_t samples = 0, bits = 16, sampleRate = 48000;   // sound
    int64_t startTimecode = 0;
    bool dropFrame = false;
    std::string trackName = "V1";
    // Material package tracks (names) of the whole clip; this file carries the first.
    std::vector<std::pair<std::string, bool>> clipTracks; // name, is picture
    // Stored in both package identifiers, so two builds with the same value carry the same
    // identifiers.
    uint8_t packageUid = 1;
};

class Builder {
public:
    Bytes build(const Layout& s)
    {
        // Resetting the buffer and the counter lets one Builder make several files, and equal
        // layouts give identical bytes.
        m_out.clear();
        m_next = 1;
        Bytes partition(88, 0);
        put(partition, 0, 4); // essence container batch: empty
        put(partition, 16, 4);
        klv({6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 2, 1, 1, 2, 4, 0}, partition);

        const Bytes materialUid = uid(s.packageUid, 0), fileUid = uid(s.packageUid, 1);
        const Bytes rate = rational(s.rateNum, s.rateDen);
        const int64_t duration = s.video ? int64_t(s.frameSizes.size()) : int64_t(s.samples);

        // Material package: the clip's tracks and a timecode track.
        std::vector<Bytes> materialTracks;
        auto tracks = s.clipTracks;
        if (tracks.empty()) tracks.push_back({s.trackName, s.video});
        for (const auto& t : tracks)
            materialTracks.push_back(track(t.first, rate, t.second ? ddPicture() : ddSound(), duration));
        materialTracks.push_back(timecodeTrack(rate, duration, s));
        const Bytes materialId = id();
        set(0x36, materialId, {{0x4401, materialUid}, {0x4403, refs(materialTracks)}});

        // File package with the descriptor.
        const Bytes descriptorId = id();
        Bytes desc = s.video ? cdci(s, descriptorId, duration) : wave(s, descriptorId, duration);
        const Bytes fileTrack = track(s.trackName, rate, s.video ? ddPicture() : ddSound(), duration);
        const Bytes fileTc = timecodeTrack(rate, duration, s);
        set(0x37, id(), {{0x4401, fileUid}, {0x4403, refs({fileTrack, fileTc})}, {0x4701, descriptorId}});
        set(0x23, id(), {{0x2701, fileUid}, {0x3F07, be(1, 4)}, {0x3F06, be(2, 4)}});

        // Clip-wrapped essence: frames back to back; sound: samples.
        Bytes essence;
        std::vector<int64_t> offsets;
        if (s.video) {
            for (size_t i = 0; i < s.frameSizes.size(); ++i) {
                offsets.push_back(int64_t(essence.size()));
                // Gives each frame its own pattern: frame 1 starts at 31 and frame 2 at 62,
                // wrapping at 256. A read from a wrong offset thus shows up in the bytes; this is
                // not decodable JPEG.
                for (uint32_t k = 0; k < s.frameSizes[i]; ++k) essence.push_back(uint8_t(i * 31 + k));
            }
        } else {
            essence.resize(size_t(s.samples) * (s.bits / 8), 0x5A);
        }
        // Taken before the packet is appended: the first essence byte follows a 16-byte key and a
        // 4-byte length.
        m_essenceStart = int64_t(m_out.size()) + 16 + 4;
        klv({6, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0D, 1, 3, 1, uint8_t(s.video ? 0x15 : 0x16), 1, 1, 0}, essence);

        // Index: per-frame offsets for video, constant bytes per sample for sound.
        std::vector<std::pair<uint16_t, Bytes>> index = {{0x3C0A, id()},
                                                         {0x3F0B, s.video ? rate : rational(int32_t(s.sampleRate), 1)},
                                                         {0x3F0C, be(0, 8)},
                                                         {0x3F0D, be(uint64_t(duration), 8)},
                                                         {0x3F05, be(s.video ? 0 : s.bits / 8, 4)},
                                                         {0x3F06, be(2, 4)},
                                                         {0x3F07, be(1, 4)},
                                                         {0x3F08, be(0, 1)}};
        // Sound needs no table, since sample n lies at n times the constant size. The default
        // frame sizes 100, 140, 90 and 200 give offsets 0, 100, 240 and 330.
        if (s.video) {
            Bytes entries;
            put(entries, offsets.size(), 4);
            // Size of one entry: the 3 zero bytes and 8-byte offset written below. It must change
            // along with them.
            put(entries, 11, 4);
            for (int64_t o : offsets) {
                put(entries, 0, 3);
                put(entries, uint64_t(o), 8);
            }
            index.push_back({0x3F0A, entries});
        }
        Bytes v;
        for (const auto& it : index) item(v, it.first, it.second);
        klv({6, 0x0E, 0x2B, 0x34, 2, 0x53, 1, 1, 0x0D, 1, 2, 1, 1, 0x10, 1, 0}, v);
        m_offsets = offsets;
        return m_out;
    }

    // Absolute position in the returned bytes, valid after build; frame i begins at essenceStart()
    // + frameOffsets()[i].
    int64_t essenceStart() const { return m_essenceStart; }
    // Offsets relative to the essence start, empty for sound. The next build replaces the contents
    // behind this reference.
    const std::vector<int64_t>& frameOffsets() const { return m_offsets; }

private:
    // Unique within one build, as the counter fills the last four bytes.
    Bytes id()
    {
        Bytes b(16, 0xA5);
        b[12] = uint8_t(m_next >> 24);
        b[13] = uint8_t(m_next >> 16);
        b[14] = uint8_t(m_next >> 8);
        b[15] = uint8_t(m_next);
        ++m_next;
        return b;
    }
    static Bytes uid(uint8_t package, uint8_t which)
    {
        Bytes b = {6, 0x0A, 0x2B, 0x34, 1, 1, 1, 5, 1, 1, 0x0D, 0, 0x13};
        b.resize(32, 0x33);
        b[30] = package;
        b[31] = which;
        return b;
    }
    // The length field has two bytes, so data must stay within 65535 bytes. For the index table, 8
    // + 11 * n, that means at most 5957 frames.
    static void item(Bytes& v, uint16_t tag, const Bytes& data)
    {
        put(v, tag, 2);
        put(v, data.size(), 2);
        v.insert(v.end(), data.begin(), data.end());
    }
    // An array of references: count, element size 16, then the identifiers. An empty list still
    // writes the 8-byte header.
    static Bytes refs(const std::vector<Bytes>& ids)
    {
        Bytes b;
        put(b, ids.size(), 4);
        put(b, 16, 4);
        for (const auto& i : ids) b.insert(b.end(), i.begin(), i.end());
        return b;
    }
    void klv(std::initializer_list<uint8_t> key, const Bytes& value)
    {
        m_out.insert(m_out.end(), key.begin(), key.end());
        // Announces a length in the next three bytes, which limits a value to 16777215 bytes,
        // essence included.
        m_out.push_back(0x83);
        put(m_out, value.size(), 3);
        m_out.insert(m_out.end(), value.begin(), value.end());
    }
    // Puts the instance identifier first, which is what the references in other sets match, and
    // places kind in the key's second-last byte.
    void set(uint8_t kind, const Bytes& instance, std::vector<std::pair<uint16_t, Bytes>> items)
    {
        Bytes v;
        item(v, 0x3C0A, instance);
        for (const auto& it : items) item(v, it.first, it.second);
        m_out.insert(m_out.end(), {6, 0x0E, 0x2B, 0x34, 2, 0x53, 1, 1, 0x0D, 1, 1, 1, 1, 1, kind, 0});
        m_out.push_back(0x83);
        put(m_out, v.size(), 3);
        m_out.insert(m_out.end(), v.begin(), v.end());
    }
    Bytes track(const std::string& name, const Bytes& rate, const Bytes& dd, int64_t duration)
    {
        const Bytes seq = id(), trackId = id();
        set(0x0F, seq, {{0x0201, dd}, {0x0202, be(uint64_t(duration), 8)}, {0x1001, refs({})}});
        set(0x3B, trackId, {{0x4801, be(1, 4)}, {0x4802, utf16(name)}, {0x4B01, rate}, {0x4803, seq}});
        return trackId;
    }
    Bytes timecodeTrack(const Bytes& rate, int64_t duration, const Layout& s)
    {
        const Bytes tc = id(), seq = id(), trackId = id();
        // Rounds the rate up to whole frames per second: (30000 + 1001 - 1) / 1001 = 30, where
        // plain division gives 29. Sound uses 25 below, because its rate counts samples.
        const uint16_t base = uint16_t((s.rateNum + s.rateDen - 1) / s.rateDen);
        set(0x14, tc, {{0x0201, ddTimecode()}, {0x0202, be(uint64_t(duration), 8)},
                       {0x1501, be(uint64_t(s.startTimecode), 8)}, {0x1502, be(s.video ? base : 25, 2)},
                       {0x1503, be(s.dropFrame, 1)}});
        set(0x0F, seq, {{0x0201, ddTimecode()}, {0x0202, be(uint64_t(duration), 8)}, {0x1001, refs({tc})}});
        set(0x3B, trackId, {{0x4801, be(9, 4)}, {0x4B01, rate}, {0x4803, seq}});
        return trackId;
    }
    Bytes cdci(const Layout& s, const Bytes& self, int64_t duration)
    {
        set(0x28, self, {{0x3004, s.container}, {0x3001, rational(s.rateNum, s.rateDen)},
                         {0x3002, be(uint64_t(duration), 8)}, {0x3203, be(s.width, 4)}, {0x3202, be(s.height, 4)},
                         {0x320C, be(s.frameLayout, 1)}, {0x3201, s.coding}});
        return {};
    }
    Bytes wave(const Layout& s, const Bytes& self, int64_t duration)
    {
        set(0x48, self, {{0x3004, s.container}, {0x3001, rational(int32_t(s.sampleRate), 1)},
                         {0x3002, be(uint64_t(duration), 8)}, {0x3D03, rational(int32_t(s.sampleRate), 1)},
                         {0x3D01, be(s.bits, 4)}, {0x3D07, be(1, 4)}, {0x3D0A, be(s.bits / 8, 2)}});
        return {};
    }

    Bytes m_out;
    uint32_t m_next = 1;
    int64_t m_essenceStart = 0;
    std::vector<int64_t> m_offsets;
};

} // namespace mxftest
