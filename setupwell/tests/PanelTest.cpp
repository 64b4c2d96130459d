// Control panels and the GPI/tally box: configuration-byte maps, readiness,
// power, switcher mode, the tally index mapping, the software table and the
// notifiers.
#include "TestSupport.h"

#include "model/Panel.h"

using namespace QMX::SwitcherConfig;
using testsupport::UsbTest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Arrivals and departures are kept apart, so a test can check that the pointer reported as gone is
// the one reported before. The pointers are borrowed and may be used only while the notifier keeps
// the object.
struct Recorder : IPanelNotificationDelegate, IGPITallyNotificationDelegate {
    std::vector<IPanel*> panels, panelsGone;
    std::vector<IGPITally*> boxes, boxesGone;
    void panelAdded(IPanel* p) override { panels.push_back(p); }
    void panelRemoved(IPanel* p) override { panelsGone.push_back(p); }
    void gpiTallyAdded(IGPITally* t) override { boxes.push_back(t); }
    void gpiTallyRemoved(IGPITally* t) override { boxesGone.push_back(t); }
};

// The most significant byte goes to the lowest register: 0xC0A80105 at 148 puts 0xC0, 0xA8, 1 and
// 5 in 148 to 151, which reads as 192.168.1.5.
void putBE(usbdrv::sim::ControllerDevice& d, std::uint32_t reg, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        d.setRegister(reg + i, std::uint8_t(value >> (8 * (3 - i))));
}

} // namespace

class PanelTest : public UsbTest {
protected:
    template <class N>
    N* startNotifier(N* n)
    {
        EXPECT_NE(n, nullptr);
        n->start(&m_recorder, m_window);
        // Notifiers learn of devices through window messages, so each one is hooked into the
        // fixture's handlers. The lambda holds a plain pointer, which must not outlive the
        // notifier.
        m_handlers.push_back([n](std::uintptr_t w, std::intptr_t l) { return n->handleDeviceChange(w, l); });
        return n;
    }
    std::shared_ptr<usbdrv::sim::ControllerDevice> plug(std::uint16_t pid)
    {
        auto d = usbdrv::sim::makeDevice(pid);
        d->setNeedsFirmware(false);
        usbdrv::sim::plug(d);
        // Delivers the pending device messages, so that the arrival has been reported when plug()
        // returns.
        pump();
        return d;
    }
    void TearDown() override
    {
        // The handlers go first because they point at the notifiers destroyed next. Destroying
        // those also matters to the next test, as only one of each kind can exist at a time.
        m_handlers.clear();
        if (m_panels)
            m_panels->destroy();
        if (m_boxes)
            m_boxes->destroy();
        UsbTest::TearDown();
    }
    Recorder m_recorder;
    PanelNotifier* m_panels = nullptr;
    GPITallyNotifier* m_boxes = nullptr;
};

// Runs both panel models through the same notifier. The recorder's lists therefore grow, and
// back() is the panel of the current round.
TEST_F(PanelTest, PanelValuesReadinessAndSoftware)
{
    m_panels = startNotifier(PanelNotifier::create());
    EXPECT_EQ(PanelNotifier::create(), nullptr) << "one panel notifier at a time";
    for (std::uint16_t pid : {0xBD4A, 0xBD57}) {
        SCOPED_TRACE(pid);
        auto d = plug(pid);
        ASSERT_FALSE(m_recorder.panels.empty());
        IPanel* p = m_recorder.panels.back();
        std::string name;
        ASSERT_TRUE(p->getModelName(name));
        EXPECT_EQ(name, pid == 0xBD4A ? "OVIK Tessel 1" : "OVIK Tessel 2");

        // All ones and all zeros both mean not ready; any ordinary value in registers 2 to 5 will
        // do.
        putBE(*d, 2, 0xFFFFFFFF);
        EXPECT_FALSE(p->isReady());
        putBE(*d, 2, 0);
        EXPECT_FALSE(p->isReady());
        putBE(*d, 2, 0x12345678);
        EXPECT_TRUE(p->isReady());

        const ExpectedPanelSoftware* e = expectedPanelSoftware(pid);
        ASSERT_NE(e, nullptr);
        // Starts from the values the table expects, so the single change of the FPGA version below
        // is what turns the answer to false.
        d->setRegister(0, e->fpgaVersion);
        d->setRegister(1, e->avr32Version);
        putBE(*d, 169, e->avr32Checksum);
        std::uint8_t fpga = 0, avr = 0;
        std::uint32_t checksum = 0;
        EXPECT_TRUE(p->getFpgaVersion(fpga) && p->getAvr32Version(avr) && p->getAvr32Checksum(checksum));
        EXPECT_EQ(checksum, e->avr32Checksum);
        EXPECT_TRUE(p->isSoftwareUpToDate());
        d->setRegister(0, std::uint8_t(e->fpgaVersion + 1));
        EXPECT_FALSE(p->isSoftwareUpToDate());

        usbdrv::sim::unplug(d);
        pump();
        // Each panel seen so far must have left again, including the one of the first round.
        ASSERT_EQ(m_recorder.panelsGone.size(), m_recorder.panels.size());
        EXPECT_EQ(m_recorder.panelsGone.back(), p);
    }
}

