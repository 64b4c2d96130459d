// libFuzzer entry for the macro op codec: walks the input as a macro (records
// back to back, as profiles and the switcher carry them), wraps every record,
// and reads and rewrites each parameter. Nothing may be read or written
// outside a record, and whatever reads back must set again.
#include "MacroOp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t available = size - pos;
        // An exact-size block, so ASan sees any read past it.
        auto* block = static_cast<std::uint8_t*>(std::malloc(available));
        std::memcpy(block, data + pos, available);
        std::unique_ptr<ZOLOpWrapper> w(wrapMacroOpRecord(available, block));
        if (!w) {
            std::free(block);
            return 0;
        }
        if (w->byteLength() > available || w->byteLength() < 4)
            std::abort();
        w->toHostByteOrder();
        const MacroOpDescriptor* d = findMacroOpById(w->opId());
        if (!d)
            std::abort();
        for (unsigned i = 0; i <= d->paramCount; ++i) {
            std::string text;
            if (w->parameterToString(i, text))
                w->parameterFromString(i, text);
            w->parameterFromString(i, std::string(reinterpret_cast<const char*>(data), size < 40 ? size : 40));
        }
        w->toSwitcherByteOrder();
        pos += w->byteLength();
    }
    return 0;
}
