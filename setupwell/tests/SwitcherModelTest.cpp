// The switcher configuration model on simulated switchers: memory layout,
// getters and setters, caches, readiness, the software table, and the
// notifier that reports switchers to the main window.
#include "TestSupport.h"

#include "model/Switcher.h"

using namespace QMX::SwitcherConfig;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Recorder = testsupport::SwitcherRecorder;

void putBE(usbdrv::sim::ControllerDevice& d, std::uint32_t reg, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        d.setRegister(reg + i, std::uint8_t(value >> (8 * (bytes - 1 - i))));
}

} // namespace

class SwitcherModelTest : public UsbTest {
protected:
    // A running switcher reported through the notifier.
    ISwitcher* attach(std::uint16_t pid)
    {
        m_device = usbdrv::sim::makeDevice(pid);
        m_device->setNeedsFirmware(false);
        usbdrv::sim::plug(m_device);
        m_notifier = createSwitcherUSBNotifier();
        EXPECT_NE(m_notifier, nullptr);
        m_notifier->start(&m_recorder, m_window);
        m_handlers = {[this](std::uintptr_t w, std::intptr_t l) { return m_notifier->handleDeviceChange(w, l); }};
        return m_recorder.added.empty() ? nullptr : m_recorder.added.back();
    }
    void detach()
    {
        if (m_notifier)
            m_notifier->destroy();
        m_notifier = nullptr;
        m_handlers.clear();
        m_recorder = Recorder();
    }
    void TearDown() override
    {
        detach();
        setCaptureSdkVersionQuery(nullptr);
        UsbTest::TearDown();
    }
    std::uint32_t base() const { return m_device->configBase(); }

    std::shared_ptr<usbdrv::sim::ControllerDevice> m_device;
    ISwitcherNotifier* m_notifier = nullptr;
    Recorder m_recorder;
};

TEST_F(SwitcherModelTest, SettingsRoundTripOnEveryRegisterEncoding)
{
    for (std::uint16_t pid : {0xBD48, 0xBD52, 0xBD6E}) {
        SCOPED_TRACE(::testing::Message() << std::hex << pid);
        ISwitcher* sw = attach(pid);
        ASSERT_NE(sw, nullptr);
        putBE(*m_device, base() + 8, 0x001A2B3C, 4);
        putBE(*m_device, base() + 12, 0x4D5E, 2);
        putBE(*m_device, base() + 20, 0xC0A80A05, 4);
        putBE(*m_device, base() + 24, 0xFFFFFF00, 4);
        putBE(*m_device, base() + 28, 0xC0A80A01, 4);

        EXPECT_TRUE(sw->setIpAddress("10.1.2.3"));
        EXPECT_TRUE(sw->setSubnetMask("255.255.0.0"));
        EXPECT_TRUE(sw->setGateway("10.1.0.254"));
        EXPECT_TRUE(sw->setAddressMode(0));
        EXPECT_EQ(m_device->registerValue(base() + 32), 10);
        EXPECT_EQ(m_device->registerValue(base() + 35), 3);
        EXPECT_EQ(m_device->registerValue(base() + 43), 254);

        std::string text;
        EXPECT_TRUE(sw->getIpAddress(&text));
        EXPECT_EQ(text, "10.1.2.3");
        EXPECT_TRUE(sw->getSubnetMask(&text));
        EXPECT_EQ(text, "255.255.0.0");
        EXPECT_TRUE(sw->getGateway(&text));
        EXPECT_EQ(text, "10.1.0.254");
        EXPECT_TRUE(sw->getCurrentIpAddress(&text));
        EXPECT_EQ(text, "192.168.10.5");
        EXPECT_TRUE(sw->getCurrentSubnetMask(&text));
        EXPECT_EQ(text, "255.255.255.0");
        EXPECT_TRUE(sw->getCurrentGateway(&text));
        EXPECT_EQ(text, "192.168.10.1");
        EXPECT_TRUE(sw->getMacAddress(&text));
        EXPECT_EQ(text, "00:1a:2b:3c:4d:5e");
        int mode = -1;
        EXPECT_TRUE(sw->getAddressMode(&mode));
        EXPECT_EQ(mode, 0);

        // Saving: the device clears the request after one more read.
        m_device->setSaveRegister(base() + 44, 1);
        EXPECT_TRUE(sw->saveSettings());
        EXPECT_FALSE(sw->isSettingsSaved());
        EXPECT_TRUE(sw->isSettingsSaved());

        std::string model;
        EXPECT_TRUE(sw->getModelName(&model));
        EXPECT_EQ(model, switcherModelName(pid));
        detach();
        usbdrv::sim::unplug(m_device);
    }
}

