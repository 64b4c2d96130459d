// The export host: handle procedures, the channel ports the module reads the
// document through, the plug-in property list and loading a module by path.
#include "editor_host/host.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace editorhost {

// ---- handles -----------------------------------------------------------

struct HostHandleData {
    std::vector<std::uint8_t> bytes;
    // Number of outstanding locks; while it is above zero the block may not be resized.
    int locks = 0;
};

namespace {

// Guards g_liveHandles alone, not the contents of a handle. The counter is shared by the whole
// process, so liveHandles() reports the handles of all hosts together.
std::mutex g_handleMutex;
int g_liveHandles = 0;

Handle hostNewHandle(std::int32_t size)
{
    // A negative size would turn into a huge unsigned one in the cast below. Zero is accepted and
    // gives a valid handle with an empty block.
    if (size < 0)
        return nullptr;
    auto* h = new HostHandleData;
    h->bytes.assign(std::size_t(size), 0);
    std::lock_guard<std::mutex> lock(g_handleMutex);
    ++g_liveHandles;
    return h;
}

void hostDisposeHandle(Handle h)
{
    if (!h)
        return;
    delete h;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    --g_liveHandles;
}

std::int32_t hostGetHandleSize(Handle h) { return h ? std::int32_t(h->bytes.size()) : 0; }

// Resizes in place of the handle's identity: the handle stays the same while its storage may move.
// Growth is filled with zeros and shrinking drops the tail. Every refusal is reported as
// memFullErr, including a null handle or a negative size.
OSErr hostSetHandleSize(Handle h, std::int32_t size)
{
    if (!h || size < 0)
        return memFullErr;
    if (h->locks > 0)
        return memFullErr; // a locked block does not move
    h->bytes.resize(std::size_t(size), 0);
    return noErr;
}

// Locks nest, so two locks need two unlocks before the block can be resized. The returned address
// holds until a later resize or disposal; the second argument has no effect.
void* hostLockHandle(Handle h, std::uint8_t)
{
    if (!h)
        return nullptr;
    ++h->locks;
    return h->bytes.data();
}

void hostUnlockHandle(Handle h)
{
    // Surplus unlocks are ignored, which keeps the count from going negative and making a later
    // lock look like none.
    if (h && h->locks > 0)
        --h->locks;
}

// Blocks are ordinary heap vectors, so there is nothing to compact and the request is ignored.
void hostRecoverSpace(std::int32_t) {}

} // namespace

// ---- channel ports -------------------------------------------------------

struct ChannelPortData {
    ExportHost* host;
    // Index into Impl::planes, checked by planeOf at each use.
    int channel;
};

// The records and descriptors given to a plug-in point into this object, so it lives on the heap
// at a fixed address. The arrays have five entries for three colours, transparency and mask. Each
// descriptor's name points into a string in planes, so any change to planes means filling descs
// again, as setDocument does.
struct ExportHost::Impl {
    std::int32_t columns = 0, rows = 0, depth = 8;
    std::vector<ChannelPlane> planes; // 0-2 rgb, then transparency and mask when present
    int transparencyIndex = -1, maskIndex = -1;
    ChannelPortData ports[5]{};
    ReadChannelDesc descs[5]{};
    DocumentInfo document{};
    HandleProcs procs{};
    bool procsAvailable = true;
    BasicSuite basic{};
    ChannelPortsSuite3 suite{};
    std::map<int, PortRect> boundsOverride;
    int acquired = 0, released = 0, reads = 0;
};

