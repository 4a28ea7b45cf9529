#include "hal/platform/keyring/KeyringCredentialStore.h"

#include "KeyringTestBuses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace kor::hal {
namespace {

TEST(KeyringProbeTimeoutTest, AHungBusEndsTheProbeAtItsTimeOut)
{
    EXPECT_EQ(KeyringEnvironment::FromProcess().probeTimeout, std::chrono::seconds(2));
    // Silent from the start, or after authenticating (the bus library's own greeting would then
    // wait 25 s, and its calls as long).
    for (const bool authenticates : {false, true}) {
        SCOPED_TRACE(authenticates ? "silent after authenticating" : "silent");
        keyringtest::HungBus bus(authenticates);
        ASSERT_FALSE(bus.Address().empty());
        KeyringEnvironment environment{bus.Address(), "", std::chrono::milliseconds(100)};
        auto probe = std::async(std::launch::async, [&environment] { return OpenKeyringCredentialStore(environment); });
        // A generous limit: the probe ends after 100 ms.
        const bool ended = probe.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the probe still waited after 10 s";
        bus.Stop();  // a probe still waiting sees the bus go
        EXPECT_EQ(probe.get(), nullptr);
    }
}

}  // namespace
}  // namespace kor::hal
