// Device discovery of the simulated SDK: arrivals and removals reported on
// its own thread, the iterator, and plugging while another thread enumerates.

#include "helpers.h"

#include <gtest/gtest.h>

using namespace portavio;
using testing_support::Notifications;

namespace {

// These tests plug, unplug and configure simulated devices from the test thread, then observe them
// through the COM interfaces a real client would use. Notifications arrive on another thread, so a
// test lets the simulation go idle before it reads what its listener recorded. The event list is
// fetched again after each step, as every check works on a snapshot. Recorded kinds are 1 for an
// arrival, 2 for a removal and 3 for an encoder's mode. The simulation is reset before and after
// each test, so devices, version or install state set by one test do not reach the next.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
    void TearDown() override { sim::reset(); }
};

TEST_F(Discovery, ArrivalsComeFromTheSdkThreadAfterInstall)
{
    // Both devices are present before any listener exists, so the arrivals checked below show that
    // installing a listener also reports what is already plugged in.
    sim::DeviceId card = sim::plugCard({});
    sim::DeviceId enc = sim::plugEncoder({});

    com::Ref<IPortavioDiscovery> discovery;
    ASSERT_EQ(CoCreateInstance(CLSID_PortavioDiscovery, nullptr, CLSCTX_ALL, IID_IPortavioDiscovery,
                               reinterpret_cast<void**>(discovery.put())),
              S_OK);
    com::Ref<IQMXStreamingDiscovery> streaming;
    ASSERT_EQ(CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                               reinterpret_cast<void**>(streaming.put())),
              S_OK);
    auto cards = com::Ref<Notifications>::adopt(new Notifications());
    auto encoders = com::Ref<Notifications>::adopt(new Notifications());
    ASSERT_EQ(discovery->InstallDeviceNotifications(cards.get()), S_OK);
    ASSERT_EQ(streaming->InstallDeviceNotifications(encoders.get()), S_OK);
    // The callbacks run on the SDK's thread; without this wait the lists below could still be
    // empty.
    sim::waitIdle();

    auto ce = cards->events();
    ASSERT_EQ(ce.size(), 1u);
    EXPECT_EQ(ce[0].kind, 1);
    EXPECT_NE(ce[0].thread, std::this_thread::get_id());
    // The caller owns the returned string, so it is freed once its text has been compared.
    BSTR name = nullptr;
    ASSERT_EQ(ce[0].device->GetModelName(&name), S_OK);
    EXPECT_EQ(com::bstrText(name), u"Lumivane");
    SysFreeString(name);

    // An encoder arrives with its current mode, so a listener knows it is idle.
    auto ee = encoders->events();
    ASSERT_EQ(ee.size(), 2u);
    EXPECT_EQ(ee[0].kind, 1);
    EXPECT_EQ(ee[1].kind, 3);
    EXPECT_EQ(ee[1].mode, qmxStreamingDeviceIdle);
    auto input = com::Ref<IQMXStreamingDeviceInput>::adopt(queryInterface<IQMXStreamingDeviceInput>(ee[0].device));
    EXPECT_TRUE(input);

    // Leaving reports the same object; coming back brings a new one.
    IPortavio* first = ce[0].device;
    sim::unplug(card);
    sim::waitIdle();
    ce = cards->events();
    ASSERT_EQ(ce.size(), 2u);
    EXPECT_EQ(ce[1].kind, 2);
    EXPECT_EQ(ce[1].device, first);
    sim::plugCard({});
    sim::waitIdle();
    ce = cards->events();
    ASSERT_EQ(ce.size(), 3u);
    EXPECT_EQ(ce[2].kind, 1);

    sim::unplug(enc);
    sim::waitIdle();
    // This is the encoder's third event, after its arrival and its idle mode, which gives the
    // count of 3 expected at the end.
    EXPECT_EQ(encoders->events().back().kind, 2);

    // Uninstalled: nothing more arrives.
    discovery->UninstallDeviceNotifications();
    // On the streaming side, installing a null listener removes the current one, just as the
    // uninstall call does for cards.
    streaming->InstallDeviceNotifications(nullptr);
    sim::plugCard({});
    sim::plugEncoder({});
    sim::waitIdle();
    // The three are arrival, removal and second arrival; the card just plugged in adds none.
    EXPECT_EQ(cards->events().size(), 3u);
    EXPECT_EQ(encoders->events().size(), 3u);
}

