// Device-change notices reach the notifiers through the Qt event loop.
#include "TestSupport.h"

#include "model/Switcher.h"
#include "usb/DeviceChangeWindow.h"

#include <QCoreApplication>

using namespace QMX::SwitcherConfig;
using testsupport::UsbTest;

namespace {
struct Recorder : ISwitcherNotificationDelegate {
    int added = 0, removed = 0;
    void switcherAdded(ISwitcher*) override { ++added; }
    void switcherRemoved(ISwitcher*) override { ++removed; }
    void switcherRequiresUpdate(ISwitcher*) override {}
};
} // namespace

class DeviceChangeWindowTest : public UsbTest {};

TEST_F(DeviceChangeWindowTest, ArrivalsAndRemovalsAreDeliveredByTheEventLoop)
{
    QMX::USB::DeviceChangeWindow window;
    Recorder recorder;
    ISwitcherNotifier* notifier = createSwitcherUSBNotifier();
    ASSERT_NE(notifier, nullptr);
    notifier->start(&recorder, window.handle());
    window.addHandler([notifier](std::uintptr_t w, std::intptr_t l) { return notifier->handleDeviceChange(w, l); });

    auto d = usbdrv::sim::makeDevice(0xBD81); // needs its controller loaded first
    usbdrv::sim::plug(d);
    EXPECT_EQ(recorder.added, 0) << "nothing happens outside the event loop";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.added, 1);
    EXPECT_EQ(d->arrivals(), 2);
    usbdrv::sim::unplug(d);
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.removed, 1);
    notifier->destroy();
}
