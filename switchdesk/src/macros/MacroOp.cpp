// The macro op codec: the table of op records with their parameter layouts,
// the variable-length ops (camera values, labels, notes), and the number
// parsing and printing that keeps each parameter's text round-tripping.
#include "MacroOp.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Fields are read and written byte by byte in little-endian order, so records
// stay in the switcher's byte order on any host.
namespace {

// Starts at the highest byte and shifts each lower one in, so the hex bytes 34 12 with width 2
// give 0x1234. The result has 32 bits, so width must not exceed 4; eight-byte fields go through
// getLE64.
std::uint32_t getLE(const std::uint8_t* p, unsigned width)
{
    std::uint32_t v = 0;
    for (unsigned i = width; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// Stores only the low width bytes of v and drops the rest silently, so any range check belongs in
// the caller.
void putLE(std::uint8_t* p, unsigned width, std::uint64_t v)
{
    for (unsigned i = 0; i < width; ++i) {
        p[i] = std::uint8_t(v & 0xff);
        v >>= 8;
    }
}

std::uint64_t getLE64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (unsigned i = 8; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

// Adding 3 and clearing the two low bits takes 13 to 16 and leaves 16 alone.
constexpr std::uint32_t roundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }

} // namespace


// Expand this only after MacroOpLayoutWrapper is defined, as the generated class derives from it.
// The class name must match the one MACRO_OP_FACTORY puts together.
#define MACRO_OP_WRAPPER_CLASS(Name, Id)                                                      \
    class ZOLOpWrapper##Name final : public MacroOpLayoutWrapper {                            \
    public:                                                                                   \
        explicit ZOLOpWrapper##Name(std::uint8_t* record) : MacroOpLayoutWrapper(record) {}  \
    };

namespace {

// Reads and writes every parameter by the op's layout in the descriptor table;
// the per-op classes only give each op its own type.
class MacroOpLayoutWrapper : public ZOLOpWrapper {
public:
    explicit MacroOpLayoutWrapper(std::uint8_t* record) : ZOLOpWrapper(record) {}
    // Read from the record on every call and not cached, so the record's own header stays the one
    // source for the id, as it is for the length.
    std::uint16_t opId() const override { return std::uint16_t(getLE(m_record + 2, 2)); }
    const std::uint8_t* record() const override { return m_record; }
    std::uint16_t byteLength() const override { return std::uint16_t(getLE(m_record, 2)); }
    // Records are kept little-endian, as the switcher has them.
    void toSwitcherByteOrder() override {}
    void toHostByteOrder() override {}
    bool parameterToString(unsigned index, std::string& out) const override;
    bool parameterFromString(unsigned index, const std::string& in) override;
};

} // namespace

#include "MacroOpTables.inc"

// The wrapper owns its record and releases it with free, so a record handed to it must come from
// malloc or calloc, not from new or from the middle of a larger buffer.
ZOLOpWrapper::~ZOLOpWrapper() { std::free(m_record); }

// A binary search, so the entries must be sorted by name in strcmp order; a name put in the wrong
// place may not be found. The match is case-sensitive, and value is left alone on failure.
bool MacroOpEnumeration::valueByName(const std::string& text, std::uint32_t& value) const
{
    if (count == 0)
        return false;
    // Signed bounds let upper reach -1 when the text sorts before the first entry; an unsigned one
    // would wrap.
    std::int64_t lower = 0, upper = std::int64_t(count) - 1;
    while (lower <= upper) {
        const std::int64_t middle = lower + (upper - lower) / 2;
        const int c = std::strcmp(text.c_str(), entries[middle].name);
        // strcmp stops at the first zero byte, so the lengths are compared too. Without that, text
        // with a zero byte inside would match on the part before it.
        if (c == 0 && text.size() == std::strlen(entries[middle].name)) {
            value = entries[middle].value;
            return true;
        }
        if (c < 0 || c == 0)
            upper = middle - 1;
        else
            lower = middle + 1;
    }
    return false;
}

// The entries are ordered by name, not by value, so this has to scan. If two names share a value,
// the first one in the table is returned.
const char* MacroOpEnumeration::nameByValue(std::uint32_t value) const
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (entries[i].value == value)
            return entries[i].name;
    return nullptr;
}

const MacroOpDescriptor* findMacroOpById(std::uint16_t id)
{
    // The table is indexed by id and may have gaps, which are the slots without a name.
    if (id >= kMacroOpTableSize || !kOpTable[id].name)
        return nullptr;
    return &kOpTable[id];
}

