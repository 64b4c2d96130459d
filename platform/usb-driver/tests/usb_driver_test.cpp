#include "usbdrv/sim.h"
#include <gtest/gtest.h>
TEST(UsbDriver, Placeholder) {}
