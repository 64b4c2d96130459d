// The macro op codec: turns one raw macro operation record (as the switcher
// stores macros) into a named op whose parameters read and write as short
// texts, and back. Profiles carry macros through it. It reports failure only
// by giving no object or false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class MacroFieldType : std::uint8_t {
    UInt8, UInt16, UInt32, Bool8, Fixed16, Enum8, Enum16, Mask16,
    ArrayInt8, ArrayInt16, ArrayInt32, ArrayInt64, ArrayFixed511, Text
};

struct MacroOpEnumEntry {
    const char* name;
    std::uint32_t value;
};

// Entries sorted by the byte order of their names (the lookup bisects).
struct MacroOpEnumeration {
    const char* name;
    const MacroOpEnumEntry* entries;
    std::uint32_t count;

    bool valueByName(const std::string& name, std::uint32_t& value) const;
    const char* nameByValue(std::uint32_t value) const; // first match in table order, or null
};

extern const MacroOpEnumeration MacroOpVideoMode, MacroOpVideoSource, MacroOpAudioSource,
    MacroOpDownConvertMode, MacroOpVideoPort, MacroOpMultiViewLayout, MacroOpKeyType,
    MacroOpWipePattern, MacroOpBorderBevel, MacroOpFlyKeyLocation, MacroOpTransitionStyle,
    MacroOpTransitionSource, MacroOpDVEPattern, MacroOpAudioMixType, MacroOpCameraControlAction;

struct MacroOpParamDescriptor {
    const char* name;
    std::uint8_t isString;
    std::uint8_t isVariable;
    MacroFieldType type;
    std::uint16_t offset; // of the field; for arrays and texts, of the count or storage length
    const MacroOpEnumeration* enumeration;
};

struct MacroOpDescriptor {
    const char* name; // null for an unassigned id
    std::uint16_t id;
    std::uint32_t paramCount;
    const MacroOpParamDescriptor* params;
    std::uint16_t fixedLength; // 0 for the ops whose length comes from count fields
};

constexpr unsigned kMacroOpTableSize = 237;
constexpr unsigned kMacroOpCount = 234;

const MacroOpDescriptor* findMacroOpById(std::uint16_t id);
const MacroOpDescriptor* findMacroOpByName(const std::string& name);

// For tests: the whole descriptor table (kMacroOpTableSize entries), the
// name index (kMacroOpCount entries) and the fifteen enumerations.
struct MacroOpNameIndexEntry {
    const char* name;
    std::uint16_t id;
};
const MacroOpDescriptor* macroOpTable();
const MacroOpNameIndexEntry* macroOpNameIndex();
const MacroOpEnumeration* const* macroOpEnumerations(unsigned& count);

// One wrapper per record; it owns the record (a malloc block) and frees it.
class ZOLOpWrapper {
public:
    virtual ~ZOLOpWrapper();
    virtual std::uint16_t opId() const = 0;
    virtual const std::uint8_t* record() const = 0;
    virtual std::uint16_t byteLength() const = 0;
    virtual void toSwitcherByteOrder() = 0;
    virtual void toHostByteOrder() = 0;
    virtual bool parameterToString(unsigned index, std::string& out) const = 0;
    virtual bool parameterFromString(unsigned index, const std::string& in) = 0;

    ZOLOpWrapper(const ZOLOpWrapper&) = delete;
    ZOLOpWrapper& operator=(const ZOLOpWrapper&) = delete;

protected:
    explicit ZOLOpWrapper(std::uint8_t* record) : m_record(record) {}
    std::uint8_t* m_record;
};

// Wraps a record held in a malloc block of availableBytes bytes. On success
// the wrapper owns the block; on failure (null) the caller keeps it. Never
// reads outside the block.
ZOLOpWrapper* wrapMacroOpRecord(std::size_t availableBytes, std::uint8_t* record);

// A new record for an op: one length per variable parameter (element count
// of an array, storage length of a text including its NUL). Null for an
// unknown id, a wrong number of lengths, or a record that would not fit
// its 16-bit length.
ZOLOpWrapper* makeMacroOp(std::uint16_t opId, unsigned lengthCount, const std::uint16_t* lengths);

// The text of a fixed-point value as the profiles write it ("1.52588e-005").
std::string macroFixedToString(float value);