TEST_F(SwitcherModelTest, CachesSuppressRepeatedWrites)
{
    ISwitcher* sw = attach(0xBD48);
    ASSERT_NE(sw, nullptr);
    putBE(*m_device, 32, 0x0A000001, 4);
    std::string ip;
    ASSERT_TRUE(sw->getIpAddress(&ip));
    m_device->clearTransfers();
    EXPECT_TRUE(sw->setIpAddress(ip)) << "the value just read";
    EXPECT_TRUE(controlTransfers(m_device, 0xD7).empty());
    EXPECT_TRUE(sw->setIpAddress("10.0.0.2"));
    EXPECT_EQ(controlTransfers(m_device, 0xD7).size(), 4u);
    EXPECT_TRUE(sw->setIpAddress("10.0.0.2"));
    EXPECT_EQ(controlTransfers(m_device, 0xD7).size(), 4u);
    // The first write of a value never read goes to the device even when it
    // happens to equal what the device holds.
    putBE(*m_device, 36, 0, 4);
    EXPECT_TRUE(sw->setSubnetMask("0.0.0.0"));
    EXPECT_EQ(controlTransfers(m_device, 0xD7).size(), 8u);
    EXPECT_FALSE(sw->setGateway("10.0.0.256"));
    EXPECT_EQ(controlTransfers(m_device, 0xD7).size(), 8u);
}

