// The update session as a front end waits on it: every state its device
// manager announces wakes WaitForEvent, so that a front end waiting for a
// controller to come back, or for its identity, sees the change at once.
#include "shell/update_session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "update/single_instance.h"
#include "devman/maker_vendor_id.h"
#include "sim/sim_bus.h"
#include "sim/sim_device_host.h"

namespace {

TEST(UpdateSessionTest, StatesTheManagerAnnouncesWakeTheWaiters) {
    sim::SimBus bus;
    sim::SimConfig config;
    bus.AddController(config, static_cast<uint16_t>(MakerVendorId));
    bus.Install();
    sim::SimDeviceHost host(bus);

    // Objects of its own; the manager without its threads, so that the scan
    // below is the only thing that happens.
    const std::string tag = "-session-test-" + std::to_string(std::random_device{}());
    UpdateSession::Settings settings;
    settings.names = ManagerObjectNames::Tagged(tag);
    settings.instanceMutexName = kInstanceMutexName + tag;
    settings.runFlows = false;
    UpdateSession session;
    std::string error;
    ASSERT_TRUE(session.Start(settings, error)) << error;

    const uint32_t seen = session.EventCount();
    session.ScanOnce();
    ASSERT_EQ(session.Device().ProductId(), config.productId);
    EXPECT_NE(session.WaitForEvent(seen, 0), seen);
}

}  // namespace