// The addresses in use are read from 148 to 159, while the setters write a separate block from 136
// to 147; the switcher's address is at 176 to 179.
TEST_F(PanelTest, GpiTallyByteMap)
{
    m_boxes = startNotifier(GPITallyNotifier::create());
    EXPECT_EQ(GPITallyNotifier::create(), nullptr);
    auto d = plug(0xBD50);
    ASSERT_EQ(m_recorder.boxes.size(), 1u);
    IGPITally* t = m_recorder.boxes[0];
    std::string text;
    ASSERT_TRUE(t->getModelName(text));
    EXPECT_EQ(text, "Cuebox");

    // Power is the controller's status byte.
    d->setStatusE1(0);
    EXPECT_FALSE(t->isPowered());
    d->setStatusE1(1);
    EXPECT_TRUE(t->isPowered());

    // Addresses.
    putBE(*d, 148, 0xC0A80105);
    putBE(*d, 152, 0xFFFFFF00);
    putBE(*d, 156, 0xC0A80101);
    EXPECT_TRUE(t->getCurrentIpAddress(text));
    EXPECT_EQ(text, "192.168.1.5");
    EXPECT_TRUE(t->getCurrentSubnetMask(text));
    EXPECT_EQ(text, "255.255.255.0");
    EXPECT_TRUE(t->getCurrentGateway(text));
    EXPECT_EQ(text, "192.168.1.1");
    EXPECT_TRUE(t->setIpAddress("10.0.0.7"));
    EXPECT_TRUE(t->setSubnetMask("255.0.0.0"));
    EXPECT_TRUE(t->setGateway("10.0.0.1"));
    EXPECT_TRUE(t->setSwitcherAddress("10.0.0.9"));
    // Samples from the edges of the four blocks: the first and last byte of the IP address, the
    // first of the mask, and the last of the gateway and of the switcher address.
    EXPECT_EQ(d->registerValue(136), 10);
    EXPECT_EQ(d->registerValue(139), 7);
    EXPECT_EQ(d->registerValue(140), 255);
    EXPECT_EQ(d->registerValue(147), 1);
    EXPECT_EQ(d->registerValue(179), 9);
    EXPECT_TRUE(t->getSwitcherAddress(text));
    EXPECT_EQ(text, "10.0.0.9");
    // 256 does not fit in one byte, so the text is refused.
    EXPECT_FALSE(t->setIpAddress("10.0.0.256"));

    // The same address twice is written once.
    d->clearTransfers();
    EXPECT_TRUE(t->setIpAddress("10.0.0.7"));
    EXPECT_TRUE(d->transfers().empty());

    // Address mode: 0..2 read, 3 refused.
    int mode = -1;
    EXPECT_TRUE(t->setAddressMode(1));
    EXPECT_TRUE(t->getAddressMode(mode));
    EXPECT_EQ(mode, 1);
    d->setRegister(135, 3);
    EXPECT_FALSE(t->getAddressMode(mode));

    // Switcher mode and the apply command.
    bool works = true;
    d->setRegister(192, 7);
    EXPECT_TRUE(t->getSwitcherMode(works));
    EXPECT_FALSE(works) << "only 1 means switchers";
    EXPECT_TRUE(t->setSwitcherMode(true));
    EXPECT_EQ(d->registerValue(192), 1);
    EXPECT_TRUE(t->getSwitcherMode(works));
    EXPECT_TRUE(works);
    EXPECT_TRUE(t->setSwitcherMode(false));
    EXPECT_EQ(d->registerValue(192), 0);
    EXPECT_TRUE(t->applyNetworkSettings());
    // Applying is a command: the value 2 written to register 170.
    EXPECT_EQ(d->registerValue(170), 2);

    // Software: AVR32 version 0x20 and the checksum.
    const ExpectedPanelSoftware* e = expectedPanelSoftware(0xBD50);
    d->setRegister(1, 0x20);
    // The box has its checksum at 172, while the panels have theirs at 169.
    putBE(*d, 172, e->avr32Checksum);
    EXPECT_TRUE(t->isSoftwareUpToDate());
    // One version lower than expected, with the checksum still right.
    d->setRegister(1, 0x1F);
    EXPECT_FALSE(t->isSoftwareUpToDate());
}

// The accepted indexes fit index + 182 cut to eight bits: 7 gives 189, 74 gives 256 and so 0, and
// 255 gives 437 and so 181. 8 and 73 stand at the two ends of the refused range.
TEST_F(PanelTest, TallyIndexesMapOntoTheTallyBytes)
{
    m_boxes = startNotifier(GPITallyNotifier::create());
    auto d = plug(0xBD50);
    ASSERT_EQ(m_recorder.boxes.size(), 1u);
    IGPITally* t = m_recorder.boxes[0];
    struct Case {
        std::uint8_t index;
        bool ok;
        std::uint32_t address;
    };
    for (const Case c : {Case{0, true, 182}, Case{7, true, 189}, Case{74, true, 0}, Case{8, false, 0},
                         Case{73, false, 0}, Case{255, true, 181}}) {
        SCOPED_TRACE(int(c.index));
        std::uint32_t address = 0;
        EXPECT_EQ(tallyAddress(c.index, &address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address, c.address);
        }
        d->clearTransfers();
        std::uint8_t v = 0;
        d->setRegister(c.address, 0x5A);
        EXPECT_EQ(t->readTallyByte(c.index, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, 0x5A);
        } else {
            EXPECT_TRUE(d->transfers().empty()) << "refused without a transfer";
        }
    }
    // Each index gets a value of its own, so bytes written in the wrong order would be seen.
    for (std::uint8_t i = 0; i < 8; ++i)
        ASSERT_TRUE(t->writeTallyByte(i, std::uint8_t(8 + i)));
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(d->registerValue(182 + i), 8 + i);
}