TEST_F(SwitcherModelTest, AddressTextIsStrict)
{
    ISwitcher* sw = attach(0xBD81);
    ASSERT_NE(sw, nullptr);
    struct Case {
        const char* text;
        bool ok;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"10.0.0.1", true, 0x0A000001},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"010.001.000.255", true, 0x0A0100FF},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"a.b.c.d", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4x", false, 0},
        {" 1.2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {"1..2.3", false, 0},
        {"", false, 0},
        {"0001.2.3.4", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t v = 0x12345678;
        EXPECT_EQ(sw->stringToIp(&v, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            std::string back;
            sw->ipToString(&back, v);
            EXPECT_EQ(back.empty(), false);
        }
    }
}

TEST_F(SwitcherModelTest, ReadinessAndAddressModeLimits)
{
    ISwitcher* sw = attach(0xBD6E);
    ASSERT_NE(sw, nullptr);
    putBE(*m_device, 8, (kMakerMacPrefix << 8) | 0x42, 4);
    EXPECT_TRUE(sw->isReady());
    putBE(*m_device, 8, 0x001A2B3C, 4);
    EXPECT_FALSE(sw->isReady());
    for (auto [value, ok] : {std::pair<std::uint8_t, bool>{0, true}, {2, true}, {3, false}, {255, false}}) {
        m_device->setRegister(16, value);
        int mode = -7;
        EXPECT_EQ(sw->getAddressMode(&mode), ok) << int(value);
        if (!ok) {
            EXPECT_EQ(mode, -7);
        }
    }
    // A read that fails leaves strings unchanged and reports false.
    m_device->setFaultHook([](const usbdrv::sim::Setup&, const std::uint8_t*) { return usbdrv::sim::Outcome::Stall; });
    std::string text = "unchanged";
    EXPECT_FALSE(sw->getIpAddress(&text));
    EXPECT_FALSE(sw->getMacAddress(&text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(sw->isReady());
    EXPECT_FALSE(sw->isSettingsSaved());
}

TEST_F(SwitcherModelTest, SoftwareUpToDateFollowsTheTable)
{
    struct Case {
        std::uint16_t pid;
        std::uint16_t fpga;
        std::uint8_t cpu;
        std::uint32_t checksum;
        bool upToDate;
    };
    const Case cases[] = {
        {0xBD48, 44, 0, 0x4C9E4BA8, true},  {0xBD48, 43, 0, 0x4C9E4BA8, false},  {0xBD48, 44, 1, 0x4C9E4BA8, false},
        {0xBD48, 44, 0, 0x4C9E4BA9, false}, {0xBD5C, 40, 255, 0xD662F1AD, true}, {0xBD5C, 40, 0, 0xD662F1AD, false},
        {0xBD52, 18, 0, 0x7663F31E, true},  {0xBD6E, 20, 0, 0x5591B5E4, true},   {0xBD81, 40, 0, 0x07655A58, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.pid << " " << std::dec << c.fpga << " " << int(c.cpu));
        ISwitcher* sw = attach(c.pid);
        ASSERT_NE(sw, nullptr);
        putBE(*m_device, base() + 0, c.fpga, 2);
        m_device->setRegister(base() + 2, c.cpu);
        putBE(*m_device, base() + 4, c.checksum, 4);
        EXPECT_EQ(sw->isSoftwareUpToDate(), c.upToDate);
        std::uint16_t fpga = 0;
        EXPECT_TRUE(sw->getFpgaVersion(&fpga));
        EXPECT_EQ(fpga, c.fpga);
        detach();
        usbdrv::sim::unplug(m_device);
    }
    EXPECT_EQ(expectedSoftware(0x1234), nullptr);
}

TEST_F(SwitcherModelTest, NotifierReportsAddedAndRemovedOnce)
{
    ISwitcher* sw = attach(0xBD48);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(createSwitcherUSBNotifier(), nullptr) << "one notifier per process";
    EXPECT_FALSE(m_notifier->start(&m_recorder, m_window)) << "started once";
    sw->addRef(); // as the main window does before queuing a report
    usbdrv::sim::unplug(m_device, true);
    pump();
    ASSERT_EQ(m_recorder.removed.size(), 1u);
    EXPECT_EQ(m_recorder.removed[0], sw);
    // Our reference keeps the switcher alive; its device is gone.
    std::uint8_t v = 0;
    EXPECT_FALSE(sw->readByte(0, &v, 0x5A));
    EXPECT_EQ(v, 0x5A) << "the fallback on failure";
    EXPECT_EQ(sw->release(), 0u);

    // Plugged again (a new arrival): reported again.
    usbdrv::sim::plug(m_device);
    pump();
    EXPECT_EQ(m_recorder.added.size(), 2u);
    bool restart = true;
    EXPECT_TRUE(m_recorder.added.back()->checkRestartRequired(&restart));
    EXPECT_FALSE(restart);
}

TEST_F(SwitcherModelTest, CaptureSdkVersionDecidesWhoTakesCorrin)
{
    struct Case {
        std::int64_t version;
        bool sdkTakes;
    };
    const Case cases[] = {
        {0x08040000, false}, {0x08050000, true}, {0x08FFFFFF, true}, {0x09000000, true}, {0x07FF0000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(captureSdkTakesBD52(c.version), c.sdkTakes) << std::hex << c.version;

    for (bool sdkPresent : {false, true}) {
        SCOPED_TRACE(sdkPresent ? "SDK 9.0 present" : "no SDK");
        setCaptureSdkVersionQuery([sdkPresent](std::int64_t* v) {
            *v = 0x09000000;
            return sdkPresent;
        });
        ISwitcher* sw = attach(0xBD52);
        EXPECT_EQ(sw != nullptr, !sdkPresent);
        detach();
        usbdrv::sim::unplug(m_device);
    }
}

TEST_F(SwitcherModelTest, ControllerLoadThenSwitcherReported)
{
    m_device = usbdrv::sim::makeDevice(0xBD48); // waits for its controller firmware
    m_notifier = createSwitcherUSBNotifier();
    ASSERT_NE(m_notifier, nullptr);
    m_notifier->start(&m_recorder, m_window);
    m_handlers = {[this](std::uintptr_t w, std::intptr_t l) { return m_notifier->handleDeviceChange(w, l); }};
    usbdrv::sim::plug(m_device);
    pump();
    ASSERT_EQ(m_recorder.added.size(), 1u);
    EXPECT_EQ(m_device->arrivals(), 2);
    std::string model;
    EXPECT_TRUE(m_recorder.added[0]->getModelName(&model));
    EXPECT_EQ(model, "OVIK Halden 1");
}
