// Discovery: shared recipient registration, path and handle maps, removal
// once, and the notifiers' controller loading with re-arrival.
#include "TestSupport.h"

#include "usb/Atmel.h"
#include "usb/ControllerImages.h"
#include "usb/UsbNotifier.h"

using namespace QMX::USB;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Reports {
    std::vector<CUSBDevice*> arrived, removed;
};
void onArrival(CUSBDevice* d, void* ctx) { static_cast<Reports*>(ctx)->arrived.push_back(d); }
void onRemoval(CUSBDevice* d, void* ctx) { static_cast<Reports*>(ctx)->removed.push_back(d); }

template <class T>
struct Delegate : GenericUSBNotificationDelegate<T> {
    std::vector<T*> added, removed;
    void deviceAdded(T* i) override { added.push_back(i); }
    void deviceRemoved(T* i) override { removed.push_back(i); }
};

std::u16string upper(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return s;
}

} // namespace

class NotificationTest : public UsbTest {};

TEST_F(NotificationTest, RecipientRegistrationIsSharedAndCounted)
{
    EXPECT_EQ(QMXUsb_CreateNotification(nullptr, nullptr, nullptr, nullptr, nullptr, m_window, 2), nullptr);
    EXPECT_EQ(usbdrv::sim::interfaceRegistrations(), 0u);
    QMXUsbNotification* a = QMXUsb_CreateNotification(nullptr, nullptr, nullptr, nullptr, nullptr, m_window, 0);
    QMXUsbNotification* b = QMXUsb_CreateNotification(nullptr, nullptr, nullptr, nullptr, nullptr, m_window, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(usbdrv::sim::interfaceRegistrations(), 1u);
    QMXUsb_DestroyNotification(a);
    EXPECT_EQ(usbdrv::sim::interfaceRegistrations(), 1u);
    QMXUsb_DestroyNotification(b);
    EXPECT_EQ(usbdrv::sim::interfaceRegistrations(), 0u);
    // A recipient that cannot be registered fails the notification as a whole.
    EXPECT_EQ(QMXUsb_CreateNotification(nullptr, nullptr, nullptr, nullptr, nullptr, 0xDEAD, 0), nullptr);
}

TEST_F(NotificationTest, PresentDevicesAreReportedAndFiltered)
{
    auto sw = usbdrv::sim::makeDevice(0xBD48);
    auto panel = usbdrv::sim::makeDevice(0xBD4A);
    usbdrv::sim::plug(sw);
    usbdrv::sim::plug(panel);
    Reports r;
    DeviceFilter filter{{kMakerVendorId}, {0xBD4A}};
    QMXUsbNotification* n = QMXUsb_CreateNotification(&onArrival, &r, &onRemoval, &r, &filter, m_window, 0);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(r.arrived.size(), 1u);
    std::uint16_t pid = 0;
    EXPECT_EQ(r.arrived[0]->GetProductID(&pid), kResultOk);
    EXPECT_EQ(pid, 0xBD4A);
    EXPECT_EQ(usbdrv::sim::openHandleCount(sw), 0u) << "a device of another product is closed again";
    QMXUsb_DestroyNotification(n);
    EXPECT_EQ(usbdrv::sim::openHandleCount(panel), 0u);
}

TEST_F(NotificationTest, RemovalIsReportedOnceAndPathsIgnoreCase)
{
    struct Case {
        const char* name;
        bool queryRemoveFirst;
    };
    for (const Case c : {Case{"surprise removal", false}, Case{"query-remove, then remove-complete", true}}) {
        SCOPED_TRACE(c.name);
        Reports r;
        QMXUsbNotification* n = QMXUsb_CreateNotification(&onArrival, &r, &onRemoval, &r, nullptr, m_window, 0);
        m_handlers = {[&](std::uintptr_t w, std::intptr_t l) { return QMXUsb_HandleDeviceChange(n, w, l); }};
        auto d = usbdrv::sim::makeDevice(0xBD6E);
        usbdrv::sim::plug(d);
        pump();
        ASSERT_EQ(r.arrived.size(), 1u);
        usbdrv::sim::unplug(d, c.queryRemoveFirst);
        pump();
        EXPECT_EQ(r.removed.size(), 1u);
        EXPECT_EQ(usbdrv::sim::openHandleCount(d), 0u) << "the driver's handle is closed";
        m_handlers.clear();
        QMXUsb_DestroyNotification(n);
    }

    // The path map: a path differing only in letter case finds the device; an
    // unknown path changes nothing.
    Reports r;
    auto d = usbdrv::sim::makeDevice(0xBD81);
    usbdrv::sim::plug(d);
    QMXUsbNotification* n = QMXUsb_CreateNotification(&onArrival, &r, &onRemoval, &r, nullptr, m_window, 0);
    ASSERT_EQ(r.arrived.size(), 1u);
    const std::u16string unknown = u"\\\\?\\usb#vid_2e51&pid_0000#none";
    usbdrv::DevBroadcastDeviceInterface msg;
    msg.header.size = 32;
    msg.header.deviceType = usbdrv::kDbtDevtypDeviceInterface;
    msg.classGuid = usbdrv::kInterfaceClass;
    msg.name = unknown.c_str();
    EXPECT_FALSE(QMXUsb_HandleDeviceChange(n, usbdrv::kDbtDeviceRemoveComplete, reinterpret_cast<std::intptr_t>(&msg)));
    EXPECT_TRUE(r.removed.empty());
    const std::u16string shouted = upper(usbdrv::sim::pathOf(d));
    msg.name = shouted.c_str();
    EXPECT_TRUE(QMXUsb_HandleDeviceChange(n, usbdrv::kDbtDeviceRemoveComplete, reinterpret_cast<std::intptr_t>(&msg)));
    EXPECT_EQ(r.removed.size(), 1u);
    EXPECT_FALSE(QMXUsb_HandleDeviceChange(n, 0x0007, 0));
    QMXUsb_DestroyNotification(n);
}

class ControllerLoadTest : public UsbTest {};

TEST_F(ControllerLoadTest, ControllerIsLoadedInStoredOrderAndOnlyTheSecondArrivalIsAdded)
{
    const std::uint16_t pid = 0xBD48;
    const Bytes& image = controllerImage(pid);
    ASSERT_EQ(image.size(), controllerImageSize(pid));
    ASSERT_EQ(image.size(), 7656u);

    Delegate<OvikSwitcherUSBInstance> delegate;
    auto d = usbdrv::sim::makeDevice(pid);
    usbdrv::sim::plug(d);
    OvikSwitcherUSBNotifierInstance notifier(m_window, 0, &delegate, false);
    m_handlers = {[&](std::uintptr_t w, std::intptr_t l) { return notifier.handleDeviceChange(w, l); }};
    EXPECT_TRUE(delegate.added.empty()) << "the first arrival loads the controller and is not reported";

    // The requests: 0xE600 <- 1, every data record in stored order, 0xE600 <- 0.
    struct Write {
        std::uint16_t address;
        Bytes data;
    };
    std::vector<Write> expected{{0xE600, {1}}};
    for (std::size_t pos = 0; image[pos + 3] == 0; pos += image[pos] + 5u)
        expected.push_back({std::uint16_t((image[pos + 1] << 8) | image[pos + 2]),
                            Bytes(image.begin() + pos + 4, image.begin() + pos + 4 + image[pos])});
    expected.push_back({0xE600, {0}});
    const auto writes = controlTransfers(d, 0xA0);
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].setup.value, expected[i].address) << "record " << i;
        EXPECT_EQ(writes[i].data, expected[i].data) << "record " << i;
    }
    EXPECT_EQ(expected[1].address, 0x1D00);
    for (std::size_t i = 1; i + 1 < expected.size(); ++i)
        EXPECT_EQ(d->controllerMemory(expected[i].address, std::uint16_t(expected[i].data.size())), expected[i].data);

    pump();
    EXPECT_EQ(d->arrivals(), 2);
    EXPECT_EQ(d->firmwareStarts(), 1);
    ASSERT_EQ(delegate.added.size(), 1u);
    EXPECT_EQ(notifier.instanceCount(), 1u);
    EXPECT_EQ(controlTransfers(d, 0xA0).size(), expected.size()) << "the second arrival loads nothing";

    usbdrv::sim::unplug(d);
    pump();
    EXPECT_EQ(delegate.removed.size(), 1u);
    EXPECT_EQ(notifier.instanceCount(), 0u);
}

