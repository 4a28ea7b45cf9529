// The client's login services as the program wires them (the endpoint set, the server connection
// with message 202, the login manager part with the key read at start) against the test world's
// login server on loopback.
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/LoginClientServices.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include "core/testing/CapturedLog.h"
#include "test-world/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kor {
namespace {

constexpr const char* kTesterPassword = "tester-pass-1";  // the test world's README account

bool Mentions(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

class LoginServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv(kLoginKeyModulusVariable))
            m_savedKey = old;
    }
    void TearDown() override
    {
        if (m_savedKey)
            ::setenv(kLoginKeyModulusVariable, m_savedKey->c_str(), 1);
        else
            ::unsetenv(kLoginKeyModulusVariable);
    }

    // The parts as the client makes them, in its order; the key as the test world hands it.
    void MakeParts(const char* keyModulus)
    {
        if (keyModulus)
            ::setenv(kLoginKeyModulusVariable, keyModulus, 1);
        else
            ::unsetenv(kLoginKeyModulusVariable);
        const testworld::WorldPorts& ports = m_world.GetPorts();
        m_host.mainState = 10;
        m_host.AdoptPart(ClientPart::EndpointSet,
                         MakeEndpointSetPart({{1, 0, "127.0.0.1", ports.game[0], ports.game[1], true},
                                              {2, 1, "127.0.0.1", ports.stream, ports.secondStream, true},
                                              {3, 2, "127.0.0.1", ports.game[2], ports.game[3], true},
                                              {3, 2, "127.0.0.1", ports.game[2], ports.game[3], true}}));
        m_host.AdoptPart(ClientPart::ServerConnection, MakeServerConnectionPart(m_host));
        m_host.AdoptPart(ClientPart::LoginManager, MakeLoginManagerPart(LoginPartContext{m_host}));
        m_host.listeners = {m_host.GetPart(ClientPart::ServerConnection), m_host.GetPart(ClientPart::LoginManager)};
        m_connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        m_login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        m_directory = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet)->GetDirectory();
    }

    // The controller's steps 17 and 23, tick by tick, until done or ten seconds of waiting.
    bool TickUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            m_connection->Tick(true);
            m_login->StepSignOn();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    testworld::TestWorld m_world;
    testing::ServiceEventLog m_events;
    testing::FakeShellHost m_host{m_events};
    ServerConnectionPart* m_connection = nullptr;
    LoginManagerPart* m_login = nullptr;
    game::ServerDirectory* m_directory = nullptr;

private:
    std::optional<std::string> m_savedKey;
};

TEST_F(LoginServicesTest, TesterSignsInReachesTheLobbyAndSeesTheWorldList)
{
    auto& log = core::testing::CapturedLog::Start();
    MakeParts(testworld::LoginServer::GetModulusHex());
    ASSERT_NE(m_login->GetManager(), nullptr);
    m_login->GetManager()->LoginToLobby("tester", kTesterPassword, "654321", true);
    EXPECT_EQ(m_login->GetState(), 10);
    ASSERT_TRUE(TickUntil([&] { return m_host.mainState == 20 && m_directory->GetWorldTable().IsLoaded(); }));
    EXPECT_EQ(m_login->GetState(), 0);
    EXPECT_EQ(m_login->GetLastResult(), 2);
    EXPECT_EQ(m_directory->GetDisplayList(), (std::vector<std::int32_t>{1, 2, 4}));
    EXPECT_TRUE(m_connection->IsConnected(ConnectionKind::Lobby));

    const auto lines = log.Take();
    EXPECT_TRUE(Mentions(lines, "login 10 > 13 > 14 > 15 > 30 > 80 > 90 > 96 > 140 > 150"));
    EXPECT_TRUE(Mentions(lines, "lobby reached"));
    EXPECT_TRUE(Mentions(lines, "main state 20"));
    EXPECT_TRUE(Mentions(lines, "world list: 3 worlds"));
    EXPECT_FALSE(Mentions(lines, kTesterPassword));
    EXPECT_FALSE(Mentions(lines, "654321"));
    const auto logins = m_world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].error, "");
    EXPECT_EQ(logins[0].uid, (std::array<std::uint8_t, 24>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // Back on the title screen the password is gone.
    m_host.SetMainState(10);
    EXPECT_FALSE(m_login->GetManager()->HasPassword());
}

TEST_F(LoginServicesTest, WithoutTheKeySettingTheLoginEndsWith22AndSaysWhy)
{
    auto& log = core::testing::CapturedLog::Start();
    MakeParts(nullptr);
    m_login->GetManager()->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(TickUntil([&] { return m_login->GetState() == 0; }));
    EXPECT_EQ(m_login->GetLastResult(), 22);
    EXPECT_TRUE(m_world.GetLoginServer().GetLogins().empty());
    EXPECT_TRUE(Mentions(log.Take(), std::string("no login key (") + kLoginKeyModulusVariable + ")"));
}

}  // namespace
}  // namespace kor
