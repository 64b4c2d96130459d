// The export module's entry: its selectors, the globals kept in the host's
// handle, and its resources.
#include "plugin_entry.h"

#include "export_dialog.h"
#include "export_rules.h"

#include "editor_host/host.h"

#include <QApplication>

#include <cstdlib>
#include <vector>

namespace kelvare {

using namespace editorhost;

namespace {

// Kept as the host hands it over; the channel ports are reached through the record.
[[maybe_unused]] const BasicSuite* g_basicSuite = nullptr;

// The host's handle procedures, when the record offers all we use.
const HandleProcs* hostProcs(const ExportRecord& record)
{
    const HandleProcs* p = record.handleProcs;
    if (p && p->handleProcsVersion == kCurrentHandleProcsVersion && p->numHandleProcs > 7 && p->newProc
        && p->disposeProc && p->getSizeProc && p->setSizeProc && p->lockProc && p->unlockProc)
        return p;
    return nullptr;
}

// Without host procedures the data word holds our own zeroed block.
PluginGlobals* acquireGlobals(const ExportRecord& record, std::intptr_t* data)
{
    const HandleProcs* procs = hostProcs(record);
    if (*data == 0) {
        if (procs) {
            Handle h = procs->newProc(std::int32_t(sizeof(PluginGlobals)));
            if (!h)
                return nullptr;
            *data = reinterpret_cast<std::intptr_t>(h);
        } else {
            void* block = std::calloc(1, sizeof(PluginGlobals));
            if (!block)
                return nullptr;
            *data = reinterpret_cast<std::intptr_t>(block);
        }
    }
    if (!procs)
        return reinterpret_cast<PluginGlobals*>(*data);
    Handle h = reinterpret_cast<Handle>(*data);
    if (procs->getSizeProc(h) < std::int32_t(sizeof(PluginGlobals)))
        return nullptr;
    return static_cast<PluginGlobals*>(procs->lockProc(h, 0));
}

void unlockGlobals(const ExportRecord& record, std::intptr_t* data)
{
    if (*data == 0)
        return;
    if (const HandleProcs* procs = hostProcs(record))
        procs->unlockProc(reinterpret_cast<Handle>(*data));
}

void disposeGlobals(const ExportRecord& record, std::intptr_t* data)
{
    if (*data == 0)
        return;
    if (const HandleProcs* procs = hostProcs(record)) {
        Handle h = reinterpret_cast<Handle>(*data);
        procs->unlockProc(h);
        procs->disposeProc(h);
    } else {
        std::free(reinterpret_cast<void*>(*data));
    }
    *data = 0;
}

void runAbout(const AboutRecord& record)
{
    if (!qApp)
        return;
    AboutBox box(hostWindow(record.platformData));
    box.exec();
}

void runExportDialog(PluginGlobals* globals)
{
    ExportDialog dialog(globals, hostWindow(globals->record->platformData));
    if (dialog.initialise())
        dialog.exec();
}

} // namespace

void kelvareMain(std::int16_t selector, void* record, std::intptr_t* data, std::int16_t* result)
{
    if (!record || !result)
        return;
    if (selector == exportSelectorAbout) {
        auto* about = static_cast<AboutRecord*>(record);
        g_basicSuite = about->sSPBasic;
        runAbout(*about);
        return;
    }
    if (!data) {
        *result = memFullErr;
        return;
    }
    auto* rec = static_cast<ExportRecord*>(record);
    g_basicSuite = rec->sSPBasic;
    PluginGlobals* globals = acquireGlobals(*rec, data);
    if (!globals) {
        *result = memFullErr;
        return;
    }
    globals->result = result;
    globals->record = rec;
    *result = noErr;
    switch (selector) {
    case exportSelectorStart:
        if (rec->imageMode != plugInModeRGBColor) {
            *result = exportBadModeErr;
        } else if (!qApp) {
            *result = kHostCannotShowDialog;
        } else {
            runExportDialog(globals);
            *result = 1;
        }
        disposeGlobals(*rec, data);
        break;
    case exportSelectorContinue:
        break;
    case exportSelectorFinish:
        disposeGlobals(*rec, data);
        break;
    case exportSelectorPrepare:
        applyPrepareEstimate(*rec);
        break;
    default:
        break;
    }
    unlockGlobals(*rec, data);
}

const void* moduleResource(std::uint32_t type, std::int16_t id, std::uint32_t* size)
{
    static const std::vector<std::uint8_t> pipl = buildPropertyList(
        {kExportModuleKind, "OVIK Switcher Media Pool...", 0x40000, "KelvareMain", {kModeBitRGB, 0, 0, 0},
         "in (PSHOP_ImageMode, RGBMode, RGB48Mode)"});
    if (type != kPiplResourceType || id != kPiplResourceId)
        return nullptr;
    if (size)
        *size = std::uint32_t(pipl.size());
    return pipl.data();
}

} // namespace kelvare
