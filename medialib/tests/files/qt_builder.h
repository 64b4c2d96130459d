/*
 * Atoms are byte vectors built from the inside out: a payload is finished first, then wrapped with
 * its size and type. A test sets fields of Movie and calls bytes(), which derives durations,
 * sample tables and chunk offsets from them anew and leaves the fields unchanged. The media data
 * goes before the movie atom, so the chunk offsets depend on the sizes of 'ftyp' and the 'mdat'
 * header alone, not on how long the tables grow. Damage enters through the override atoms or by
 * patching the returned bytes.
 */
#pragma once
// Hand-built QuickTime movies for the reader's tests and its fuzz seeds:
// atoms from their parts, and a one-track movie whose headers, tables and
// sample entry a test can change before the bytes are put together.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qtbuild {

using Bytes = std::vector<uint8_t>;

inline void be16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void be32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void be64(Bytes& b, uint64_t v)
{
    be32(b, uint32_t(v >> 32));
    be32(b, uint32_t(v));
}
inline void text(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

// The size counts the 8 header bytes, so a 12-byte payload gives 20. The type must have exactly
// four characters, because text() appends whatever length it finds while the size assumes four.
inline Bytes atom(const char* type, const Bytes& payload)
{
    Bytes b;
    be32(b, uint32_t(payload.size() + 8));
    text(b, type);
    append(b, payload);
    return b;
}
// The same with the 64-bit size form.
inline Bytes atom64(const char* type, const Bytes& payload)
{
    Bytes b;
    // A size field of 1 tells the reader that the real size follows the type in 64 bits, which
    // makes the header 16 bytes long.
    be32(b, 1);
    text(b, type);
    be64(b, payload.size() + 16);
    append(b, payload);
    return b;
}
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const auto& p : parts)
        append(b, p);
    return b;
}

// One video track of 'jpeg' frames (or another type) in one 'mdat'.
struct Movie {
    int version = 0; // of mvhd, tkhd, mdhd and elst
    uint32_t movieScale = 600;
    uint32_t mediaScale = 25;
    // With the defaults the derived value is 4 * 1 * 600 / 25 = 96. A test that sets mediaScale to
    // 0 must give a duration here, or bytes() divides by zero.
    uint64_t duration = 0;                             // in the movie scale; 0: from the frames
    std::vector<uint32_t> sizes = {100, 120, 90, 110}; // one chunk per frame
    uint32_t delta = 1;
    int64_t editMediaTime = 0;
    bool withEdits = true;
    bool mdat64 = false;
    const char* sampleType = "jpeg";
    uint16_t width = 320, height = 240;
    Bytes extensions; // after the 86-byte description
    // Set when a test wants to damage a table: replaces the built atom.
    Bytes sttsOverride, stscOverride, stszOverride, stcoOverride;
    Bytes moreTables; // further atoms at the end of 'stbl' ('ctts', 'stss')

    Bytes fullBox(const char* type, const Bytes& body, int v = 0) const
    {
        Bytes p;
        be32(p, uint32_t(v) << 24);
        append(p, body);
        return atom(type, p);
    }

    // Shared start of 'mvhd', 'tkhd' and 'mdhd': two dates, then the time scale, or for a track
    // its ID 1 and a reserved word, then the duration. Version 1 widens the dates and the duration
    // to 64 bits; the scale is not used for a track.
    Bytes times(uint32_t scale, uint64_t dur, bool track) const
    {
        Bytes b;
        if (version == 1) {
            be64(b, 1);
            be64(b, 2);
            if (track) {
                be32(b, 1);
                be32(b, 0);
            } else {
                be32(b, scale);
            }
            be64(b, dur);
        } else {
            be32(b, 1);
            be32(b, 2);
            if (track) {
                be32(b, 1);
                be32(b, 0);
            } else {
                be32(b, scale);
            }
            be32(b, uint32_t(dur));
        }
        return b;
    }