// Searches kNameIndex, which must be sorted by name, and uses the id found there to reach the
// descriptor in kOpTable, so the two tables have to agree.
const MacroOpDescriptor* findMacroOpByName(const std::string& name)
{
    int lower = 0, upper = int(kMacroOpCount) - 1;
    while (lower <= upper) {
        const int middle = lower + (upper - lower) / 2;
        const int c = std::strcmp(name.c_str(), kNameIndex[middle].name);
        if (c == 0 && name.size() == std::strlen(kNameIndex[middle].name))
            return &kOpTable[kNameIndex[middle].id];
        if (c <= 0)
            upper = middle - 1;
        else
            lower = middle + 1;
    }
    return nullptr;
}

const MacroOpDescriptor* macroOpTable() { return kOpTable; }
const MacroOpNameIndexEntry* macroOpNameIndex() { return kNameIndex; }

const MacroOpEnumeration* const* macroOpEnumerations(unsigned& count)
{
    static const MacroOpEnumeration* const all[] = {
        &MacroOpVideoMode, &MacroOpVideoSource, &MacroOpAudioSource, &MacroOpDownConvertMode,
        &MacroOpVideoPort, &MacroOpMultiViewLayout, &MacroOpKeyType, &MacroOpWipePattern,
        &MacroOpBorderBevel, &MacroOpFlyKeyLocation, &MacroOpTransitionStyle,
        &MacroOpTransitionSource, &MacroOpDVEPattern, &MacroOpAudioMixType,
        &MacroOpCameraControlAction};
    count = sizeof(all) / sizeof(all[0]);
    return all;
}