TEST_F(ControllerLoadTest, BootStateRestartsThroughTheLoad)
{
    Delegate<OvikSwitcherUSBInstance> delegate;
    auto d = usbdrv::sim::makeDevice(0xBD5C);
    d->setBootState();
    d->setRegisters(0, {0x11, 0x22, 0x33, 0x44});
    OvikSwitcherUSBNotifierInstance notifier(m_window, 0, &delegate, false);
    m_handlers = {[&](std::uintptr_t w, std::intptr_t l) { return notifier.handleDeviceChange(w, l); }};
    usbdrv::sim::plug(d);
    pump();
    const auto word = controlTransfers(d, 0xD7);
    ASSERT_FALSE(word.empty());
    EXPECT_EQ(word[0].setup.length, 4);
    EXPECT_EQ(word[0].data[1] & 0x80, 0x80) << "bit 15 of the boot word";
    EXPECT_EQ(d->arrivals(), 3);
    EXPECT_EQ(d->firmwareStarts(), 1);
    EXPECT_EQ(delegate.added.size(), 1u);
}

TEST_F(ControllerLoadTest, ImageLayoutsAndEdgeCases)
{
    // Every product's stand-in image has its stated size and starts at its block.
    const std::pair<std::uint16_t, std::uint32_t> sizes[] = {{0xBD48, 7656},  {0xBD5C, 7656}, {0xBD52, 13521},
                                                             {0xBD6E, 6589},  {0xBD81, 6609}, {0xBD4A, 10077},
                                                             {0xBD57, 10077}, {0xBD50, 9452}};
    for (auto [pid, size] : sizes) {
        const Bytes& img = controllerImage(pid);
        EXPECT_EQ(img.size(), size) << std::hex << pid;
        EXPECT_EQ((img[1] << 8) | img[2], pid == 0xBD52 ? 0x2700 : 0x1D00);
        EXPECT_EQ(img[img.size() - 2], 1) << "ends with one end record";
    }

    struct Case {
        const char* name;
        Bytes image;
        bool loads;
        std::size_t requests;
    };
    const Case cases[] = {
        {"end record first", {0, 0, 0, 1, 0xFF}, true, 2},
        {"one record", {2, 0x10, 0x00, 0, 0xAA, 0xBB, 0x00, 0, 0, 0, 1, 0xFF}, true, 3},
        {"record past the end", {16, 0x10, 0x00, 0, 0xAA}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = usbdrv::sim::makeDevice(0xBD6E);
        usbdrv::sim::plug(d);
        CUSBDevice* dev = openDevice(d);
        ProductEntry entry{0xBD6E, &OvikSwitcherUSBInstance::create, c.image.data(), std::uint32_t(c.image.size())};
        AbstractUSBDevice* inst = entry.factory(dev, &entry);
        EXPECT_EQ(inst->LoadFirmware(), c.loads);
        const auto writes = controlTransfers(d, 0xA0);
        ASSERT_EQ(writes.size(), c.requests);
        EXPECT_EQ(writes.front().data, Bytes{1});
        if (c.loads) {
            EXPECT_EQ(writes.back().data, Bytes{0});
        }
        inst->Release();
        dev->Release();
        usbdrv::sim::unplug(d);
    }
}

TEST_F(ControllerLoadTest, NotifiersTakeTheirOwnProducts)
{
    Delegate<OvikSwitcherUSBInstance> switchers;
    Delegate<QMX::Atmel::OvikPanelUSBInstance> panels;
    Delegate<QMX::Atmel::ButtonPanelInstance> boxes;
    std::vector<std::shared_ptr<usbdrv::sim::ControllerDevice>> devices;
    for (std::uint16_t pid : {0xBD48, 0xBD52, 0xBD4A, 0xBD57, 0xBD50}) {
        devices.push_back(usbdrv::sim::makeDevice(pid));
        devices.back()->setNeedsFirmware(false);
    }
    auto foreign = usbdrv::sim::makeDevice(0xBD6E);
    foreign->setProperty(0x2220AC, 0x1234); // another maker's device
    foreign->setNeedsFirmware(false);
    OvikSwitcherUSBNotifierInstance sw(m_window, 0, &switchers, true); // 0xBD52 belongs to the capture-card SDK
    OvikPanelUSBNotifierInstance pn(m_window, 0, &panels);
    ButtonPanelNotifierInstance bx(m_window, 0, &boxes);
    EXPECT_EQ(usbdrv::sim::interfaceRegistrations(), 1u);
    m_handlers = {[&](std::uintptr_t w, std::intptr_t l) { return sw.handleDeviceChange(w, l); },
                  [&](std::uintptr_t w, std::intptr_t l) { return pn.handleDeviceChange(w, l); },
                  [&](std::uintptr_t w, std::intptr_t l) { return bx.handleDeviceChange(w, l); }};
    for (auto& d : devices)
        usbdrv::sim::plug(d);
    usbdrv::sim::plug(foreign);
    pump();
    EXPECT_EQ(switchers.added.size(), 1u);
    EXPECT_EQ(panels.added.size(), 2u);
    EXPECT_EQ(boxes.added.size(), 1u);
    EXPECT_EQ(usbdrv::sim::openHandleCount(devices[1]), 0u) << "0xBD52 is left to the capture-card SDK";
}