TEST_F(Discovery, MissingSdkMakesCreationFail)
{
    sim::setInstalled(false);
    // One pointer serves all three calls, since each is expected to fail and leave nothing to
    // release.
    void* p = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_PortavioDiscovery, nullptr, CLSCTX_ALL, IID_IPortavioDiscovery, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery, &p),
              REGDB_E_CLASSNOTREG);
    // Creation works again as soon as the SDK is back, with no reset in between.
    sim::setInstalled(true);
    com::Ref<IPortavioIterator> it;
    EXPECT_EQ(CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                               reinterpret_cast<void**>(it.put())),
              S_OK);
}

TEST_F(Discovery, VersionIsReadFromIteratorAndStreamingDiscovery)
{
    struct Case {
        std::int64_t version;
        HRESULT result;
    } cases[] = {{0x0A040200, S_OK}, {0x0A0401FF, S_OK}, {0, S_OK}, {0x0A050000, S_FALSE}, {0, E_FAIL}};
    for (const auto& c : cases) {
        // Set before the objects are created, so both owners below are made under this case's
        // version and result.
        sim::setApiVersion(c.version, c.result);
        com::Ref<IPortavioIterator> it;
        ASSERT_EQ(CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                                   reinterpret_cast<void**>(it.put())),
                  S_OK);
        com::Ref<IQMXStreamingDiscovery> sd;
        ASSERT_EQ(CoCreateInstance(CLSID_QMXStreamingDiscovery, nullptr, CLSCTX_ALL, IID_IQMXStreamingDiscovery,
                                   reinterpret_cast<void**>(sd.put())),
                  S_OK);
        for (IUnknown* owner : {static_cast<IUnknown*>(it.get()), static_cast<IUnknown*>(sd.get())}) {
            auto info = com::Ref<IPortavioAPIInformation>::adopt(queryInterface<IPortavioAPIInformation>(owner));
            ASSERT_TRUE(info);
            // No case uses -1, so a call that reported success without writing the version would
            // fail the comparison.
            std::int64_t v = -1;
            EXPECT_EQ(info->GetInt(qmxAPIInformationVersion, &v), c.result);
            // Success means a non-negative HRESULT: S_FALSE is 1, so its version must still be
            // delivered, while for E_FAIL the value is not looked at.
            if (c.result >= 0) {
                EXPECT_EQ(v, c.version);
            }
        }
    }
}

TEST_F(Discovery, IteratorListsCardsAndSwitcherDevicesButNotEncoders)
{
    sim::CardConfig sw;
    sw.modelName = "OVIK Halden 1";
    sw.hasInput = false;
    sw.hasOutput = false;
    sw.switcher.productId = 0xBD48;
    // The switcher is plugged in before the plain card, and the checks below rely on that order:
    // found[0] is the switcher, found[1] the card.
    sim::DeviceId swId = sim::plugCard(sw);
    sim::plugCard({});
    sim::plugEncoder({});
    com::Ref<IPortavioIterator> it;
    ASSERT_EQ(CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                               reinterpret_cast<void**>(it.put())),
              S_OK);
    std::vector<com::Ref<IPortavio>> found;
    IPortavio* d = nullptr;
    // Each device comes with a reference that the list adopts. The call that ends the walk must
    // also set d to null, which is checked next.
    while (it->Next(&d) == S_OK)
        found.push_back(com::Ref<IPortavio>::adopt(d));
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(found.size(), 2u);

    auto s = com::Ref<IPortavioSwitcher>::adopt(queryInterface<IPortavioSwitcher>(found[0].get()));
    ASSERT_TRUE(s);
    std::uint16_t product = 0;
    EXPECT_EQ(s->GetProductID(&product), S_OK);
    EXPECT_EQ(product, 0xBD48);
    auto cfg = com::Ref<IPortavioSwitcherConfiguration>::adopt(queryInterface<IPortavioSwitcherConfiguration>(found[0].get()));
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->WriteByte(32, 10), S_OK);
    EXPECT_EQ(cfg->WriteByte(44, 1), S_OK);
    sim::waitIdle();
    // Starts at 9 so that the expected 0 can only come from the read, not from the variable's
    // initial value.
    std::uint8_t saved = 9;
    EXPECT_EQ(cfg->ReadByte(44, &saved), S_OK);
    EXPECT_EQ(saved, 0); // the switcher stored the settings
    // Looks at the device's memory directly, past the interface, to see that the byte written at
    // offset 32 arrived there.
    EXPECT_EQ(sim::switcherMemory(swId)[32], 10);
    EXPECT_LT(cfg->ReadByte(51, &saved), 0);

    auto fw = com::Ref<IPortavioFirmwareUpdate>::adopt(queryInterface<IPortavioFirmwareUpdate>(found[0].get()));
    ASSERT_TRUE(fw);
    const std::uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(fw->StartUpdate(data, 0x100, 3, 2), S_OK);
    std::uint32_t percent = 0, done = 0, result = 0;
    // The update runs on after StartUpdate returns, so its status is polled. A failing GetStatus
    // ends the test through the assertion instead of looping on.
    while (!done)
        ASSERT_EQ(fw->GetStatus(&percent, &done, &result), S_OK);
    EXPECT_EQ(result, 1u);
    auto sections = sim::firmwareSections(swId);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].target, 2u);
    EXPECT_EQ(sections[0].data, std::vector<std::uint8_t>(data, data + 3));

    // A plain card has no switcher facets.
    EXPECT_EQ(queryInterface<IPortavioSwitcher>(found[1].get()), nullptr);
    auto attrs = com::Ref<IPortavioAttributes>::adopt(queryInterface<IPortavioAttributes>(found[0].get()));
    std::int64_t usbp = 0;
    EXPECT_EQ(attrs->GetInt(qmxAttributeUSBProductID, &usbp), S_OK);
    EXPECT_EQ(usbp, 0xBD48);
}