namespace {

// ---- the variable ops -------------------------------------------------------

enum : std::uint16_t {
    // These ids steer the layout choices below and must equal those in the descriptor table. An op
    // without a fixed length that is missing here gets length 0 from variableLength, and
    // wrapMacroOpRecord refuses it.
    kStartRecordMacro = 10,
    kCameraVoidBool = 13, kCameraByte = 14, kCamera16 = 15, kCamera32 = 16, kCamera64 = 17,
    kCameraFixed16 = 18,
    kMacroLabel = 35, kMacroNote = 36
};

// Relies on the camera ids being consecutive, 13 to 18.
bool isCameraOp(std::uint16_t id) { return id >= kCameraVoidBool && id <= kCameraFixed16; }

// Bytes before the variable part: the count and length fields lie inside it.
std::uint32_t fixedPartLength(std::uint16_t id)
{
    // Camera ops keep their element count at byte 8, and kStartRecordMacro has two lengths at
    // bytes 6 and 8, so ten bytes are needed. Labels and notes have a single length at byte 6, so
    // eight are enough.
    if (isCameraOp(id) || id == kStartRecordMacro)
        return 10;
    if (id == kMacroLabel || id == kMacroNote)
        return 8;
    return 0;
}

// Record length from the element count or text storage lengths (a, b);
// 64-bit so that no count wraps.
std::uint64_t variableLength(std::uint16_t id, std::uint64_t a, std::uint64_t b)
{
    // For camera ops a counts elements, for the others bytes of text; only kStartRecordMacro uses
    // b. The offsets must agree with elementStart and textLocation. Three 16-bit elements take 10
    // + 6 = 16 bytes; texts of 8 and 16 bytes take 34, rounded up to 36.
    switch (id) {
    case kCameraVoidBool:
    case kCameraByte: return roundUp4(std::uint32_t(10 + a));
    case kCamera16: return roundUp4(std::uint32_t(10 + 2 * a));
    case kCamera32: return 12 + 4 * a;
    case kCamera64: return 16 + 8 * a;
    case kCameraFixed16: return 12 + 2 * a;
    case kMacroLabel:
    case kMacroNote: return roundUp4(std::uint32_t(8 + a));
    case kStartRecordMacro: return roundUp4(std::uint32_t(10 + a + b));
    default: return 0;
    }
}

unsigned elementWidth(MacroFieldType t)
{
    // The default stands for ArrayInt64, so a new array type of another width needs its own case.
    switch (t) {
    case MacroFieldType::ArrayInt8: return 1;
    case MacroFieldType::ArrayInt16:
    case MacroFieldType::ArrayFixed511: return 2;
    case MacroFieldType::ArrayInt32: return 4;
    default: return 8;
    }
}

unsigned elementStart(MacroFieldType t)
{
    switch (t) {
    case MacroFieldType::ArrayInt8:
    case MacroFieldType::ArrayInt16: return 10;
    case MacroFieldType::ArrayInt64: return 16;
    default: return 12;
    }
}

// Where the characters of text parameter `index` start, and how many bytes
// are reserved for them.
void textLocation(const std::uint8_t* rec, std::uint16_t id, unsigned index, unsigned& start,
                  unsigned& size)
{
    // The two texts lie back to back, and the second starts where the storage of the first ends,
    // not where its characters end. With lengths 8 and 16 they start at bytes 10 and 18.
    if (id == kStartRecordMacro) {
        const unsigned a = getLE(rec + 6, 2);
        if (index == 1) {
            start = 10;
            size = a;
        } else {
            start = 10 + a;
            size = getLE(rec + 8, 2);
        }
    } else {
        start = 8;
        size = getLE(rec + 6, 2);
    }
}

// ---- numbers as text -----------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The longest leading number of the text (white space skipped): sign and digits,
// and for fractions a point and an exponent. Empty when none forms.
std::string leadingNumber(const std::string& s, bool fraction)
{
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    const std::size_t begin = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (fraction && i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." pass as fractions,
    // while "-" and "." give an empty result.
    if (digits == 0)
        return {};
    // An exponent is taken only if a digit follows it: "2e3x" gives "2e3", but "2ex" gives "2".
    if (fraction && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return s.substr(begin, i - begin);
}

// A signed integer within [lo, hi]; magnitudes are gathered unsigned so no
// text overflows.
bool readInteger(const std::string& s, std::int64_t lo, std::int64_t hi, std::int64_t& value)
{
    const std::string n = leadingNumber(s, false);
    if (n.empty())
        return false;
    const bool negative = n[0] == '-';
    std::uint64_t magnitude = 0;
    for (char c : n) {
        if (!isDigit(c))
            continue;
        // Tested before the multiplication: the limit is the largest magnitude that still fits
        // after being multiplied by ten and having any digit added.
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            return false;
        magnitude = magnitude * 10 + unsigned(c - '0');
    }
    if (negative) {
        // Gets the size of lo without negating the lowest int64, which would overflow. For lo =
        // -2147483648 the limit is 2147483648; for lo = 0 the sum wraps round to 0, so only a
        // negative zero passes.
        if (magnitude > std::uint64_t(-(lo + 1)) + 1)
            return false;
        // A magnitude of 2^63 doesn't fit in int64, so one is taken off before the conversion and
        // once more after the negation.
        value = magnitude == 0 ? 0 : -std::int64_t(magnitude - 1) - 1;
    } else {
        if (magnitude > std::uint64_t(hi))
            return false;
        value = std::int64_t(magnitude);
    }
    return true;
}

bool readInt32(const std::string& s, std::int32_t& v)
{
    std::int64_t x;
    if (!readInteger(s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), x))
        return false;
    v = std::int32_t(x);
    return true;
}

// An unsigned 32-bit number; a minus sign negates it modulo 2^32 ('-1' is
// 4294967295), the magnitude must fit.
bool readUInt32(const std::string& s, std::uint32_t& v)
{
    const std::string n = leadingNumber(s, false);
    if (n.empty())
        return false;
    std::int64_t magnitude;
    // The sign is taken off because the range starts at 0 and readInteger would refuse "-1"; it is
    // applied to the 32-bit result afterwards.
    const std::string digits = (n[0] == '-' || n[0] == '+') ? n.substr(1) : n;
    if (!readInteger(digits, 0, 0xffffffffLL, magnitude))
        return false;
    v = n[0] == '-' ? std::uint32_t(0u - std::uint32_t(magnitude)) : std::uint32_t(magnitude);
    return true;
}

bool readDouble(const std::string& s, double& d)
{
    std::string n = leadingNumber(s, true);
    if (n.empty())
        return false;
    // std::from_chars accepts a leading minus but not a plus.
    if (n[0] == '+')
        n.erase(0, 1);
    // Unlike strtod this ignores the locale, so the decimal sign is always a point. A number
    // outside the range of double, such as "1e999", comes back as an error.
    const auto r = std::from_chars(n.data(), n.data() + n.size(), d, std::chars_format::general);
    return r.ec == std::errc() && std::isfinite(d);
}

// The nearest step of a fixed-point value (halves away from zero); a value
// beyond 32 bits is refused rather than converted.
bool scaleFixed(double d, double scale, std::int32_t& out)
{
    // The cast below cuts toward zero, so half a step is added first in the direction of the sign.
    // At scale 2048, -0.0003 becomes -0.6144 - 0.5 = -1.1144 and is stored as -1.
    const double v = d > 0 ? d * scale + 0.5 : d * scale - 0.5;
    // The negated form makes NaN fail as well. The bounds lie one beyond the int32 limits because
    // the cast drops the fraction, so 2147483647.5 is still accepted.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return false;
    out = std::int32_t(v);
    return true;
}

} // namespace

std::string macroFixedToString(float value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::general, 6);
    std::string s(buf, r.ptr);
    // The profiles write three exponent digits ("1.52588e-005").
    const std::size_t e = s.find('e');
    // Skips the e and its sign, then pads the digits: 1/65536 comes out as "1.52588e-05", and its
    // "05" becomes "005".
    if (e != std::string::npos && e + 2 <= s.size()) {
        std::string digits = s.substr(e + 2);
        while (digits.size() < 3)
            digits.insert(0, 1, '0');
        s = s.substr(0, e + 2) + digits;
    }
    return s;
}

