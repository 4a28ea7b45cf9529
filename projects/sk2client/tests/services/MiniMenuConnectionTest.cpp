#include "sk2client/services/MiniMenuSide.h"

#include "core/crypto/Isaac.h"
#include "core/testing/WaitFor.h"
#include "game-peer/GamePeer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/GamePeerConnection.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/MiniMenuHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor {
namespace {

// The program's menu over the program's server connection part, and a loopback game peer that the
// game connection can be pointed at.
class MiniMenuConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_peer.GetPort(), 0);
        m_host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager);
        m_connectionPart = &testing::AdoptServerConnection(m_host);
        m_host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(m_host));
        m_menuPart = MakeMiniMenuPart(m_host);
        dynamic_cast<MiniMenuPart&>(*m_menuPart).Update();
        auto* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        m_menu = dynamic_cast<ui::MiniMenu*>(interfaces->GetManager()->GetMiniMenu());
        ASSERT_NE(m_menu, nullptr);
    }
    void TearDown() override
    {
        m_host.listeners.clear();
        m_menuPart.reset();
    }

    void Choose(const ui::MiniMenuAction& action, std::int32_t param2)
    {
        auto entry = MakeShared<ui::MiniMenuEntry>();
        entry->m_action = &action;
        entry->m_param2 = param2;
        entry->m_priorityClass = 2;
        m_menu->Choose(entry, 10.0f, 20.0f);
    }
    net::Connection& GameConnection() { return m_connectionPart->GetServer()->GetGameConnection(); }
    // Opens the game stream to the peer and enters the game world. With keys, both ends take the
    // opcode key words from the same seed, as after a login.
    void OpenGameStream(bool keyed)
    {
        const std::array<std::uint32_t, 4> seed = {5, 6, 7, 8};
        if (keyed)
            m_peer.SetKeySeeds(std::nullopt, seed);
        GameConnection().Connect("127.0.0.1", m_peer.GetPort());
        ASSERT_TRUE(GameConnection().IsConnected());
        if (keyed) {
            auto keys = std::make_unique<crypto::Isaac>();
            keys->Seed(seed);
            GameConnection().SetKeyStreams(std::move(keys), nullptr);
        }
        ASSERT_TRUE(core::testing::WaitFor([&] { return m_peer.IsClientConnected(); }));
        m_host.SetMainState(net::ServerConnection::kStateGame);
    }
    ui::MiniMenuHost& MenuHost() { return dynamic_cast<ui::MiniMenuHost&>(*m_menuPart); }
    // Waits for the peer to decode as many messages as expected, then compares them in order.
    void ExpectPeerDecodes(const std::vector<peer::ClientFrame>& expected)
    {
        ASSERT_TRUE(core::testing::WaitFor([&] { return m_peer.GetFrameCount() >= expected.size(); }));
        const std::vector<peer::ClientFrame> frames = m_peer.GetFrames();
        ASSERT_EQ(frames.size(), expected.size());
        EXPECT_FALSE(m_peer.HasDecodeError());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].opcode, expected[i].opcode);
            EXPECT_EQ(frames[i].body, expected[i].body);
        }
    }

    peer::GamePeer m_peer;
    testing::ServiceEventLog m_log;
    testing::FakeShellHost m_host{m_log};
    ServerConnectionPart* m_connectionPart = nullptr;
    SubsystemHandle m_menuPart;
    ui::MiniMenu* m_menu = nullptr;
};

// Actions chosen before the game stream exists wait in the game connection's queue; the tick that
// finds the stream connected sends them in order, and later actions follow on the next tick.
TEST_F(MiniMenuConnectionTest, ActionsGoOutOnTheGameConnectionOnceItsStreamOpens)
{
    for (auto connection : {ui::MenuConnection::Game, ui::MenuConnection::Lobby, ui::MenuConnection::Fallback})
        EXPECT_FALSE(MenuHost().IsConnected(connection));
    Choose(ui::menu_actions::NpcOptions[0], 300);     // message 123: u16le NPC index, ctrl
    Choose(ui::menu_actions::PlayerOptions[1], 5);    // message 46: u16le+128 player index, ctrl+128
    ASSERT_EQ(GameConnection().GetQueuedCount(), 2u);

    // Opcodes built before any key stream travel as they are.
    ASSERT_NO_FATAL_FAILURE(OpenGameStream(false));
    EXPECT_TRUE(MenuHost().IsConnected(ui::MenuConnection::Game));
    EXPECT_TRUE(MenuHost().IsConnected(ui::MenuConnection::Fallback));  // the game connection is the active one
    EXPECT_FALSE(MenuHost().IsConnected(ui::MenuConnection::Lobby));
    EXPECT_EQ(m_peer.GetFrameCount(), 0u);

    m_connectionPart->Tick(true);
    EXPECT_EQ(GameConnection().GetQueuedCount(), 0u);
    Choose(ui::menu_actions::NpcOptions[5], 0x1234);  // message 47
    m_connectionPart->Tick(true);
    ASSERT_EQ(GameConnection().GetBytesSent(), 3u * 4u);  // each an opcode byte and a 3-byte body
    ExpectPeerDecodes({{123, {0x2C, 0x01, 0x00}}, {46, {0x85, 0x00, 0x80}}, {47, {0x34, 0x12, 0x00}}});
}

// After the login's key streams are on the connection, an action's opcode takes the next key word,
// once: the peer decodes it with the same stream.
TEST_F(MiniMenuConnectionTest, KeyedStreamCarriesTheActionsOpcodes)
{
    ASSERT_NO_FATAL_FAILURE(OpenGameStream(true));
    Choose(ui::menu_actions::PlayerOptions[0], 7);  // message 64
    Choose(ui::menu_actions::NpcOptions[0], 300);   // message 123
    m_connectionPart->Tick(true);
    ASSERT_EQ(GameConnection().GetBytesSent(), 2u * 4u);
    ExpectPeerDecodes({{64, {0x87, 0x00, 0x80}}, {123, {0x2C, 0x01, 0x00}}});
}

}  // namespace
}  // namespace kor