// Devices come and go while another thread walks the iterator and opens
// inputs, and a listener follows them; run under ThreadSanitizer too.
TEST_F(Discovery, PlugCyclesWhileAnotherThreadEnumerates)
{
    com::Ref<IPortavioDiscovery> discovery;
    ASSERT_EQ(CoCreateInstance(CLSID_PortavioDiscovery, nullptr, CLSCTX_ALL, IID_IPortavioDiscovery,
                               reinterpret_cast<void**>(discovery.put())),
              S_OK);
    auto cards = com::Ref<Notifications>::adopt(new Notifications());
    std::mutex heldMutex;
    std::vector<com::Ref<IPortavio>> held;
    // Runs on the SDK's thread and captures locals by reference, so the listener has to be
    // uninstalled before they go out of scope. Holding each arrived card keeps its object alive
    // after it is unplugged.
    cards->onEvent = [&](const testing_support::Event& e) {
        std::lock_guard<std::mutex> lock(heldMutex);
        if (e.kind == 1)
            held.emplace_back(e.device);
    };
    discovery->InstallDeviceNotifications(cards.get());

    std::atomic<bool> done{false};
    std::thread walker([&] {
        while (!done) {
            com::Ref<IPortavioIterator> it;
            if (CoCreateInstance(CLSID_PortavioIterator, nullptr, CLSCTX_ALL, IID_IPortavioIterator,
                                 reinterpret_cast<void**>(it.put())) != S_OK)
                continue;
            IPortavio* d = nullptr;
            while (it->Next(&d) == S_OK) {
                auto dev = com::Ref<IPortavio>::adopt(d);
                auto in = com::Ref<IPortavioInput>::adopt(queryInterface<IPortavioInput>(dev.get()));
                if (in) {
                    std::uint32_t support = 0;
                    // Results are ignored here because the card may be unplugged between any two
                    // of these calls; what matters is that they stay harmless on a device that has
                    // left.
                    in->DoesSupportVideoMode(qmxModeHD1080p50, qmxFormat10BitYUV, 0, &support, nullptr);
                    in->EnableVideoInput(qmxModeHD1080p50, qmxFormat10BitYUV, 0);
                    in->DisableVideoInput();
                }
            }
        }
    });
    // Every round plugs and unplugs one card. Odd rounds also add an encoder that stays, 100 in
    // all, so the set of devices grows while the walker runs.
    for (int i = 0; i < 200; ++i) {
        sim::DeviceId id = sim::plugCard({});
        if (i % 2)
            sim::plugEncoder({});
        sim::unplug(id);
    }
    // The walker is stopped and joined first, then the pending notifications are drained, so the
    // events counted below are complete.
    done = true;
    walker.join();
    sim::waitIdle();
    auto ev = cards->events();
    // Anything but kind 1 counts as a removal. The totals need only match each other; 200 of each
    // is not demanded.
    int arrived = 0, removed = 0;
    for (auto& e : ev)
        (e.kind == 1 ? arrived : removed)++;
    EXPECT_EQ(arrived, removed); // every card that was reported also left
    discovery->UninstallDeviceNotifications();
}

} // namespace