namespace {

// The host whose suites are handed out.
ExportHost* g_activeHost = nullptr;
// The suite functions receive no host argument, so acquire and release find the current suite and
// its counters through these pointers. The constructor and call() set them together; the
// destructor clears them together.
ChannelPortsSuite3* g_activeSuite = nullptr;
int* g_acquired = nullptr;
int* g_released = nullptr;

// Plane and bounds of a port, or null.
const ChannelPlane* planeOf(ChannelReadPort port, ExportHost::Impl*& impl);

// Each plane has a single resolution, so the count is 1 and the other port functions accept only
// level 0.
SPErr portCountLevels(ChannelReadPort port, std::int32_t* count)
{
    ExportHost::Impl* impl = nullptr;
    if (!count || !planeOf(port, impl))
        return kSPBadParameterError;
    *count = 1;
    return kSPNoError;
}

SPErr portGetDepth(ChannelReadPort port, std::int32_t level, std::int32_t* depth)
{
    ExportHost::Impl* impl = nullptr;
    const ChannelPlane* plane = planeOf(port, impl);
    if (!depth || !plane || level != 0)
        return kSPBadParameterError;
    *depth = plane->depth;
    return kSPNoError;
}

// An override alters only what portGetDataBounds reports. The descriptors' bounds and the range
// check in portReadPixels keep using the real document size.
PortRect boundsOf(const ExportHost::Impl& impl, int channel)
{
    auto it = impl.boundsOverride.find(channel);
    if (it != impl.boundsOverride.end())
        return it->second;
    return {0, 0, impl.rows, impl.columns};
}

SPErr portGetDataBounds(ChannelReadPort port, std::int32_t level, PortRect* bounds)
{
    ExportHost::Impl* impl = nullptr;
    if (!bounds || !planeOf(port, impl) || level != 0)
        return kSPBadParameterError;
    *bounds = boundsOf(*impl, port->channel);
    return kSPNoError;
}

SPErr portReadPixels(ChannelReadPort port, std::int32_t level, PortRect* rect, const PixelMemoryDesc* dest)
{
    ExportHost::Impl* impl = nullptr;
    const ChannelPlane* plane = planeOf(port, impl);
    if (!plane || level != 0 || !rect || !dest || !dest->data)
        return kSPBadParameterError;
    // The rectangle is half-open and is refused rather than clipped. In a document 100 columns
    // wide, left 99 with right 100 is the last column, while right 101 or an empty rectangle is an
    // error.
    if (rect->top < 0 || rect->left < 0 || rect->bottom > impl->rows || rect->right > impl->columns
        || rect->top >= rect->bottom || rect->left >= rect->right)
        return kSPBadParameterError;
    const std::int64_t width = rect->right - rect->left;
    // Samples must be packed at the plane's own depth, with rows that start on whole bytes and may
    // carry padding. Ten 16-bit samples need rowBits of at least 160; 168 also passes, 164 does
    // not. The 64-bit width keeps the product from overflowing.
    if (dest->depth != plane->depth || dest->colBits != plane->depth || dest->bitOffset != 0
        || std::int64_t(dest->rowBits) < width * plane->depth || dest->rowBits % 8)
        return kSPBadParameterError;
    // Counted only once the request has passed its checks, so refused reads do not show in
    // pixelReads().
    ++impl->reads;
    auto* out = static_cast<std::uint8_t*>(dest->data);
    for (std::int32_t r = rect->top; r < rect->bottom; ++r) {
        // The destination starts at the rectangle's corner and the source at the document's. With
        // 100 columns, top 2 and left 5, the first pass writes to destination row 0 and reads from
        // sample 2 * 100 + 5 = 205.
        std::uint8_t* row = out + std::size_t(r - rect->top) * std::size_t(dest->rowBits / 8);
        const std::uint16_t* src = &plane->samples[std::size_t(r) * std::size_t(impl->columns) + std::size_t(rect->left)];
        if (plane->depth == 8) {
            for (std::int64_t c = 0; c < width; ++c)
                row[c] = std::uint8_t(src[c]);
        } else {
            // 16-bit samples are copied in the machine's byte order, two bytes each. The 8-bit
            // case above cannot be copied this way because its samples are also stored in 16-bit
            // elements and must be narrowed.
            std::memcpy(row, src, std::size_t(width) * 2);
        }
    }
    return kSPNoError;
}

SPErr basicAcquire(const char* name, std::int32_t version, const void** suite)
{
    if (!suite || !name || !g_activeSuite)
        return kSPBadParameterError;
    // Name and version must both match exactly. On a mismatch the caller's pointer is set to null,
    // so it does not keep an old value.
    if (std::strcmp(name, kChannelPortsSuiteName) != 0 || version != kChannelPortsSuiteVersion3) {
        *suite = nullptr;
        return kSPSuiteNotFoundError;
    }
    ++*g_acquired;
    *suite = g_activeSuite;
    return kSPNoError;
}

SPErr basicRelease(const char* name, std::int32_t version)
{
    if (!name || std::strcmp(name, kChannelPortsSuiteName) != 0 || version != kChannelPortsSuiteVersion3)
        return kSPSuiteNotFoundError;
    // After the active host is destroyed the counter pointer is null; a late release then still
    // succeeds but is not counted.
    if (g_released)
        ++*g_released;
    return kSPNoError;
}

} // namespace

