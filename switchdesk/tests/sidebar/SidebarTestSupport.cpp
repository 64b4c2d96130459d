#include "SidebarTestSupport.h"

#include "APITypes.h"
#include "Artwork.h"
#include "ProgramFont.h"
#include "SwitcherFrameRate.h"

namespace sidebartest {

namespace {
class FixedFrameRate : public SwitcherFrameRate {
public:
    FixedFrameRate() { applyFrameRate(25); }
};
} // namespace

void prepare()
{
    static const bool once = [] {
        api::registerAllMetaTypes();
        addProgramFonts();
        initWidgetArtwork();
        if (!SwitcherFrameRate::instance())
            new FixedFrameRate;
        return true;
    }();
    (void)once;
}

} // namespace sidebartest
