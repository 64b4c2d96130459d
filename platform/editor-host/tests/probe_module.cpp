// A probe export module: it reads the document through the host's suites and
// writes what it saw, one line per call, to the file named by PROBE_OUT.
#include "editor_host/export_module.h"
#include "editor_host/host.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace editorhost;

namespace {

// Opens and closes the file for each line, so a line is on file as soon as the call returns, even
// if a later step crashes. It appends, so whoever sets PROBE_OUT must start with a fresh file;
// without the variable nothing is written.
void report(const std::string& line)
{
    const char* path = std::getenv("PROBE_OUT");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Samples are unsigned, so a real sum cannot be negative: -1 stands for a failed depth or bounds
// query and -2 for a failed read, and either one lands in the report in place of the sum.
long long channelSum(const ChannelPortsSuite3& suite, const ReadChannelDesc& ch, int rows, int cols)
{
    std::int32_t depth = 0;
    PortRect bounds{};
    if (suite.GetDepth(ch.port, 0, &depth) || suite.GetDataBounds(ch.port, 0, &bounds))
        return -1;
    // Rows are packed, with cols * depth bits from one to the next: 5 columns of 16 bits are 80
    // bits, or 10 bytes, and 3 such rows take 30 bytes.
    std::vector<std::uint8_t> data(std::size_t(rows) * std::size_t(cols) * std::size_t(depth / 8));
    PixelMemoryDesc desc{data.data(), cols * depth, depth, 0, depth};
    if (suite.ReadPixelsFromLevel(ch.port, 0, &bounds, &desc))
        return -2;
    long long sum = 0;
    for (std::size_t i = 0; i < std::size_t(rows) * std::size_t(cols); ++i)
        sum += depth == 8 ? data[i] : reinterpret_cast<const std::uint16_t*>(data.data())[i];
    return sum;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const void* ExportModuleResource(std::uint32_t type, std::int16_t id,
                                                                                   std::uint32_t* size)
{
    // Static because the caller gets a pointer into this list, which must outlive the call. The
    // entry name in it has to stay the same as the exported function's name, ProbeMain, which is
    // extern "C" so that the name is not mangled.
    static const std::vector<std::uint8_t> pipl = buildPropertyList(
        {kExportModuleKind, "Probe Export...", 0x40000, "ProbeMain", {kModeBitRGB, 0, 0, 0}, "in (RGBMode)"});
    if (type != kPiplResourceType || id != kPiplResourceId)
        return nullptr;
    if (size)
        *size = std::uint32_t(pipl.size());
    return pipl.data();
}

extern "C" __attribute__((visibility("default"))) void ProbeMain(std::int16_t selector, void* record,
                                                                 std::intptr_t* data, std::int16_t* result)
{
    // Answered before record is taken for an ExportRecord: this branch touches neither record nor
    // result.
    if (selector == exportSelectorAbout) {
        report("about");
        return;
    }
    auto* r = static_cast<ExportRecord*>(record);
    const int rows = r->imageSize.rows, cols = r->imageSize.cols;
    switch (selector) {
    case exportSelectorPrepare:
        report("prepare rows=" + std::to_string(rows) + " cols=" + std::to_string(cols) + " depth="
               + std::to_string(r->depth) + " planes=" + std::to_string(r->planes) + " mode="
               + std::to_string(r->imageMode));
        *result = noErr;
        break;
    case exportSelectorStart: {
        HandleProcs* procs = r->handleProcs;
        // The version and the number of entries are checked before any entry is called. When the
        // host offers no handle procs, *data is left alone and the export goes on without a
        // handle.
        if (procs && procs->handleProcsVersion == kCurrentHandleProcsVersion && procs->numHandleProcs > 7) {
            Handle h = procs->newProc(8);
            procs->lockProc(h, 0);
            *data = reinterpret_cast<std::intptr_t>(h);
        }
        const void* s = nullptr;
        // The name is a length byte followed by the characters, so the length is passed
        // explicitly: "C:\pics\logo.final.psd" has 22 in filename[0].
        std::string line = "start file=" + std::string(reinterpret_cast<const char*>(r->filename + 1), r->filename[0]);
        if (r->sSPBasic->AcquireSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion3, &s) == kSPNoError) {
            const auto& suite = *static_cast<const ChannelPortsSuite3*>(s);
            line += " sums=";
            for (const ReadChannelDesc* ch = r->documentInfo->mergedCompositeChannels; ch; ch = ch->next)
                line += std::to_string(channelSum(suite, *ch, rows, cols)) + ",";
            // Null for a document without transparency; the line then ends with the comma after
            // the last colour sum.
            if (const ReadChannelDesc* t = r->documentInfo->mergedTransparency)
                line += "alpha=" + std::to_string(channelSum(suite, *t, rows, cols));
            r->sSPBasic->ReleaseSuite(kChannelPortsSuiteName, kChannelPortsSuiteVersion3);
        }
        report(line);
        r->theRect = {0, 0, 1, std::int16_t(cols)}; // ask for one more call
        *result = noErr;
        break;
    }
    case exportSelectorContinue:
        report("continue");
        // The empty rectangle tells the host that no more data is wanted; left as start set it, it
        // would ask for yet another continue.
        r->theRect = {0, 0, 0, 0};
        *result = noErr;
        break;
    case exportSelectorFinish:
        report("finish");
        // *data still holds the handle made at start, if one was made. It is set to 0 after the
        // disposal so that a later call cannot use the dead handle.
        if (*data && r->handleProcs) {
            r->handleProcs->unlockProc(reinterpret_cast<Handle>(*data));
            r->handleProcs->disposeProc(reinterpret_cast<Handle>(*data));
            *data = 0;
        }
        *result = noErr;
        break;
    default:
        break;
    }
}
