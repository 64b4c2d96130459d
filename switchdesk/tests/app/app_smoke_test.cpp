/*
 * A window given no switcher must say so in its title.
 */
#include "SwitcherWindow.h"

#include <gtest/gtest.h>

TEST(SwitcherWindow, StartsDisconnected)
{
    SwitcherWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Not Connected"));
}