// Gives the free port functions access to the private m_impl. It stands outside the unnamed
// namespace because the friend declaration in ExportHost refers to editorhost::ExportHostAccess.
class ExportHostAccess {
public:
    static ExportHost::Impl* impl(ExportHost* h) { return h->m_impl.get(); }
};

namespace {
// Resolves a port to its plane and hands back the owning Impl. Callers must test the returned
// pointer, not impl, because impl is already set when the channel index turns out to be out of
// range. The plane pointer lasts until the next setDocument.
const ChannelPlane* planeOf(ChannelReadPort port, ExportHost::Impl*& impl)
{
    if (!port || !port->host)
        return nullptr;
    impl = ExportHostAccess::impl(port->host);
    if (port->channel < 0 || std::size_t(port->channel) >= impl->planes.size())
        return nullptr;
    return &impl->planes[std::size_t(port->channel)];
}
} // namespace

// Builds the tables once and points both records at them. Those addresses lie inside this object
// and its Impl, which is why a host cannot be copied. The newest host becomes the active one.
ExportHost::ExportHost() : m_impl(new Impl)
{
    Impl& d = *m_impl;
    d.procs = {kCurrentHandleProcsVersion, kCurrentHandleProcsCount, hostNewHandle, hostDisposeHandle,
               hostGetHandleSize, hostSetHandleSize, hostLockHandle, hostUnlockHandle, hostRecoverSpace,
               hostDisposeHandle};
    d.basic = {basicAcquire, basicRelease};
    // Clearing the suite first leaves the reserved slots null; only the four routines below can be
    // called.
    d.suite = {};
    d.suite.CountLevels = portCountLevels;
    d.suite.GetDepth = portGetDepth;
    d.suite.GetDataBounds = portGetDataBounds;
    d.suite.ReadPixelsFromLevel = portReadPixels;
    m_platform.parentWindow = nullptr;
    m_export.maxData = 0x7FFFFFFF;
    m_export.imageMode = plugInModeRGBColor;
    m_export.platformData = &m_platform;
    m_export.handleProcs = &d.procs;
    m_export.documentInfo = &d.document;
    m_export.sSPBasic = &d.basic;
    m_about.platformData = &m_platform;
    m_about.sSPBasic = &d.basic;
    g_activeHost = this;
    g_activeSuite = &d.suite;
    g_acquired = &d.acquired;
    g_released = &d.released;
}

ExportHost::~ExportHost()
{
    // Only the active host clears the pointers, so destroying an older host does not cut off a
    // newer one.
    if (g_activeHost == this) {
        g_activeHost = nullptr;
        g_activeSuite = nullptr;
        g_acquired = g_released = nullptr;
    }
}

