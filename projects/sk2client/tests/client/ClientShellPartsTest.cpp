#include "hal/input/InputDevices.h"
#include "sk2client/client/AutoConfig.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientInputReporter.h"
#include "sk2client/tests/client/ClientStartSupport.h"

#include <gtest/gtest.h>

namespace kor::clienttest {
namespace {

// The client with its own shell parts over null subsystems: the controller takes the main state
// from 0 through 1 to 10 in a few ticks, and without a top interface the client stays in boot mode.
TEST(ClientShellPartsTest, TheControllerBringsTheClientToTheLoginScreen)
{
    ClientFixture f;
    f.fakes.engine.realShellParts = true;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    ASSERT_NE(f.client->GetPartAs<ClientController>(ClientPart::Controller), nullptr);
    ASSERT_NE(f.client->GetPartAs<ClientInputReporter>(ClientPart::InputReporter), nullptr);
    ASSERT_NE(f.client->GetPartAs<graphics::AutoConfig>(ClientPart::AutoConfig), nullptr);
    for (int tick = 0; tick < 5 && f.client->GetMainState() != 10; ++tick) {
        f.clock.Advance(20 * apptest::kMs);
        f.client->Tick(true);
    }
    EXPECT_EQ(f.client->GetMainState(), 10);
    EXPECT_TRUE(f.client->IsBootMode());
    EXPECT_NE(f.client->GetPartAs<ClientController>(ClientPart::Controller)->GetAchievementTable(), nullptr);
}

// Input from the router reaches the controller's mouse through the client's own handler, and the
// client's input reset empties it.
TEST(ClientShellPartsTest, InputReachesTheControllerAndTheResetEmptiesIt)
{
    ClientFixture f;
    f.fakes.engine.realShellParts = true;
    ASSERT_TRUE(f.client->Init(Settings(LauncherWords())));
    f.client->SetRunning(true);
    ASSERT_TRUE(f.TickUntilStarted());
    auto* controller = f.client->GetPartAs<ClientController>(ClientPart::Controller);
    ASSERT_NE(controller, nullptr);
    hal::InputDevices* router = f.client->GetInputDevices();
    ASSERT_NE(router, nullptr);
    router->OnLeftDown(12.0f, 34.0f);
    ASSERT_TRUE(controller->GetMouseState().GetPendingPress());
    EXPECT_EQ(controller->GetMouseState().GetPendingPress()->x, 12.0f);
    f.client->ResetInput();
    EXPECT_FALSE(controller->GetMouseState().GetPendingPress());
    f.client->Shutdown();
    // After the shutdown the router has no handler left to reach.
    router->OnLeftDown(1.0f, 2.0f);
    EXPECT_EQ(router->GetDefaultHandler(), nullptr);
}

}  // namespace
}  // namespace kor::clienttest
