#include "XmpFiles.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <mutex>

#include "medialib/MetaData.h"

namespace MediaLib {
namespace Xmp {

namespace {

const char kDynamicMedia[] = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

struct Property {
    const char16_t* key; // the store's name
    const char* path;    // inside the dynamic-media namespace
};
const Property kProperties[] = {
    {u"xmpDM:startTimecode/xmpDM:timeValue", "startTimecode/xmpDM:timeValue"},
    {u"xmpDM:timeFormat", "startTimecode/xmpDM:timeFormat"},
    {u"xmpDM:altTimecode/xmpDM:timeValue", "altTimecode/xmpDM:timeValue"},
    {u"xmpDM:tapeName", "tapeName"},
    {u"xmpDM:altTapeName", "altTapeName"},
    {u"xmpDM:videoFieldOrder", "videoFieldOrder"},
    {u"xmpDM:scene", "scene"},
    {u"xmpDM:shotName", "shotName"},
    {u"xmpDM:shotNumber", "shotNumber"},
};
const char16_t kDescription[] = u"dc:description[1]";

bool ready()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = xmp_init(); });
    return ok;
}

// Owners of the toolkit's handles.
struct FileHandle {
    XmpFilePtr f = nullptr;
    ~FileHandle()
    {
        if (f) {
            xmp_files_close(f, XMP_CLOSE_NOOPTION);
            xmp_files_free(f);
        }
    }
};
struct XmpHandle {
    XmpPtr x = nullptr;
    ~XmpHandle()
    {
        if (x) xmp_free(x);
    }
};
struct StringHandle {
    XmpStringPtr s = xmp_string_new();
    ~StringHandle() { xmp_string_free(s); }
};

} // namespace

bool serializeDynamicMedia(const MetaDataStore& store, size_t length, std::string& packet)
{
    if (!ready() || length == 0) return false;
    XmpHandle xmp;
    xmp.x = xmp_new_empty();
    if (!xmp.x) return false;
    for (const auto& p : kProperties)
        if (store.has(p.key)) xmp_set_property(xmp.x, kDynamicMedia, p.path, u8(store.value(p.key)).c_str(), 0);
    if (store.has(kDescription))
        xmp_set_localized_text(xmp.x, NS_DC, "description", "", "x-default", u8(store.value(kDescription)).c_str(), 0);
    StringHandle out;
    if (!xmp_serialize(xmp.x, out.s, XMP_SERIAL_EXACTPACKETLENGTH | XMP_SERIAL_USECOMPACTFORMAT, uint32_t(length)))
        return false;
    packet = xmp_string_cstr(out.s);
    return packet.size() == length;
}

bool load(const std::string& path, MetaDataStore& store)
{
    if (!ready()) return false;
    FileHandle file;
    file.f = xmp_files_open_new(path.c_str(), XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_ONLYXMP));
    if (!file.f) return false;
    XmpHandle xmp;
    xmp.x = xmp_files_get_new_xmp(file.f);
    if (!xmp.x) return false;
    StringHandle value;
    for (const auto& p : kProperties)
        if (xmp_get_property(xmp.x, kDynamicMedia, p.path, value.s, nullptr))
            store.set(p.key, u16(xmp_string_cstr(value.s)));
    StringHandle language;
    if (xmp_get_localized_text(xmp.x, NS_DC, "description", "", "x-default", language.s, value.s, nullptr))
        store.set(kDescription, u16(xmp_string_cstr(value.s)));
    return true;
}

} // namespace Xmp
} // namespace MediaLib