// Takes over the planes and rebuilds all that refers to them: ports, descriptors, the document's
// channel lists and the sizes in the export record. Descriptors from an earlier document are
// overwritten in place, so a plug-in must not keep them across this call.
void ExportHost::setDocument(std::int32_t columns, std::int32_t rows, std::int32_t depth, std::vector<ChannelPlane> rgb,
                             std::unique_ptr<ChannelPlane> transparency, std::unique_ptr<ChannelPlane> layerMask)
{
    Impl& d = *m_impl;
    d.columns = columns;
    d.rows = rows;
    d.depth = depth;
    d.planes = std::move(rgb);
    d.transparencyIndex = d.maskIndex = -1;
    // Both optional planes are appended before any descriptor is filled, because push_back may
    // move the planes and with them the names the descriptors point to.
    if (transparency) {
        d.transparencyIndex = int(d.planes.size());
        d.planes.push_back(std::move(*transparency));
    }
    if (layerMask) {
        d.maskIndex = int(d.planes.size());
        d.planes.push_back(std::move(*layerMask));
    }
    const int count = int(std::min<std::size_t>(d.planes.size(), 5));
    for (int i = 0; i < count; ++i) {
        d.ports[i] = {this, i};
        d.descs[i] = {nullptr, &d.ports[i], d.planes[std::size_t(i)].depth, {0, 0, rows, columns},
                      d.planes[std::size_t(i)].name.c_str()};
    }
    // Only the colour channels are chained, 0 to 1 to 2 and then null. Transparency and mask keep
    // a null next and are reached through their own document fields.
    const int composite = std::min(count, 3);
    for (int i = 0; i + 1 < composite; ++i)
        d.descs[i].next = &d.descs[i + 1];
    d.document.mergedCompositeChannels = composite > 0 ? &d.descs[0] : nullptr;
    d.document.mergedTransparency = d.transparencyIndex >= 0 ? &d.descs[d.transparencyIndex] : nullptr;
    d.document.mergedLayerMask = d.maskIndex >= 0 ? &d.descs[d.maskIndex] : nullptr;
    m_export.imageSize = {std::int16_t(rows), std::int16_t(columns)};
    m_export.depth = std::int16_t(depth);
    // The layer mask is left out of the count: RGB with transparency and a mask reports 4 planes,
    // not 5.
    m_export.planes = std::int16_t(d.planes.size() - (d.maskIndex >= 0 ? 1 : 0));
}

// Splits interleaved pixels into planes; the green sample of pixel 2, for example, comes from byte
// 2 * 4 + 1 = 9. Without alpha no transparency plane is passed, which marks the document as
// opaque, and a layer mask from an earlier document is dropped.
void ExportHost::setDocumentRgba8(std::int32_t columns, std::int32_t rows, const std::uint8_t* rgba, bool withAlpha)
{
    const std::size_t n = std::size_t(columns) * std::size_t(rows);
    std::vector<ChannelPlane> rgb(3);
    const char* names[] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; ++c) {
        rgb[std::size_t(c)].name = names[c];
        rgb[std::size_t(c)].depth = 8;
        rgb[std::size_t(c)].samples.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            rgb[std::size_t(c)].samples[i] = rgba[i * 4 + std::size_t(c)];
    }
    std::unique_ptr<ChannelPlane> alpha;
    if (withAlpha) {
        alpha.reset(new ChannelPlane{"Transparency", 8, std::vector<std::uint16_t>(n)});
        for (std::size_t i = 0; i < n; ++i)
            alpha->samples[i] = rgba[i * 4 + 3];
    }
    setDocument(columns, rows, 8, std::move(rgb), std::move(alpha));
}

void ExportHost::setFileName(const std::string& path)
{
    // The length has to fit in one byte, and the text in the 255 bytes after it, so longer paths
    // are cut. No terminator is written and bytes of an earlier, longer name may remain; the
    // length byte decides where the text ends.
    const std::size_t n = std::min<std::size_t>(path.size(), 255);
    m_export.filename[0] = std::uint8_t(n);
    std::memcpy(m_export.filename + 1, path.data(), n);
}

void ExportHost::setHandleProcsAvailable(bool on)
{
    m_impl->procsAvailable = on;
    // Only the record's pointer is withdrawn; the table stays filled, so the procedures can be
    // offered again.
    m_export.handleProcs = on ? &m_impl->procs : nullptr;
}

void ExportHost::setBoundsOverride(int channel, const PortRect& bounds) { m_impl->boundsOverride[channel] = bounds; }