    Bytes bytes() const
    {
        const uint64_t frames = sizes.size();
        const uint64_t movieDuration = duration ? duration : frames * delta * movieScale / mediaScale;
        // ftyp, then mdat with the frames, then moov.
        Bytes ftyp = atom("ftyp", cat({Bytes{'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '}}));
        Bytes payload;
        for (size_t i = 0; i < sizes.size(); ++i)
            payload.insert(payload.end(), sizes[i], uint8_t(i + 1));
        Bytes mdat = mdat64 ? atom64("mdat", payload) : atom("mdat", payload);
        // 'ftyp' takes 20 bytes, so the first frame lies at 28, or at 36 behind the 64-bit header.
        const uint32_t dataStart = uint32_t(ftyp.size() + (mdat64 ? 16 : 8));

        Bytes mvhdBody = times(movieScale, movieDuration, false);
        be32(mvhdBody, 0x10000);
        be16(mvhdBody, 0x100);
        zeros(mvhdBody, 10);
        zeros(mvhdBody, 36);
        zeros(mvhdBody, 24);
        be32(mvhdBody, 2);
        Bytes mvhd = fullBox("mvhd", mvhdBody, version);

        Bytes tkhdBody = times(0, movieDuration, true);
        zeros(tkhdBody, 8 + 8 + 36);
        be32(tkhdBody, uint32_t(width) << 16);
        be32(tkhdBody, uint32_t(height) << 16);
        Bytes tkhd = fullBox("tkhd", tkhdBody, version);

        Bytes elstBody;
        be32(elstBody, 1);
        if (version == 1) {
            be64(elstBody, movieDuration);
            be64(elstBody, uint64_t(editMediaTime));
        } else {
            be32(elstBody, uint32_t(movieDuration));
            // A media time of -1 becomes 0xFFFFFFFF here, the 32-bit mark of an empty edit.
            be32(elstBody, uint32_t(int32_t(editMediaTime)));
        }
        be32(elstBody, 0x10000);
        Bytes edts = atom("edts", fullBox("elst", elstBody, version));

        Bytes mdhdBody = times(mediaScale, frames * delta, false);
        be32(mdhdBody, 0);
        Bytes mdhd = fullBox("mdhd", mdhdBody, version);
        Bytes hdlrBody;
        text(hdlrBody, "mhlr");
        text(hdlrBody, "vide");
        zeros(hdlrBody, 12);
        hdlrBody.push_back(0);
        Bytes hdlr = fullBox("hdlr", hdlrBody);

        // These fields add up to 78 bytes, which with the atom's header make the 86-byte
        // description; the extensions come after it.
        Bytes entry;
        zeros(entry, 6);
        be16(entry, 1);
        zeros(entry, 16);
        be16(entry, width);
        be16(entry, height);
        be32(entry, 0x480000);
        be32(entry, 0x480000);
        be32(entry, 0);
        be16(entry, 1);
        zeros(entry, 32);
        be16(entry, 24);
        be16(entry, 0xFFFF);
        append(entry, extensions);
        Bytes stsdBody;
        be32(stsdBody, 1);
        append(stsdBody, atom(sampleType, entry));
        Bytes stsd = fullBox("stsd", stsdBody);

        Bytes sttsBody;
        be32(sttsBody, 1);
        be32(sttsBody, uint32_t(frames));
        be32(sttsBody, delta);
        Bytes stscBody;
        be32(stscBody, 1);
        be32(stscBody, 1);
        be32(stscBody, 1);
        be32(stscBody, 1);
        Bytes stszBody;
        be32(stszBody, 0);
        be32(stszBody, uint32_t(frames));
        for (uint32_t s : sizes)
            be32(stszBody, s);
        Bytes stcoBody;
        be32(stcoBody, uint32_t(frames));
        // Offsets are running sums of the sizes: 28, 128, 248 and 338 by default. They follow the
        // sizes field even when a test overrides 'stsz'.
        uint32_t at = dataStart;
        for (uint32_t s : sizes) {
            be32(stcoBody, at);
            at += s;
        }
        // An override stands for the whole atom, header included, so it may carry a false size or
        // another type, such as 'co64' in the place of 'stco'.
        Bytes stbl = atom("stbl", cat({stsd, sttsOverride.empty() ? fullBox("stts", sttsBody) : sttsOverride,
                                       stscOverride.empty() ? fullBox("stsc", stscBody) : stscOverride,
                                       stszOverride.empty() ? fullBox("stsz", stszBody) : stszOverride,
                                       stcoOverride.empty() ? fullBox("stco", stcoBody) : stcoOverride, moreTables}));
        Bytes minf = atom("minf", stbl);
        Bytes mdia = atom("mdia", cat({mdhd, hdlr, minf}));
        Bytes trak = atom("trak", withEdits ? cat({tkhd, edts, mdia}) : cat({tkhd, mdia}));
        Bytes moov = atom("moov", cat({mvhd, trak}));
        return cat({ftyp, mdat, moov});
    }
};

} // namespace qtbuild