namespace {

// Empty text gives no pieces, and a trailing comma adds none, so "1,2," gives two. "1,,2" gives
// three, and the number readers refuse the empty one.
std::vector<std::string> cutPieces(const std::string& s)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t comma = s.find(',', start);
        if (comma == std::string::npos) {
            pieces.push_back(s.substr(start));
            break;
        }
        pieces.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// The text is cleared first, so it is empty whenever this returns false: for an unknown op, an
// index past the parameters or an enumeration value without a name.
bool MacroOpLayoutWrapper::parameterToString(unsigned index, std::string& out) const
{
    out.clear();
    const MacroOpDescriptor* d = findMacroOpById(opId());
    if (!d || index >= d->paramCount)
        return false;
    const MacroOpParamDescriptor& p = d->params[index];
    const std::uint8_t* f = m_record + p.offset;
    switch (p.type) {
    case MacroFieldType::UInt8: out = std::to_string(f[0]); return true;
    case MacroFieldType::UInt16: out = std::to_string(getLE(f, 2)); return true;
    case MacroFieldType::UInt32: out = std::to_string(getLE(f, 4)); return true;
    case MacroFieldType::Bool8: out = f[0] ? "True" : "False"; return true;
    case MacroFieldType::Fixed16:
        // The bits are taken as signed before scaling: 0x00018000 is 98304 and prints as 1.5,
        // while 0xffff8000 prints as -0.5.
        out = macroFixedToString(float(std::int32_t(getLE(f, 4))) * (1.0f / 65536.0f));
        return true;
    case MacroFieldType::Enum8:
    case MacroFieldType::Enum16: {
        const char* name = p.enumeration->nameByValue(getLE(f, p.type == MacroFieldType::Enum8 ? 1 : 2));
        if (!name)
            return false;
        out = name;
        return true;
    }
    case MacroFieldType::Mask16: {
        const std::uint32_t mask = getLE(f, 2);
        // Looks at the five bits from 1 to 16 and skips those without a name. A mask of 5 prints
        // the names for 1 and 4, and an empty mask gives empty text.
        for (std::uint32_t bit = 1; bit <= 16; bit <<= 1) {
            const char* name = (mask & bit) ? p.enumeration->nameByValue(bit) : nullptr;
            if (!name)
                continue;
            if (!out.empty())
                out += ", ";
            out += name;
        }
        return true;
    }
    case MacroFieldType::Text: {
        unsigned start, size;
        textLocation(m_record, opId(), index, start, size);
        const char* chars = reinterpret_cast<const char*>(m_record + start);
        // strnlen stops at the reserved size, so text that fills its storage without a zero byte
        // is not read beyond it.
        out.assign(chars, strnlen(chars, size));
        return true;
    }
    default: { // numeric arrays
        // The count can be relied on because wrapMacroOpRecord and makeMacroOp tie it to the
        // record length. This holds for camera ops only, so the table must not give an array type
        // to another op.
        const unsigned count = getLE(m_record + 8, 2);
        const unsigned width = elementWidth(p.type);
        const std::uint8_t* e = m_record + elementStart(p.type);
        for (unsigned i = 0; i < count; ++i, e += width) {
            if (i)
                out += ", ";
            switch (p.type) {
            case MacroFieldType::ArrayInt8: out += std::to_string(std::int8_t(e[0])); break;
            case MacroFieldType::ArrayInt16: out += std::to_string(std::int16_t(getLE(e, 2))); break;
            case MacroFieldType::ArrayInt32: out += std::to_string(std::int32_t(getLE(e, 4))); break;
            case MacroFieldType::ArrayInt64: out += std::to_string(std::int64_t(getLE64(e))); break;
            default:
                out += macroFixedToString(float(std::int16_t(getLE(e, 2))) * (1.0f / 2048.0f));
                break;
            }
        }
        return true;
    }
    }
}

// Writes in place and never resizes the record, so texts and arrays must fit the storage it was
// made with. When a mask or an array fails at a later piece, the pieces before it are already
// stored.
bool MacroOpLayoutWrapper::parameterFromString(unsigned index, const std::string& in)
{
    const MacroOpDescriptor* d = findMacroOpById(opId());
    if (!d || index >= d->paramCount)
        return false;
    const MacroOpParamDescriptor& p = d->params[index];
    std::uint8_t* f = m_record + p.offset;
    switch (p.type) {
    case MacroFieldType::UInt8:
    case MacroFieldType::UInt16: {
        // Low bits of a 32-bit number, with no range test: '-1' is all ones.
        std::int32_t v;
        if (!readInt32(in, v))
            return false;
        putLE(f, p.type == MacroFieldType::UInt8 ? 1 : 2, std::uint32_t(v));
        return true;
    }
    case MacroFieldType::UInt32: {
        std::uint32_t v;
        if (!readUInt32(in, v))
            return false;
        putLE(f, 4, v);
        return true;
    }
    // Only the exact text "True" sets the field; other text, "true" included, stores 0 and still
    // counts as success.
    case MacroFieldType::Bool8: f[0] = in == "True" ? 1 : 0; return true;
    case MacroFieldType::Fixed16: {
        double dv;
        std::int32_t v;
        if (!readDouble(in, dv) || !scaleFixed(dv, 65536.0, v))
            return false;
        putLE(f, 4, std::uint32_t(v));
        return true;
    }
    case MacroFieldType::Enum8:
    case MacroFieldType::Enum16: {
        std::uint32_t v;
        if (!p.enumeration->valueByName(in, v))
            return false;
        putLE(f, p.type == MacroFieldType::Enum8 ? 1 : 2, v);
        return true;
    }
    case MacroFieldType::Mask16: {
        putLE(f, 2, 0);
        std::uint32_t mask = 0;
        for (const std::string& piece : cutPieces(in)) {
            std::string name;
            // Drops the space that parameterToString puts after each comma, since valueByName
            // wants an exact name.
            for (char c : piece)
                if (!isSpace(c))
                    name += c;
            std::uint32_t v;
            if (!p.enumeration->valueByName(name, v))
                return false;
            mask |= v;
            putLE(f, 2, mask);
        }
        return true;
    }
    case MacroFieldType::Text: {
        unsigned start, size;
        textLocation(m_record, opId(), index, start, size);
        // Keeps one byte for the zero written below: storage of 8 takes up to 7 characters, and
        // storage of 0 refuses even empty text.
        if (in.size() >= size)
            return false;
        std::memcpy(m_record + start, in.data(), in.size());
        m_record[start + in.size()] = 0;
        return true;
    }
    default: {
        const unsigned count = getLE(m_record + 8, 2);
        const std::vector<std::string> pieces = cutPieces(in);
        // The count is fixed in the record, so the text must bring exactly that many pieces; empty
        // text suits a count of 0.
        if (pieces.size() != count)
            return false;
        const unsigned width = elementWidth(p.type);
        std::uint8_t* e = m_record + elementStart(p.type);
        for (const std::string& piece : pieces) {
            if (p.type == MacroFieldType::ArrayInt64) {
                std::int64_t v;
                if (!readInteger(piece, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max(), v))
                    return false;
                putLE(e, 8, std::uint64_t(v));
            } else if (p.type == MacroFieldType::ArrayFixed511) {
                double dv;
                std::int32_t v;
                if (!readDouble(piece, dv) || !scaleFixed(dv, 2048.0, v))
                    return false;
                putLE(e, 2, std::uint32_t(v));
            } else {
                std::int32_t v;
                if (!readInt32(piece, v))
                    return false;
                putLE(e, width, std::uint32_t(v));
            }
            e += width;
        }
        return true;
    }
    }
}

using WrapFunction = ZOLOpWrapper* (*)(std::uint8_t*);

// The nothrow form turns a failed allocation into null, and the record then still belongs to the
// caller.
template <class W>
ZOLOpWrapper* wrapAs(std::uint8_t* record)
{
    return new (std::nothrow) W(record);
}

struct FactoryTable {
    // Indexed by op id; ids that MACRO_OP_ALL_IDS doesn't list stay null. Both callers check only
    // kOpTable before calling an entry, so the two must cover the same ids.
    WrapFunction fn[kMacroOpTableSize];
    constexpr FactoryTable() : fn{}
    {
#define MACRO_OP_FACTORY(Name, Id) fn[Id] = &wrapAs<ZOLOpWrapper##Name>;
        MACRO_OP_ALL_IDS(MACRO_OP_FACTORY)
#undef MACRO_OP_FACTORY
    }
};
constexpr FactoryTable kFactories;

} // namespace

