// The MXF structure reader. Files are a row of KLV triplets (16-byte key,
// BER length, value); the header metadata are local sets whose items carry
// the standard's fixed two-byte tags, and sets refer to each other by their
// 16-byte instance ids. Every length and count read from the file is checked
// against what is left of its container before it is used.
#include "MxfReader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "util/ByteOrder.h"

namespace MediaLib {
namespace Mxf {

namespace {

// KLV keys, lengths and set values are big-endian.
using QMX::Util::readBE;

void defaultSink(const char* line) { std::fputs(line, stderr); }
// Not null at any call: setLogSink puts defaultSink in place of a null argument, so logFailure
// calls through it without a test.
LogSink g_sink = &defaultSink;

// One header-metadata set: its kind (byte 14 of its key) and its items by tag.
struct LocalSet {
    uint8_t kind = 0;
    // parseLocalSet fills this; a tag that occurs twice keeps the value read last.
    std::map<uint16_t, std::vector<uint8_t>> items;

    // The pointer leads into this set's own map, so it holds as long as the set does. Null means
    // the item is absent, and the read helpers below turn that into false or an empty list.
    const std::vector<uint8_t>* item(uint16_t tag) const
    {
        auto it = items.find(tag);
        return it == items.end() ? nullptr : &it->second;
    }
};

using InstanceId = std::array<uint8_t, 16>;

// Set kinds (byte 14 of the set key 06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.xx.00).
enum : uint8_t {
    kindSourceClip = 0x11,
    kindTimecode = 0x14,
    kindSequence = 0x0F,
    kindContentStorage = 0x18,
    kindEssenceData = 0x23,
    kindGenericPicture = 0x27,
    kindCdci = 0x28,
    kindRgba = 0x29,
    kindMaterialPackage = 0x36,
    kindSourcePackage = 0x37,
    kindStaticTrack = 0x3A,
    kindTimelineTrack = 0x3B,
    kindGenericSound = 0x42,
    kindMultiple = 0x44,
    kindAes3 = 0x47,
    kindWave = 0x48,
};

// Item tags fixed by the standard.
enum : uint16_t {
    tagInstanceId = 0x3C0A,
    tagComponentDataDefinition = 0x0201,
    tagComponentDuration = 0x0202,
    tagStructuralComponents = 0x1001,
    tagStartTimecode = 0x1501,
    tagRoundedBase = 0x1502,
    tagDropFrame = 0x1503,
    tagLinkedPackage = 0x2701,
    tagSampleRate = 0x3001,
    tagContainerDuration = 0x3002,
    tagEssenceContainer = 0x3004,
    tagPictureCoding = 0x3201,
    tagStoredHeight = 0x3202,
    tagStoredWidth = 0x3203,
    tagDisplayHeight = 0x3208,
    tagFrameLayout = 0x320C,
    tagQuantizationBits = 0x3D01,
    tagAudioSamplingRate = 0x3D03,
    tagChannelCount = 0x3D07,
    tagBlockAlign = 0x3D0A,
    tagSubDescriptors = 0x3F01,
    tagEditUnitByteCount = 0x3F05,
    tagSliceCount = 0x3F08,
    tagIndexEntries = 0x3F0A,
    tagIndexEditRate = 0x3F0B,
    tagIndexStart = 0x3F0C,
    tagPosTableCount = 0x3F0E,
    tagPackageUid = 0x4401,
    tagTracks = 0x4403,
    tagDescriptor = 0x4701,
    tagTrackId = 0x4801,
    tagTrackName = 0x4802,
    tagTrackNumber = 0x4804,
    tagLinkedTrackId = 0x3006,
    tagTrackSequence = 0x4803,
    tagEditRate = 0x4B01,
};

const uint8_t kUlPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};

// Tests the four-byte label prefix alone. walkKlvs uses it to see whether it still stands on a KLV
// key, trackKind and classifyEssence to reject labels of another form.
bool isKey(const uint8_t* k) { return std::memcmp(k, kUlPrefix, 4) == 0; }
bool isPartitionPack(const uint8_t* k)
{
    static const uint8_t p[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
    // Byte 13 tells header (2), body (3) and footer (4) partitions apart. The range matters
    // because the random index pack shares these first 13 bytes and has 0x11 there.
    return std::memcmp(k, p, sizeof p) == 0 && k[13] >= 0x02 && k[13] <= 0x04;
}
bool isHeaderPartition(const uint8_t* k) { return isPartitionPack(k) && k[13] == 0x02; }
bool isRip(const uint8_t* k)
{
    static const uint8_t p[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                0x0D, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01};
    return std::memcmp(k, p, sizeof p) == 0;
}
// Compares 14 bytes and leaves byte 14 open, as that is the set's kind. Index segments differ from
// header sets at byte 10 (2 instead of 1), so one key cannot match both tests.
bool isHeaderSet(const uint8_t* k)
{
    static const uint8_t p[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01};
    return std::memcmp(k, p, sizeof p) == 0;
}
bool isIndexSegment(const uint8_t* k)
{
    static const uint8_t p[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01};
    return std::memcmp(k, p, sizeof p) == 0;
}
// Generic-container essence elements, and the editing system's own essence keys.
bool isEssenceElement(const uint8_t* k)
{
    static const uint8_t gc[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};
    if (std::memcmp(k, gc, sizeof gc) != 0)
        return false;
    // Byte 7 is in neither comparison, so keys that differ only there are treated alike. Bytes 12
    // to 15 are the element's track number, which walkKlvs stores.
    return (k[8] == 0x0D && k[9] == 0x01 && k[10] == 0x03 && k[11] == 0x01) ||
           (k[8] == 0x0E && k[9] == 0x04 && k[10] == 0x03 && k[11] == 0x01);
}

// Data definitions: picture, sound or timecode (bytes 8 to 13 of the label).
enum class TrackKind { Other, Picture, Sound, Timecode };
// Accepts null, so callers can pass the result of item() directly. A missing item, a wrong size or
// an unknown label gives Other, which sequenceOf takes as a cue to ask the components.
TrackKind trackKind(const std::vector<uint8_t>* dd)
{
    if (!dd || dd->size() != 16 || !isKey(dd->data()))
        return TrackKind::Other;
    const uint8_t* u = dd->data();
    if (u[8] == 0x01 && u[9] == 0x03 && u[10] == 0x02 && u[11] == 0x02 && u[12] == 0x01)
        return TrackKind::Picture;
    if (u[8] == 0x01 && u[9] == 0x03 && u[10] == 0x02 && u[11] == 0x02 && u[12] == 0x02)
        return TrackKind::Sound;
    // Timecode is decided by byte 11, so byte 12 is left open here, while picture and sound are
    // told apart by it.
    if (u[8] == 0x01 && u[9] == 0x03 && u[10] == 0x02 && u[11] == 0x01)
        return TrackKind::Timecode;
    return TrackKind::Other;
}

// Reads a BER length; false when it is malformed or longer than eight bytes.
bool berLength(const uint8_t* p, size_t available, uint64_t& length, size_t& used)
{
    if (available < 1)
        return false;
    // Short form: a first byte below 0x80 is the length itself.
    if (p[0] < 0x80) {
        length = p[0];
        used = 1;
        return true;
    }
    // Long form: the low seven bits say how many length bytes follow. The bytes 83 01 00 00 give n
    // = 3, a length of 65536 and 4 bytes used.
    const int n = p[0] & 0x7F;
    // A count of 0 would be BER's indefinite length, which gives no distance to the next key. The
    // last test keeps readBE inside the bytes the caller really has.
    if (n == 0 || n > 8 || size_t(n) + 1 > available)
        return false;
    length = readBE(p + 1, n);
    used = size_t(n) + 1;
    return true;
}

// Like the other read helpers, this leaves 'out' untouched when the item is missing or has another
// size. Callers rely on that: they set a default first and often ignore the result.
bool readU32(const LocalSet& s, uint16_t tag, uint32_t& out)
{
    const auto* v = s.item(tag);
    if (!v || v->size() != 4)
        return false;
    out = uint32_t(readBE(v->data(), 4));
    return true;
}
bool readI64(const LocalSet& s, uint16_t tag, int64_t& out)
{
    const auto* v = s.item(tag);
    if (!v || v->size() != 8)
        return false;
    out = int64_t(readBE(v->data(), 8));
    return true;
}
bool readRational(const LocalSet& s, uint16_t tag, Rational& out)
{
    const auto* v = s.item(tag);
    if (!v || v->size() != 8)
        return false;
    // Numerator first, then denominator, four bytes each and signed. A zero denominator is passed
    // on as read; locateEssence asks valid() before it takes a rate.
    out.numerator = int32_t(readBE(v->data(), 4));
    out.denominator = int32_t(readBE(v->data() + 4, 4));
    return true;
}
bool readUl(const LocalSet& s, uint16_t tag, UL& out)
{
    const auto* v = s.item(tag);
    if (!v || v->size() != 16)
        return false;
    std::copy(v->begin(), v->end(), out.begin());
    return true;
}
bool readRef(const LocalSet& s, uint16_t tag, InstanceId& out)
{
    const auto* v = s.item(tag);
    if (!v || v->size() != 16)
        return false;
    std::copy(v->begin(), v->end(), out.begin());
    return true;
}
// A batch or array of 16-byte references: count, element size, elements.
std::vector<InstanceId> readRefs(const LocalSet& s, uint16_t tag)
{
    std::vector<InstanceId> out;
    const auto* v = s.item(tag);
    if (!v || v->size() < 8)
        return out;
    const uint64_t count = readBE(v->data(), 4), size = readBE(v->data() + 4, 4);
    // Dividing the space left, rather than multiplying the count, keeps a huge count from
    // overflowing. An item of 40 bytes has room for (40 - 8) / 16 = 2 references; a claimed 3
    // gives an empty list, not a shortened one.
    if (size != 16 || count > (v->size() - 8) / 16)
        return out;
    for (uint64_t i = 0; i < count; ++i) {
        InstanceId id;
        std::copy(v->begin() + 8 + long(i * 16), v->begin() + 8 + long(i * 16) + 16, id.begin());
        out.push_back(id);
    }
    return out;
}
// UTF-16 big-endian text up to its first zero, as UTF-8.
std::string utf16beText(const std::vector<uint8_t>& v)
{
    std::string out;
    // Steps by whole 16-bit units; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        uint32_t c = uint32_t(v[i]) << 8 | v[i + 1];
        if (c == 0)
            break;
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD; // pairs are not needed for track names
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Three-byte form for the rest of the 16-bit range: 0x20AC becomes E2 82 AC.
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One index table segment. Units of constant size are described by editUnitByteCount; otherwise
// streamOffsets has one offset per index entry. Items missing from the file keep the defaults
// here.
struct IndexSegment {
    Rational editRate;
    int64_t start = 0;
    uint32_t editUnitByteCount = 0;
    std::vector<int64_t> streamOffsets;
};

// Header sets, index segments and essence elements collected by the walk.
struct Structure {
    // Sets refer to each other by instance id, and find() resolves such a reference. Scan keeps
    // raw pointers into this map, so no set may be replaced or removed once walkKlvs has returned.
    std::map<InstanceId, LocalSet> sets;
    std::vector<IndexSegment> segments;
    struct Element {
        // Absolute position in the file, past the key and the length field.
        int64_t offset; // of the value
        int64_t length;
        uint32_t trackNumber; // the key's last four bytes
    };
    std::vector<Element> elements;
    bool sawHeaderPartition = false;

    // Null for a reference to a set that was not read; callers must expect that, as a damaged or
    // cut file can leave such references.
    const LocalSet* find(const InstanceId& id) const
    {
        auto it = sets.find(id);
        return it == sets.end() ? nullptr : &it->second;
    }
    // First in the order of the instance ids, which is the map's order, not the order in the file.
    const LocalSet* firstOfKind(uint8_t kind) const
    {
        for (const auto& s : sets)
            if (s.second.kind == kind)
                return &s.second;
        return nullptr;
    }
};

// Splits a set's value into items of a two-byte tag, a two-byte length and the data. On false
// 'out' may hold some items already, so the caller drops the whole set.
bool parseLocalSet(const uint8_t* v, size_t length, LocalSet& out)
{
    size_t p = 0;
    while (p + 4 <= length) {
        const uint16_t tag = uint16_t(readBE(v + p, 2));
        const size_t n = size_t(readBE(v + p + 2, 2));
        // The loop condition guarantees p + 4 <= length, so this subtraction cannot wrap around.
        if (n > length - p - 4)
            return false;
        out.items[tag].assign(v + p + 4, v + p + 4 + n);
        p += 4 + n;
    }
    // One to three bytes left over are too few for another item header and make the set invalid.
    return p == length;
}

void parseIndexSegment(const LocalSet& s, IndexSegment& seg)
{
    // The results are ignored on purpose: a missing item leaves the segment's default, and
    // locateEssence passes over an invalid rate or a zero byte count.
    readRational(s, tagIndexEditRate, seg.editRate);
    readI64(s, tagIndexStart, seg.start);
    readU32(s, tagEditUnitByteCount, seg.editUnitByteCount);
    const auto* entries = s.item(tagIndexEntries);
    if (!entries || entries->size() < 8)
        return;
    uint8_t slices = 0, positions = 0;
    if (const auto* v = s.item(tagSliceCount); v && v->size() == 1)
        slices = (*v)[0];
    if (const auto* v = s.item(tagPosTableCount); v && v->size() == 1)
        positions = (*v)[0];
    const uint64_t count = readBE(entries->data(), 4), size = readBE(entries->data() + 4, 4);
    // The smallest entry that fits the counts: three bytes, the eight-byte stream offset, then
    // four bytes per slice and eight per position table. With one slice and no position table that
    // is 11 + 4 = 15.
    const uint64_t need = 11u + 4u * slices + 8u * positions;
    // Larger entries are accepted, since the loop steps by the stated size. As 'need' is at least
    // 11, a zero size returns before the division is reached. A refused table leaves the rate,
    // start and byte count already read.
    if (size < need || size == 0 || count > (entries->size() - 8) / size)
        return;
    for (uint64_t i = 0; i < count; ++i)
        seg.streamOffsets.push_back(int64_t(readBE(entries->data() + 8 + i * size + 3, 8)));
}

// Sequence of a track: its duration and its data definition (from the
// sequence or, failing that, its first component).
void sequenceOf(const Structure& st, const LocalSet& track, TrackKind& kind, int64_t& duration,
                const LocalSet** sequenceOut)
{
    // The outputs are set before the first return, so callers may pass uninitialised variables and
    // test just the kind afterwards.
    kind = TrackKind::Other;
    duration = 0;
    *sequenceOut = nullptr;
    InstanceId ref;
    if (!readRef(track, tagTrackSequence, ref))
        return;
    const LocalSet* seq = st.find(ref);
    if (!seq)
        return;
    *sequenceOut = seq;
    kind = trackKind(seq->item(tagComponentDataDefinition));
    readI64(*seq, tagComponentDuration, duration);
    // The sequence did not name a usable kind. The first component that can be found decides, even
    // if its kind is Other too; later components are not asked.
    if (kind == TrackKind::Other)
        for (const auto& c : readRefs(*seq, tagStructuralComponents))
            if (const LocalSet* comp = st.find(c)) {
                kind = trackKind(comp->item(tagComponentDataDefinition));
                break;
            }
}

// The timecode component of a package's timecode track, if it has one.
const LocalSet* timecodeOf(const Structure& st, const LocalSet& package)
{
    for (const auto& t : readRefs(package, tagTracks)) {
        const LocalSet* track = st.find(t);
        if (!track)
            continue;
        TrackKind kind;
        int64_t duration;
        const LocalSet* seq;
        sequenceOf(st, *track, kind, duration, &seq);
        if (kind != TrackKind::Timecode || !seq)
            continue;
        // A track may refer to the timecode component directly, without a sequence around it.
        if (seq->kind == kindTimecode)
            return seq;
        // If this sequence holds no timecode component, the search goes on with the package's next
        // track.
        for (const auto& c : readRefs(*seq, tagStructuralComponents))
            if (const LocalSet* comp = st.find(c); comp && comp->kind == kindTimecode)
                return comp;
    }
    return nullptr;
}

} // namespace

void setLogSink(LogSink sink) { g_sink = sink ? sink : &defaultSink; }

void logFailure(const char* condition, const char* source, int line)
{
    char text[512];
    // snprintf cuts a longer message at 511 characters and still terminates it, so the sink gets a
    // complete C string.
    std::snprintf(text, sizeof text, "'%s' failed, in %s:%d\n", condition, source, line);
    g_sink(text);
}

bool equalUL(const UL& a, const UL& b) { return a == b; }

// Opens the file and reads its whole structure at once; m_ok takes the outcome. The file stays
// open afterwards for readAt and is closed by the destructor, also when reading failed.
Reader::Reader(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return;
    struct stat st;
    // A regular file is required because the size from fstat bounds the later reads.
    if (::fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Must be set before read(), since readAt and the KLV walk check against it.
    m_size = int64_t(st.st_size);
    m_ok = read();
}

Reader::~Reader()
{
    if (m_file)
        std::fclose(m_file);
}

bool Reader::readAt(int64_t offset, void* buffer, size_t size)
{
    // The order matters: once the offset is known to lie within the file, m_size - offset can
    // neither overflow nor be negative. Reads that would cross the end fail as a whole instead of
    // returning a part.
    if (offset < 0 || offset > m_size || int64_t(size) > m_size - offset)
        return false;
    if (::fseeko(m_file, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, size, m_file) == size;
}

// What one step of read() finds and a later step uses.
struct Reader::Scan {
    // Owns the sets that the pointers below lead into. They stay valid while read() runs; a copied
    // Scan would still point into the original.
    Structure st;
    const LocalSet* material = nullptr;
    TrackKind essenceKind = TrackKind::Other;
    const LocalSet* filePackage = nullptr;
    // 0 means not known; locateEssence then keeps the elements of every track.
    uint32_t trackNumber = 0;
    // 0 means not known; readDescriptor then takes the first sub-descriptor.
    uint32_t trackId = 0;
    const LocalSet* descriptor = nullptr;
};

// Runs the steps in the order they depend on each other: the walk collects the sets, the material
// package gives the essence kind, and that kind finds the file track, whose id selects the
// descriptor. A failing step ends the reading, but m_info keeps what earlier steps stored.
bool Reader::read()
{
    Scan scan;
    int64_t pos = -1;
    if (!findHeaderPartition(pos))
        return false;
    if (!walkKlvs(scan, pos))
        return false;
    if (!findEssenceTrack(scan))
        return false;
    if (!findFilePackage(scan))
        return false;
    // May find nothing without failing the read: the number and id then stay 0, and the later
    // steps have a fallback for that.
    findFileTrack(scan);
    if (!readDescriptor(scan))
        return false;
    // Needs the picture coding label that readDescriptor has just stored.
    classifyEssence(scan);
    readStartTimecode(scan);
    locateEssence(scan);
    return true;
}

bool Reader::findHeaderPartition(int64_t& pos)
{
    // The header partition may follow a run-in of up to 64 KiB.
    std::vector<uint8_t> head(size_t(std::min<int64_t>(m_size, 65536 + 16)));
    // 17 bytes are a key and the shortest length field. The 16 bytes added to the buffer let a key
    // that starts exactly at offset 65536 still be seen whole.
    if (head.size() < 17 || !readAt(0, head.data(), head.size()))
        return false;
    for (size_t i = 0; i + 16 <= head.size(); ++i)
        if (head[i] == 0x06 && isHeaderPartition(&head[i])) {
            pos = int64_t(i);
            break;
        }
    // The caller passes -1, so a position that was not replaced means no header partition was
    // found.
    return pos >= 0;
}

// Goes from key to key, reads the small metadata values and records just the place of essence.
// Damage ends the walk without discarding what was collected; the later steps decide whether that
// is enough.
bool Reader::walkKlvs(Scan& scan, int64_t pos)
{
    // Header metadata and index segments are small; a set beyond this is damage.
    constexpr uint64_t kMaxSetBytes = 64u << 20;
    Structure& st = scan.st;
    // The body stream id of the partition being walked; 0 until a partition names one.
    uint64_t currentBodySid = 0;
    // Fixed by the first essence element met. Elements from partitions with another nonzero id are
    // left out, so streams are not mixed.
    uint64_t essenceBodySid = 0;
    while (pos + 17 <= m_size) {
        // 16 bytes of key, one length byte and at most eight more: the longest key and length
        // berLength accepts.
        uint8_t kl[25];
        const size_t want = size_t(std::min<int64_t>(25, m_size - pos));
        if (!readAt(pos, kl, want))
            break;
        if (!isKey(kl))
            break;
        uint64_t length;
        size_t used;
        if (!berLength(kl + 16, want - 16, length, used))
            break;
        const int64_t value = pos + 16 + int64_t(used);
        // berLength used no more than the bytes read, so 'value' is at most m_size and the
        // difference is not negative. The comparison is made before the length is added to a
        // position, so a huge length cannot overflow it.
        const bool fits = length <= uint64_t(m_size - value);

        if (isRip(kl))
            break;
        if (isEssenceElement(kl)) {
            if (essenceBodySid == 0)
                essenceBodySid = currentBodySid ? currentBodySid : 1;
            if (currentBodySid == 0 || currentBodySid == essenceBodySid)
                st.elements.push_back({value, fits ? int64_t(length) : m_size - value, uint32_t(readBE(kl + 12, 4))});
            if (!fits)
                break; // a cut-off file: keep what it has
        } else if (!fits) {
            break;
        } else if (isPartitionPack(kl)) {
            st.sawHeaderPartition = true;
            // The body stream id ends at byte 64 of the pack, so the first 1024 bytes are plenty,
            // whatever length the file states. A shorter pack leaves the previous id in force.
            std::vector<uint8_t> v(size_t(std::min<uint64_t>(length, 1024)));
            if (v.size() >= 64 && readAt(value, v.data(), v.size()))
                currentBodySid = readBE(v.data() + 60, 4);
        } else if ((isHeaderSet(kl) || isIndexSegment(kl)) && length <= kMaxSetBytes) {
            // The length has passed both the file size and kMaxSetBytes by now, which bounds this
            // allocation. Larger sets are stepped over like unknown keys.
            std::vector<uint8_t> v(static_cast<size_t>(length));
            if (!readAt(value, v.data(), v.size()))
                break;
            LocalSet set;
            set.kind = kl[14];
            // A set that does not parse is skipped and the walk goes on, as the KLV length still
            // leads to the next key.
            if (parseLocalSet(v.data(), v.size(), set)) {
                if (isIndexSegment(kl)) {
                    IndexSegment seg;
                    parseIndexSegment(set, seg);
                    st.segments.push_back(std::move(seg));
                } else {
                    InstanceId id;
                    // A set without an instance id cannot be referred to by others, so it is
                    // dropped.
                    if (readRef(set, tagInstanceId, id))
                        st.sets[id] = std::move(set); // later copies win
                }
            }
        }
        // Also steps over keys of no interest. The length is known to fit here, and pos grows by
        // at least 17, so the loop must end.
        pos = value + int64_t(length);
    }
    return st.sawHeaderPartition;
}

bool Reader::findEssenceTrack(Scan& scan)
{
    // Material package: the essence track (the first picture or sound track).
    const Structure& st = scan.st;
    scan.material = st.firstOfKind(kindMaterialPackage);
    if (!scan.material)
        return false;
    const LocalSet* material = scan.material;
    if (const auto* uid = material->item(tagPackageUid); uid && uid->size() == 32)
        std::memcpy(m_info.materialPackageUid, uid->data(), 32);
    const LocalSet* essenceTrack = nullptr;
    // Runs over the whole list even after the essence track is found, because the picture and
    // sound tracks are counted here as well. References that cannot be resolved are not counted.
    for (const auto& t : readRefs(*material, tagTracks)) {
        const LocalSet* track = st.find(t);
        if (!track)
            continue;
        TrackKind kind;
        int64_t duration;
        const LocalSet* seq;
        sequenceOf(st, *track, kind, duration, &seq);
        if (kind == TrackKind::Picture)
            ++m_info.videoTracks;
        if (kind == TrackKind::Sound)
            ++m_info.audioTracks;
        if ((kind == TrackKind::Picture || kind == TrackKind::Sound) && !essenceTrack) {
            essenceTrack = track;
            scan.essenceKind = kind;
            m_info.trackDuration = duration;
            readRational(*track, tagEditRate, m_info.editRate);
            if (const auto* name = track->item(tagTrackName))
                m_info.trackName = utf16beText(*name);
        }
    }
    return essenceTrack != nullptr;
}

bool Reader::findFilePackage(Scan& scan)
{
    // The file package: the one the essence container data links to, else the
    // first source package that describes its essence.
    const Structure& st = scan.st;
    const LocalSet* filePackage = nullptr;
    // The two ids are compared as raw bytes. Without a match, or without essence container data,
    // the pointer stays null and the next search runs.
    if (const LocalSet* data = st.firstOfKind(kindEssenceData))
        if (const auto* link = data->item(tagLinkedPackage))
            for (const auto& s : st.sets)
                if (s.second.kind == kindSourcePackage && s.second.item(tagPackageUid) &&
                    *s.second.item(tagPackageUid) == *link)
                    filePackage = &s.second;
    if (!filePackage)
        for (const auto& s : st.sets)
            if (s.second.kind == kindSourcePackage && s.second.item(tagDescriptor)) {
                filePackage = &s.second;
                break;
            }
    scan.filePackage = filePackage;
    return filePackage != nullptr;
}

void Reader::findFileTrack(Scan& scan)
{
    // The file package's track of the essence's kind: its number marks the
    // essence elements that belong to it, and its id the descriptor (a file
    // with interleaved picture and sound has one of each).
    const Structure& st = scan.st;
    const LocalSet* fileTrack = nullptr;
    for (const auto& t : readRefs(*scan.filePackage, tagTracks))
        if (const LocalSet* track = st.find(t)) {
            TrackKind kind;
            int64_t duration;
            const LocalSet* seq;
            sequenceOf(st, *track, kind, duration, &seq);
            // The first track of the right kind is taken, in the package's own order.
            if (kind == scan.essenceKind) {
                fileTrack = track;
                break;
            }
        }
    if (fileTrack) {
        readU32(*fileTrack, tagTrackNumber, scan.trackNumber);
        readU32(*fileTrack, tagTrackId, scan.trackId);
    }
}

bool Reader::readDescriptor(Scan& scan)
{
    // The file package's descriptor, or of a multiple descriptor the one
    // linked to the file track (else its first).
    const Structure& st = scan.st;
    const LocalSet* filePackage = scan.filePackage;
    const LocalSet* descriptor = nullptr;
    if (InstanceId ref; readRef(*filePackage, tagDescriptor, ref))
        descriptor = st.find(ref);
    if (descriptor && descriptor->kind == kindMultiple) {
        const auto subs = readRefs(*descriptor, tagSubDescriptors);
        const LocalSet* chosen = nullptr;
        for (const auto& sub : subs) {
            const LocalSet* d = st.find(sub);
            // Reset for each candidate, since readU32 leaves it alone when the item is missing and
            // an earlier descriptor's id would otherwise be compared again.
            uint32_t linked = 0;
            if (d && scan.trackId && readU32(*d, tagLinkedTrackId, linked) && linked == scan.trackId) {
                chosen = d;
                break;
            }
        }
        // An empty list or a first reference that leads nowhere gives null, which fails the read
        // below.
        descriptor = chosen ? chosen : subs.empty() ? nullptr : st.find(subs.front());
    }
    scan.descriptor = descriptor;
    if (!descriptor)
        return false;
    readUl(*descriptor, tagEssenceContainer, m_info.essenceContainer);
    readRational(*descriptor, tagSampleRate, m_info.essenceRate);
    // Without a duration of its own the descriptor borrows that of the file package's first
    // picture or sound track.
    if (!readI64(*descriptor, tagContainerDuration, m_info.essenceDuration)) {
        for (const auto& t : readRefs(*filePackage, tagTracks))
            if (const LocalSet* track = st.find(t)) {
                TrackKind kind;
                int64_t duration;
                const LocalSet* seq;
                sequenceOf(st, *track, kind, duration, &seq);
                if (kind == TrackKind::Picture || kind == TrackKind::Sound) {
                    m_info.essenceDuration = duration;
                    break;
                }
            }
    }
    // Items the descriptor lacks, such as picture sizes in a sound descriptor, leave the values in
    // m_info as they were.
    readU32(*descriptor, tagStoredWidth, m_info.storedWidth);
    readU32(*descriptor, tagStoredHeight, m_info.storedHeight);
    readU32(*descriptor, tagDisplayHeight, m_info.displayHeight);
    if (const auto* v = descriptor->item(tagFrameLayout); v && v->size() == 1)
        m_info.frameLayout = (*v)[0];
    readUl(*descriptor, tagPictureCoding, m_info.pictureCoding);
    readU32(*descriptor, tagQuantizationBits, m_info.quantizationBits);
    readRational(*descriptor, tagAudioSamplingRate, m_info.audioSamplingRate);
    readU32(*descriptor, tagChannelCount, m_info.channelCount);
    // A two-byte item, which readU32 would refuse because it insists on four.
    if (const auto* v = descriptor->item(tagBlockAlign); v && v->size() == 2)
        m_info.blockAlign = uint32_t(readBE(v->data(), 2));
    return true;
}

void Reader::classifyEssence(const Scan& scan)
{
    // Essence kind from the labels: the VC-3 coding family is DNxHD; the
    // editing system's Motion JPEG resolutions sit in its registered
    // 0E.04.02.01.02 space; sound without coding is PCM.
    const LocalSet* descriptor = scan.descriptor;
    const bool picture =
        descriptor->kind == kindCdci || descriptor->kind == kindRgba || descriptor->kind == kindGenericPicture;
    const bool sound =
        descriptor->kind == kindWave || descriptor->kind == kindGenericSound || descriptor->kind == kindAes3;
    const UL& pc = m_info.pictureCoding;
    if (picture) {
        // Byte 12 names the coding family; the bytes after it are not compared, so the variants of
        // a family are treated alike.
        if (isKey(pc.data()) && pc[8] == 0x04 && pc[9] == 0x01 && pc[10] == 0x02 && pc[11] == 0x02 && pc[12] == 0x71)
            m_info.essence = Essence::Dnxhd;
        else if (isKey(pc.data()) && pc[8] == 0x0E && pc[9] == 0x04 && pc[10] == 0x02 && pc[11] == 0x01 &&
                 pc[12] == 0x02)
            m_info.essence = Essence::MotionJpeg;
        else
            m_info.essence = Essence::Unsupported;
    } else if (sound) {
        m_info.essence = Essence::Pcm;
    } else {
        m_info.essence = Essence::Unsupported;
    }
    // findEssenceTrack counted the tracks of the material package. When the descriptor is not a
    // picture one, that count of video tracks is withdrawn.
    if (!picture)
        m_info.videoTracks = 0;
}

void Reader::readStartTimecode(const Scan& scan)
{
    // Start timecode: the file package's source timecode, else the material package's.
    const LocalSet* tc = timecodeOf(scan.st, *scan.filePackage);
    // scan.material is set by now, because read() stops when findEssenceTrack finds no material
    // package.
    if (!tc)
        tc = timecodeOf(scan.st, *scan.material);
    if (tc) {
        readI64(*tc, tagStartTimecode, m_info.startTimecode);
        if (const auto* v = tc->item(tagRoundedBase); v && v->size() == 2)
            m_info.timecodeBase = uint16_t(readBE(v->data(), 2));
        if (const auto* v = tc->item(tagDropFrame); v && v->size() == 1)
            m_info.dropFrame = (*v)[0] != 0;
    }
}

void Reader::locateEssence(Scan& scan)
{
    // Essence layout: the elements of the essence track only, where the
    // body interleaves several tracks.
    Structure& st = scan.st;
    const uint32_t trackNumber = scan.trackNumber;
    if (trackNumber != 0) {
        // Both flags are needed before anything is erased. If no element carries the track's
        // number, filtering would remove them all, so the list is then kept as it is.
        bool own = false, other = false;
        for (const auto& e : st.elements)
            (e.trackNumber == trackNumber ? own : other) = true;
        if (own && other)
            st.elements.erase(std::remove_if(st.elements.begin(), st.elements.end(),
                                             [&](const Structure::Element& e) { return e.trackNumber != trackNumber; }),
                              st.elements.end());
    }
    if (st.elements.empty())
        return; // described but without essence: nothing to locate
    // The walk adds elements in file order, so this is the first one that is left. With several
    // elements, dataLength covers just that first one.
    m_layout.dataStart = st.elements.front().offset;
    m_layout.dataLength = st.elements.front().length;
    // Header and footer may carry segments in an arbitrary order; the unit offsets below are
    // joined in the order of their start positions.
    std::sort(st.segments.begin(), st.segments.end(),
              [](const IndexSegment& a, const IndexSegment& b) { return a.start < b.start; });
    for (const auto& seg : st.segments) {
        if (seg.editRate.valid() && !m_layout.indexRate.valid())
            m_layout.indexRate = seg.editRate;
        // The first segment in start order with a nonzero count sets the unit size for the whole
        // essence.
        if (seg.editUnitByteCount > 0 && m_layout.unitByteCount == 0)
            m_layout.unitByteCount = seg.editUnitByteCount;
    }
    if (st.elements.size() > 1) {
        for (const auto& e : st.elements) {
            m_layout.elementOffsets.push_back(e.offset);
            m_layout.elementSizes.push_back(e.length);
        }
        // With several elements the lists above give place and size of each one, so a constant
        // unit size is not used beside them.
        m_layout.unitByteCount = 0;
    } else if (m_layout.unitByteCount == 0) {
        // One element holding units of varying size. An offset that falls back ends its own
        // segment and the next one is still tried: after 0, 100, 200 a repeated segment starting
        // at 0 adds nothing.
        for (const auto& seg : st.segments)
            for (int64_t off : seg.streamOffsets) {
                // Offsets must rise and stay inside the element.
                if (off < 0 || off > m_layout.dataLength ||
                    (!m_layout.unitOffsets.empty() && off < m_layout.unitOffsets.back()))
                    break;
                m_layout.unitOffsets.push_back(off);
            }
        // The end of the element closes the list, so unit i reaches from entry i to entry i + 1.
        // Offsets 0, 100, 250 in an element of 400 bytes become 0, 100, 250, 400: units of 100,
        // 150 and 150 bytes.
        if (!m_layout.unitOffsets.empty())
            m_layout.unitOffsets.push_back(m_layout.dataLength);
    }
}

} // namespace Mxf
} // namespace MediaLib
