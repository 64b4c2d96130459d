// Devices coming and going while another thread lists them and picks
// handlers. Run it under ThreadSanitizer as well (see the device notes in
// the report of this layer).
#include "device_test_support.h"

#include <thread>

using namespace devtest;
namespace sim = portavio::sim;

namespace {

using DeviceStress = DeviceTest;

TEST_F(DeviceStress, PlugAndUnplugWhileListingAndSelecting)
{
    startManager();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> lookups{0};
    std::thread reader([&] {
        std::vector<MediaLib::DeviceInfo> devices;
        while (!done) {
            manager->listDevices(devices);
            for (const auto& info : devices) {
                std::shared_ptr<MediaLib::DeviceHandler> h;
                if (manager->deviceHandler(info.id, h) != 0 || !h) continue;
                (void)h->deviceState();
                (void)h->isInUse();
                (void)h->deviceInfo().name.size();
                ++lookups;
            }
        }
    });
    std::atomic<int> arrivals{0}, removals{0};
    manager->deviceArrived.connect([&](MediaLib::DeviceInfo) { ++arrivals; });
    manager->deviceRemoved.connect([&](MediaLib::DeviceInfo) { ++removals; });
    for (int i = 0; i < 200; ++i) {
        sim::DeviceId c = sim::plugCard(card("Stress Card"));
        sim::DeviceId e = (i % 4 == 0) ? sim::plugEncoder(sim::EncoderConfig{}) : 0;
        if (i % 8 == 0) sim::waitIdle();
        sim::unplug(c);
        if (e) sim::unplug(e);
    }
    sim::waitIdle();
    done = true;
    reader.join();
    EXPECT_GT(lookups.load(), 0u);
    // A device that leaves before it was announced is never reported at all.
    EXPECT_GT(arrivals.load(), 0);
    EXPECT_EQ(arrivals.load(), removals.load());
    // Every return reused the one removed entry of its kind.
    int cards = 0, encoders = 0;
    for (const auto& info : list()) {
        if (info.name == "Stress Card") ++cards;
        if (info.name == "Portavio Stream Encoder") ++encoders;
    }
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(encoders, 1);
}

} // namespace
