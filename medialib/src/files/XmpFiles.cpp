// The clip's dynamic-media properties read from and written into media
// files through the XMP toolkit; toolkit errors leave the file as it was.
#include "XmpFiles.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {
namespace Xmp {

namespace {

const char kDynamicMedia[] = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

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
        if (x)
            xmp_free(x);
    }
};
struct StringHandle {
    XmpStringPtr s = xmp_string_new();
    ~StringHandle() { xmp_string_free(s); }
};
struct IteratorHandle {
    XmpIteratorPtr i = nullptr;
    ~IteratorHandle()
    {
        if (i)
            xmp_iterator_free(i);
    }
};

std::string nowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

} // namespace

bool writeDynamicMedia(const MetaDataStore& store, _Xmp* meta)
{
    if (!ready() || !meta)
        return false;
    auto setDm = [&](const char* path, const std::u16string& value) {
        xmp_set_property(meta, kDynamicMedia, path, u8(value).c_str(), 0);
    };
    const QMX::Util::CTimeCode start = store.startTimeCode();
    // Drop-frame counts keep their ';' before the frames: it is what tells
    // readers (and the toolkit's own timecode-track update) that frames drop.
    const std::u16string startText = u16(start.toString(false));
    setDm("startTimecode/xmpDM:timeValue", startText);
    setDm("altTimecode/xmpDM:timeValue", startText);
    setDm("timeFormat", MetaDataStore::timeFormatName(start.rate));
    // Readers that follow the struct form find the format inside the start timecode.
    setDm("startTimecode/xmpDM:timeFormat", MetaDataStore::timeFormatName(start.rate));
    // Only a clip's own tape name: the toolkit also names the timecode
    // track's source after it, where the placeholder "None" would read as a reel.
    if (!store.value(MetaKeys::tapeName).empty()) {
        setDm("tapeName", store.tapeName());
        setDm("altTapeName", store.tapeName());
    }
    setDm("videoFieldOrder", store.fieldOrderText());
    xmp_set_localized_text(meta, NS_DC, "description", "", "x-default", u8(store.description()).c_str(), 0);
    setDm("scene", store.scene());
    setDm("shotName", store.shotName());
    setDm("shotNumber", store.shotNumber());
    setDm("videoFrameSize/stDim:w", store.imageWidthText());
    setDm("videoFrameSize/stDim:h", store.imageHeightText());
    setDm("startTimeScale", store.frameDurationScaleText());
    setDm("startTimeSampleSize", store.frameDurationText());
    const std::u16string modified = store.modifyDateText();
    xmp_set_property(meta, NS_XAP, "ModifyDate", modified.empty() ? nowText().c_str() : u8(modified).c_str(), 0);
    return true;
}

bool serializeDynamicMedia(const MetaDataStore& store, size_t length, std::string& packet)
{
    if (!ready() || length == 0)
        return false;
    XmpHandle xmp;
    xmp.x = xmp_new_empty();
    if (!xmp.x || !writeDynamicMedia(store, xmp.x))
        return false;
    StringHandle out;
    if (!xmp_serialize(xmp.x, out.s, XMP_SERIAL_EXACTPACKETLENGTH | XMP_SERIAL_USECOMPACTFORMAT, uint32_t(length)))
        return false;
    packet = xmp_string_cstr(out.s);
    return packet.size() == length;
}

std::string toolkitPath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (!getcwd(folder, sizeof folder))
        return path;
    return std::string(folder) + "/" + path;
}

namespace {

// "xmpDM:startTimecode/xmpDM:timeValue", "xmpDM:altTimecode/xmpDM:timeValue".
bool isTimecodeValue(const std::string& key)
{
    static const std::string kTail = "Timecode/xmpDM:timeValue";
    return key.size() > kTail.size() && key.compare(key.size() - kTail.size(), kTail.size(), kTail) == 0;
}

} // namespace

bool load(const std::string& path, MetaDataStore& store)
{
    if (!ready() || path.empty())
        return false;
    const std::string at = toolkitPath(path);
    FileHandle file;
    file.f = xmp_files_open_new(at.c_str(), XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USESMARTHANDLER));
    if (!file.f)
        file.f = xmp_files_open_new(at.c_str(), XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING));
    if (!file.f)
        return false;
    XmpHandle xmp;
    xmp.x = xmp_files_get_new_xmp(file.f);
    if (!xmp.x)
        return false;
    IteratorHandle iterator;
    iterator.i = xmp_iterator_new(xmp.x, nullptr, nullptr, XMP_ITER_JUSTLEAFNODES);
    if (!iterator.i)
        return false;
    StringHandle schema, name, value;
    uint32_t options = 0;
    while (xmp_iterator_next(iterator.i, schema.s, name.s, value.s, &options)) {
        const std::string key = xmp_string_cstr(name.s);
        // The library's own properties describe where the clip lives: never taken from a file.
        if (key.empty() || key.compare(0, 8, "MediaLib") == 0)
            continue;
        if (options & (XMP_PROP_VALUE_IS_STRUCT | XMP_PROP_VALUE_IS_ARRAY))
            continue;
        const std::string text = xmp_string_cstr(value.s);
        // A timecode that does not say a time (" 1:00:00:00") would start
        // the clip at a time the file never meant: it is left out.
        QMX::Util::CTimeCode time;
        if (isTimecodeValue(key) && !QMX::Util::CTimeCode::fromText(QMX::Util::kRateUnknown, text, time)) {
            std::fprintf(stderr, "%s: its %s \"%s\" is not a time: ignored\n", path.c_str(), key.c_str(), text.c_str());
            continue;
        }
        store.set(u16(key), u16(text));
    }
    // Files that keep the time format only inside the start timecode.
    if (store.timeFormat().empty() && store.has(u"xmpDM:startTimecode/xmpDM:timeFormat"))
        store.setTimeFormat(store.value(u"xmpDM:startTimecode/xmpDM:timeFormat"));
    return true;
}

} // namespace Xmp
} // namespace MediaLib