std::int16_t ExportHost::call(ExportEntryProc entry, std::int16_t selector)
{
    // Starts as success, so an entry that writes no result counts as having succeeded.
    std::int16_t result = noErr;
    // Making this host active on each call lets several hosts exist and take turns, as long as
    // their calls do not overlap.
    g_activeHost = this;
    g_activeSuite = &m_impl->suite;
    g_acquired = &m_impl->acquired;
    g_released = &m_impl->released;
    void* record = selector == exportSelectorAbout ? static_cast<void*>(&m_about) : static_cast<void*>(&m_export);
    entry(selector, record, &m_data, &result);
    return result;
}

// Any non-zero result ends the run at once, without a finish call, so finish reaches the plug-in
// only when all earlier steps succeeded.
std::int16_t ExportHost::runExport(ExportEntryProc entry)
{
    std::int16_t r = call(entry, exportSelectorPrepare);
    if (r != noErr)
        return r;
    r = call(entry, exportSelectorStart);
    if (r != noErr)
        return r;
    // The plug-in asks for areas until it leaves the rectangle empty.
    for (int guard = 0; guard < 1000000; ++guard) {
        // A reference into the record, which the plug-in updates during start and continue, so
        // each pass tests the newest area. An area empty from the outset means continue is never
        // called. The loop limit stops a plug-in that never empties it, and finish is still sent
        // then.
        const Rect16& a = m_export.theRect;
        if (a.bottom <= a.top || a.right <= a.left)
            break;
        r = call(entry, exportSelectorContinue);
        if (r != noErr)
            return r;
    }
    return call(entry, exportSelectorFinish);
}

int ExportHost::liveHandles() const
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    return g_liveHandles;
}
int ExportHost::suitesAcquired() const { return m_impl->acquired; }
int ExportHost::suitesReleased() const { return m_impl->released; }
int ExportHost::pixelReads() const { return m_impl->reads; }

// ---- property list ---------------------------------------------------------

