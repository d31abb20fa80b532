// Device node watches: a notice sets every live watch's event once, and a
// watcher's wait is cut short when the installed virtual bus expects a
// device back sooner.
#include "os/device_node_watch.h"

#include <gtest/gtest.h>

#include "os/virtual_bus.h"
#include "os/wait.h"

namespace {

class ReturningBus final : public os::VirtualBus {
public:
    void ListInterfaces(os::InterfaceBus, std::vector<os::VirtualInterface>&) override {}
    bool QueryHid(std::string_view, os::HidQuery&) override { return false; }
    uint32_t MsUntilReturn() override { return untilReturn; }
    uint32_t untilReturn = os::kWaitInfinite;
};

TEST(DeviceNodeWatch, NoticeSetsEveryWatchOnce) {
    os::DeviceNodeWatch first, second;
    ASSERT_NE(first.Event(), nullptr);
    ASSERT_NE(second.Event(), nullptr);
    os::NotifyDeviceNodesChanged();
    for (const os::DeviceNodeWatch* watch : {&first, &second}) {
        const os::NativeHandle event = watch->Event();
        EXPECT_TRUE(os::WaitForAnyHandle(&event, 1, 0).IsSignalled());
        EXPECT_TRUE(os::WaitForAnyHandle(&event, 1, 0).IsTimedOut()) << "one notice, one wake";
    }
}

TEST(DeviceNodeWatch, WaitIsCutShortByAVirtualDeviceDueBack) {
    os::DeviceNodeWatch watch;
    EXPECT_EQ(watch.WaitMs(100), 100u) << "no bus";
    ReturningBus bus;
    os::InstallVirtualBus(&bus);
    const struct {
        uint32_t untilReturn;
        uint32_t wait;
    } cases[] = {{os::kWaitInfinite, 100}, {250, 100}, {40, 40}, {0, 0}};
    for (const auto& c : cases) {
        bus.untilReturn = c.untilReturn;
        EXPECT_EQ(watch.WaitMs(100), c.wait) << "due back in " << c.untilReturn;
    }
    os::InstallVirtualBus(nullptr);
}

}  // namespace
