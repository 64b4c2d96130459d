// The base fixture of the sidebar tests on a simulated switcher: the
// program-wide services, and Qt's wiring complaints checked once the test's
// widgets are gone.
#pragma once

#include "SidebarTestSupport.h"

#include <memory>

namespace sidebartest {

class SidebarSwitcherTest : public pagetest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        prepare();
        m_warnings = std::make_unique<WiringWarnings>();
    }
    void TearDown() override
    {
        releaseWidgets();
        m_warnings->report();
        m_warnings.reset();
        PageTest::TearDown();
    }
    // Drops the test's palettes and models while the switcher still lives,
    // so that complaints from their teardown are counted too.
    virtual void releaseWidgets() {}

private:
    std::unique_ptr<WiringWarnings> m_warnings;
};

} // namespace sidebartest