namespace {
void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(std::uint8_t(x >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p)
{
    // Each byte is widened before its shift, since a top byte of 0x80 or more would not fit a
    // signed int. Reading by bytes also works at offsets that are not multiples of 4.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void putProperty(std::vector<std::uint8_t>& v, std::uint32_t key, const std::vector<std::uint8_t>& data)
{
    put32(v, kPiplVendor);
    put32(v, key);
    put32(v, 0);
    // The length counts the data with its padding to a multiple of 4.
    const std::size_t padded = (data.size() + 3) / 4 * 4;
    // Five bytes of data give (5 + 3) / 4 * 4 = 8, so three zeros follow; data already a multiple
    // of 4 gets none.
    put32(v, std::uint32_t(padded));
    v.insert(v.end(), data.begin(), data.end());
    v.insert(v.end(), padded - data.size(), 0);
}
std::vector<std::uint8_t> cString(const std::string& s)
{
    std::vector<std::uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    return d;
}
} // namespace

std::vector<std::uint8_t> buildPropertyList(const PluginProperties& p)
{
    std::vector<std::uint8_t> v = {1, 0};
    put32(v, 0);
    // Must equal the number of putProperty calls below, because the parser reads exactly this many
    // properties and ignores what follows.
    put32(v, 6);
    std::vector<std::uint8_t> d;
    put32(d, p.kind);
    putProperty(v, kPiplKind, d);
    d.clear();
    // The name is stored with a length byte, so it is cut at 255 characters. The zero added after
    // it is not counted in that length.
    d.push_back(std::uint8_t(std::min<std::size_t>(p.name.size(), 255)));
    d.insert(d.end(), p.name.begin(), p.name.begin() + d[0]);
    d.push_back(0);
    putProperty(v, kPiplName, d);
    d.clear();
    put32(d, p.version);
    putProperty(v, kPiplVersion, d);
    putProperty(v, kPiplEntryX86, cString(p.entryName));
    putProperty(v, kPiplModes, p.modes);
    putProperty(v, kPiplEnable, cString(p.enableExpression));
    return v;
}

bool parsePropertyList(const void* data, std::size_t size, PluginProperties& out, std::string& error)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Ten bytes are the fixed header: 2 for the leading 1, 4 for the list version and 4 for the
    // count read below. The list version is not examined.
    if (!p || size < 10 || p[0] != 1 || p[1] != 0) {
        error = "not a plug-in property list";
        return false;
    }
    const std::uint32_t count = get32(p + 6);
    std::size_t pos = 10;
    PluginProperties props;
    for (std::uint32_t i = 0; i < count; ++i) {
        // pos never exceeds size, so this subtraction cannot wrap. The length check below compares
        // with the remaining bytes for the same reason, rather than adding an unchecked length to
        // pos.
        if (size - pos < 16) {
            error = "property list truncated";
            return false;
        }
        const std::uint32_t vendor = get32(p + pos), key = get32(p + pos + 4), len = get32(p + pos + 12);
        pos += 16;
        if (len > size - pos) {
            error = "property list truncated";
            return false;
        }
        const std::uint8_t* d = p + pos;
        // Reads text up to the first zero or the end of the property, whichever comes first, so a
        // missing terminator does not run into the next property.
        const auto text = [&](std::size_t from) {
            std::size_t n = from;
            while (n < len && d[n])
                ++n;
            return std::string(reinterpret_cast<const char*>(d + from), n - from);
        };
        // Properties of other vendors and unknown keys are skipped by their length. If a key
        // occurs twice, the later one wins.
        if (vendor == kPiplVendor) {
            if (key == kPiplKind && len >= 4)
                props.kind = get32(d);
            else if (key == kPiplName && len >= 1)
                props.name.assign(reinterpret_cast<const char*>(d + 1), std::min<std::size_t>(d[0], len - 1));
            else if (key == kPiplVersion && len >= 4)
                props.version = get32(d);
            else if (key == kPiplEntryX86)
                props.entryName = text(0);
            else if (key == kPiplModes)
                props.modes.assign(d, d + len);
            else if (key == kPiplEnable)
                props.enableExpression = text(0);
        }
        pos += len;
    }
    // Assigned only after the whole list has been read, so a failed parse leaves the caller's
    // properties unchanged.
    out = props;
    return true;
}

// ---- modules ---------------------------------------------------------------

ExportModule::~ExportModule() { unload(); }

// May be called repeatedly. The entry points into the module's code and has to be dropped with it.
// m_props is kept, so a null entry(), not the properties, tells that no module is loaded.
void ExportModule::unload()
{
    if (m_handle)
        ::dlclose(m_handle);
    m_handle = nullptr;
    m_entry = nullptr;
}

bool ExportModule::load(const std::string& path, std::string& error)
{
    // The previous module goes first, so a failed load leaves none loaded rather than the old one.
    unload();
    // RTLD_NOW makes unresolved symbols fail here instead of during an export, and RTLD_LOCAL
    // keeps this module's symbols from serving modules loaded later.
    m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* e = ::dlerror();
        error = e ? e : "cannot load module";
        return false;
    }
    auto resource = reinterpret_cast<ModuleResourceProc>(::dlsym(m_handle, kModuleResourceSymbol));
    std::uint32_t size = 0;
    const void* pipl = resource ? resource(kPiplResourceType, kPiplResourceId, &size) : nullptr;
    if (!pipl) {
        error = "module has no plug-in property list";
        unload();
        return false;
    }
    // The list lies in memory provided by the module, so it is parsed into copies in m_props while
    // the module is still loaded.
    if (!parsePropertyList(pipl, size, m_props, error)) {
        unload();
        return false;
    }
    if (m_props.kind != kExportModuleKind) {
        error = "module is not an export module";
        unload();
        return false;
    }
    // The bit for RGB is looked up in the first byte alone: 0x30 passes because it contains 0x10,
    // while 0x0F is refused.
    if (m_props.modes.empty() || !(m_props.modes[0] & kModeBitRGB)) {
        error = "module does not export RGB documents";
        unload();
        return false;
    }
    // The module names its own entry in the property list, so the lookup has to wait until the
    // list has been parsed and accepted.
    m_entry = reinterpret_cast<ExportEntryProc>(::dlsym(m_handle, m_props.entryName.c_str()));
    if (!m_entry) {
        error = "module entry '" + m_props.entryName + "' not found";
        unload();
        return false;
    }
    return true;
}

} // namespace editorhost
