#include "sk2client/services/InterfaceManagerSide.h"

#include "hal/platform/Clipboard.h"
#include "sk2client/services/CutscenePlayerSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/InterfaceManager.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The text widgets get the host's clipboard once there is one (the window may come after the
// first tick), and keep it; without the program's text system they get no fonts.
TEST(InterfaceManagerPartTest, TheWidgetsGetTheClipboardOnceTheHostHasOne)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    auto& part = host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager);
    ui::InterfaceManager& manager = *part.GetManager();

    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), nullptr);

    hal::MemoryClipboard desktop;
    host.clipboard = &desktop;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);

    hal::MemoryClipboard other;
    host.clipboard = &other;
    part.Update(true);
    EXPECT_EQ(manager.GetClipboard(), &desktop);
    EXPECT_FALSE(manager.GetFont(0));
    host.parts.clear();
}

// The session reset stops the playing cutscene with reason 2.
TEST(InterfaceManagerPartTest, TheSessionResetStopsTheCutscene)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    host.AdoptPart(ClientPart::CutscenePlayer, MakeCutscenePlayerPart(host));
    ui::Cutscene2DPlayer& player = host.Part<ClientCutscenePlayerPart>(ClientPart::CutscenePlayer).GetPlayer();
    ui::Cutscene2DDefinition definition;
    definition.scenes.emplace_back().end = 1.0f;
    const std::vector<std::uint8_t> file = ui::testing::WriteCutscene2DFile(definition);
    io::ByteReader reader(file.data(), file.size());
    ASSERT_TRUE(player.GetDefinitions().Decode(3, reader));
    std::vector<std::uint32_t> reasons;
    player.SetLayerCallback([&](std::uint32_t, std::uint32_t reason) { reasons.push_back(reason); });
    ASSERT_TRUE(player.Play(3, false));
    host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).ResetSession();
    EXPECT_EQ(player.GetCurrentId(), -1);
    EXPECT_EQ(reasons, (std::vector<std::uint32_t>{2}));
    player.SetLayerCallback({});
    host.parts.clear();
}

}  // namespace
}  // namespace kor
