// The two symbols the export module shows its host; everything else of the
// module stays inside it.
#include "plugin_entry.h"

extern "C" __attribute__((visibility("default"))) void KelvareMain(std::int16_t selector, void* record,
                                                                   std::intptr_t* data, std::int16_t* result)
{
    kelvare::kelvareMain(selector, record, data, result);
}

extern "C" __attribute__((visibility("default"))) const void* ExportModuleResource(std::uint32_t type, std::int16_t id,
                                                                                   std::uint32_t* size)
{
    return kelvare::moduleResource(type, id, size);
}
