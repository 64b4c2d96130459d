#include "SwitcherPainter.h"

#include <gtest/gtest.h>

TEST(Painting, Placeholder) { SUCCEED(); }
