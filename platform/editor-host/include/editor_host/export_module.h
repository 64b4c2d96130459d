// The image editor's export-module interface as our plug-ins and our host
// program see it: the entry point and its selectors, the about and export
// records, the handle procedures, the basic suite, the channel-ports suite
// and the plug-in property list that names the entry. Structures are defined
// by field; nothing here depends on the editor's own byte layouts.
#pragma once

#include "com/fourcc.h"

#include <cstdint>

namespace editorhost {

using com::fourcc;

using OSErr = std::int16_t;
using SPErr = std::int32_t;

// Selectors of the export entry.
enum ExportSelector : std::int16_t {
    exportSelectorAbout = 0,
    exportSelectorStart = 1,
    exportSelectorContinue = 2,
    exportSelectorFinish = 3,
    exportSelectorPrepare = 4,
};

// Result codes the host understands.
constexpr OSErr noErr = 0;
constexpr OSErr memFullErr = -108;
constexpr OSErr exportBadModeErr = -30201; // the document's mode is not supported
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = 0x53214e46; // "S!NF"
constexpr SPErr kSPBadParameterError = 0x50617261;  // "Para"

constexpr std::int16_t plugInModeRGBColor = 3;

// Opaque handle to host-managed memory.
struct HostHandleData;
using Handle = HostHandleData*;

struct PlatformData {
    void* parentWindow; // the host window dialogs are shown over (may be null)
};

using NewHandleProc = Handle (*)(std::int32_t size);
using DisposeHandleProc = void (*)(Handle h);
using GetHandleSizeProc = std::int32_t (*)(Handle h);
using SetHandleSizeProc = OSErr (*)(Handle h, std::int32_t newSize);
using LockHandleProc = void* (*)(Handle h, std::uint8_t moveHigh);
using UnlockHandleProc = void (*)(Handle h);
using RecoverSpaceProc = void (*)(std::int32_t size);
using DisposeRegularHandleProc = void (*)(Handle h);

constexpr std::int16_t kCurrentHandleProcsVersion = 1;
constexpr std::int16_t kCurrentHandleProcsCount = 8;

struct HandleProcs {
    std::int16_t handleProcsVersion;
    std::int16_t numHandleProcs;
    NewHandleProc newProc;
    DisposeHandleProc disposeProc;
    GetHandleSizeProc getSizeProc;
    SetHandleSizeProc setSizeProc;
    LockHandleProc lockProc;
    UnlockHandleProc unlockProc;
    RecoverSpaceProc recoverSpaceProc;
    DisposeRegularHandleProc disposeRegularHandleProc;
};

// Basic suite: suites are acquired by name and version.
struct BasicSuite {
    SPErr (*AcquireSuite)(const char* name, std::int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, std::int32_t version);
};

// Channel ports: rectangles are top, left, bottom, right.
struct PortRect {
    std::int32_t top;
    std::int32_t left;
    std::int32_t bottom;
    std::int32_t right;
};

struct PixelMemoryDesc {
    void* data;
    std::int32_t rowBits;
    std::int32_t colBits;
    std::int32_t bitOffset;
    std::int32_t depth;
};

struct ChannelPortData;
using ChannelReadPort = ChannelPortData*;

inline constexpr char kChannelPortsSuiteName[] = "Photoshop ChannelPorts Suite for Plug-ins";
constexpr std::int32_t kChannelPortsSuiteVersion3 = 3;

// Routines in the suite's published order; the ones our plug-ins never call
// are kept as reserved slots so the order holds.
struct ChannelPortsSuite3 {
    SPErr (*CountLevels)(ChannelReadPort port, std::int32_t* count);
    SPErr (*GetDepth)(ChannelReadPort port, std::int32_t level, std::int32_t* depth);
    SPErr (*GetDataBounds)(ChannelReadPort port, std::int32_t level, PortRect* bounds);
    void* reserved4;
    void* reserved5;
    void* reserved6;
    void* reserved7;
    void* reserved8;
    void* reserved9;
    SPErr (*ReadPixelsFromLevel)(ChannelReadPort port, std::int32_t level, PortRect* rect,
                                 const PixelMemoryDesc* destination);
};

// One channel of the document; lists are chained by next.
struct ReadChannelDesc {
    const ReadChannelDesc* next;
    ChannelReadPort port;
    std::int32_t depth;
    PortRect bounds;
    const char* name;
};

struct DocumentInfo {
    const ReadChannelDesc* mergedCompositeChannels; // red, green, blue
    const ReadChannelDesc* mergedTransparency;      // null when the image is opaque
    const ReadChannelDesc* mergedLayerMask;         // null when there is none
};

struct AboutRecord {
    PlatformData* platformData;
    const BasicSuite* sSPBasic;
};

struct ImageSize16 {
    std::int16_t rows;
    std::int16_t cols;
};

struct Rect16 {
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

struct ExportRecord {
    std::int32_t maxData;
    std::int16_t imageMode;
    ImageSize16 imageSize;
    std::int16_t depth;
    std::int16_t planes;
    Rect16 theRect;              // area the plug-in asks for next; empty ends the loop
    std::uint8_t filename[256];  // Pascal string: length byte, then text
    PlatformData* platformData;
    HandleProcs* handleProcs;
    DocumentInfo* documentInfo;
    const BasicSuite* sSPBasic;
};

// The exported entry: selector, record (AboutRecord for selector 0, else
// ExportRecord), the plug-in's data word, the host's result code.
using ExportEntryProc = void (*)(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result);

// Every module exports this resource lookup (as a Windows module would carry
// resources): the data and size of resource (type, id), or null.
using ModuleResourceProc = const void* (*)(std::uint32_t type, std::int16_t id, std::uint32_t* size);
inline constexpr char kModuleResourceSymbol[] = "ExportModuleResource";

// Plug-in property list, resource 'PIPL' 16000: a 16-bit 1, a 32-bit list
// version 0, a 32-bit property count, then per property vendor, key (both
// four-character codes), a 32-bit id 0, a 32-bit length and the data padded
// to a multiple of 4 bytes. Integers are little-endian.
constexpr std::uint32_t kPiplResourceType = fourcc("PIPL");
constexpr std::int16_t kPiplResourceId = 16000;
constexpr std::uint32_t kPiplVendor = fourcc("8BIM");
constexpr std::uint32_t kPiplKind = fourcc("kind");
constexpr std::uint32_t kPiplName = fourcc("name");
constexpr std::uint32_t kPiplVersion = fourcc("vers");
constexpr std::uint32_t kPiplEntryX86 = fourcc("wx86");
constexpr std::uint32_t kPiplModes = fourcc("mode");
constexpr std::uint32_t kPiplEnable = fourcc("enbl");
constexpr std::uint32_t kExportModuleKind = fourcc("8BEM");
constexpr std::uint8_t kModeBitRGB = 0x10; // first byte of the supported-modes field

} // namespace editorhost