// The wrapper takes over the record only on success; after a null result the caller still has to
// free it. The record may be shorter than availableBytes, but not longer.
ZOLOpWrapper* wrapMacroOpRecord(std::size_t availableBytes, std::uint8_t* record)
{
    if (!record || availableBytes < 4)
        return nullptr;
    const std::uint32_t length = getLE(record, 2);
    const std::uint16_t id = std::uint16_t(getLE(record + 2, 2));
    if (length > availableBytes || length < 4)
        return nullptr;
    const MacroOpDescriptor* d = findMacroOpById(id);
    if (!d)
        return nullptr;
    if (d->fixedLength) {
        if (length != d->fixedLength)
            return nullptr;
    } else {
        // The count and length fields must lie inside the record before they
        // are read.
        if (length < fixedPartLength(id))
            return nullptr;
        std::uint64_t a, b = 0;
        if (isCameraOp(id)) {
            a = getLE(record + 8, 2);
        } else {
            a = getLE(record + 6, 2);
            if (id == kStartRecordMacro)
                b = getLE(record + 8, 2);
        }
        // The stored length must match exactly, padding included: a label with 5 bytes of text
        // storage needs 8 + 5 = 13, rounded up to 16, and a record that says 13 is refused.
        if (variableLength(id, a, b) != length)
            return nullptr;
    }
    return kFactories.fn[id](record);
}

// Each entry of lengths is an element count for an array or a storage size in bytes for a text,
// where the closing zero needs a byte of its own. The counts can't be changed through the
// wrapper's parameters later.
ZOLOpWrapper* makeMacroOp(std::uint16_t opId, unsigned lengthCount, const std::uint16_t* lengths)
{
    const MacroOpDescriptor* d = findMacroOpById(opId);
    if (!d)
        return nullptr;
    unsigned variable = 0;
    for (unsigned i = 0; i < d->paramCount; ++i)
        variable += d->params[i].isVariable ? 1 : 0;
    if (lengthCount != variable || (variable && !lengths))
        return nullptr;
    std::uint64_t length = d->fixedLength;
    // A fixed length of 0 marks a variable op. lengths[0] is read without a further test, so the
    // table must give such an op at least one variable parameter.
    if (!length)
        length = variableLength(opId, lengths[0], variable > 1 ? lengths[1] : 0);
    // The length field has 16 bits. For kCamera64, 8189 elements give 65528 and fit, while 8190
    // give 65536 and are refused.
    if (length > 0xffff)
        return nullptr;
    // Zero-filled, so unset fields and spare bytes are defined.
    auto* record = static_cast<std::uint8_t*>(std::calloc(1, std::size_t(length)));
    if (!record)
        return nullptr;
    putLE(record, 2, length);
    putLE(record + 2, 2, opId);
    // The counts go in before the record is wrapped, because the parameter methods use them to
    // find texts and to size arrays.
    if (isCameraOp(opId)) {
        putLE(record + 8, 2, lengths[0]);
    } else if (opId == kMacroLabel || opId == kMacroNote) {
        putLE(record + 6, 2, lengths[0]);
    } else if (opId == kStartRecordMacro) {
        putLE(record + 6, 2, lengths[0]);
        putLE(record + 8, 2, lengths[1]);
    }
    ZOLOpWrapper* w = kFactories.fn[opId](record);
    // Without a wrapper nothing owns the record yet, so it is freed here; otherwise the wrapper's
    // destructor does it.
    if (!w)
        std::free(record);
    return w;
}
