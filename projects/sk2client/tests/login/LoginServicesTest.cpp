// The client's login services as the program wires them (the endpoint set, the server connection
// with message 202, the login manager part with the key read at start, the lobby session and the
// client variables it reaches through the host) against the test world's login server on loopback.
#include "sk2client/login/ClientVarSync.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginBlock.h"
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ClientInfoMessage.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/LoginClientServices.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/web/LauncherTokens.h"

#include "core/http/HttpRequest.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/testing/CapturedLog.h"
#include "core/testing/OtherThreadsBlocked.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "test-world/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace kor {
namespace {

constexpr const char* kTesterPassword = "tester-pass-1";  // the test world's README account

using core::testing::Mentions;

// The client variables' part: a real sync whose int variables 1 and 2 are server-kept.
class VarSyncPart final : public PendingUpdateQueuePart, private game::ScriptDefinitions {
public:
    VarSyncPart()
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        for (const std::int32_t id : {1, 2}) {
            auto variable = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(game::ClientVarSync::kVarDomain));
            const std::vector<std::uint8_t> opcodes{3, 0, 4, 2, 0};  // type int, kept by the server
            io::ByteReader reader(opcodes);
            EXPECT_TRUE(variable->DecodeAll(reader).IsReady());
            m_vars.push_back(variable);
        }
    }
    ~VarSyncPart() override
    {
        m_vars.clear();
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }
    void Apply() override {}
    game::ClientVarSync* GetVarSync() override { return &sync; }
    const shared_ptr<config::VarType>& Var(std::int32_t id) { return m_vars.at(static_cast<std::size_t>(id - 1)); }

    game::ClientVarSync sync{this};

private:
    shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        return domain == game::ClientVarSync::kVarDomain && id >= 1 && id <= 2 ? Var(id) : nullptr;
    }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t) override { return nullptr; }

    std::vector<shared_ptr<config::VarType>> m_vars;
};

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
    void MakeParts(const char* keyModulus, const game::PlayerUid* storedUid = nullptr,
                   LaunchArguments* arguments = nullptr)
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
        m_host.AdoptPart(ClientPart::LoginManager, MakeLoginManagerPart(LoginPartContext{m_host, arguments, nullptr, nullptr, nullptr, storedUid, nullptr, &m_clientInfo}));
        m_host.listeners = {m_host.GetPart(ClientPart::ServerConnection), m_host.GetPart(ClientPart::LoginManager)};
        m_connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        m_login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        m_directory = m_host.PartAs<EndpointSetPart>(ClientPart::EndpointSet)->GetDirectory();
    }

    // The controller's steps 17 and 23, tick by tick, until done or two minutes of waiting (a bound
    // against a hang only: the login's time-outs count ticks, and a loaded machine slows each one).
    bool TickUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done())
                return true;
            m_connection->Tick(true);
            m_login->StepSignOn();
            // The login's watchdog counts ticks: the servers' and transfers' threads finish what this
            // tick sent them before the next one (after a moment for what the kernel still holds).
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            core::testing::WaitForOtherThreadsBlocked();
        }
        return done();
    }

    // The client's record of the machine: what the login and the lobby session carry.
    static ClientInfoMessage MachineRecord()
    {
        ClientInfoFacts facts;
        facts.osFamily = 1;
        facts.glRenderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
        facts.glVersion = "4.5 (Core Profile) Mesa 22.3.6";
        facts.cpuVendor = "GenuineIntel";
        facts.processorCount = facts.logicalProcessorCount = 8;
        facts.memoryMb = 16000;
        facts.platformName = "QLX-Windows-64";
        ClientInfoMessage record;
        record.Fill(facts);
        return record;
    }

    ClientInfoMessage m_clientInfo = MachineRecord();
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
    // Error reports go to the current world's host, over https.
    testing::ServiceEventLog fallbackEvents;
    testing::FakeLoginServices fallback{fallbackEvents};
    EXPECT_EQ(LoginClientServices(fallback).GetReportBase(),
              "https://127.0.0.1:" + std::to_string(m_world.GetPorts().game[1]));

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

TEST_F(LoginServicesTest, LauncherTokensTakenAtEntrySignInThroughTheWorldsWebServices)
{
    net::HttpLibraryScope http;
    auto& log = core::testing::CapturedLog::Start();
    const testworld::WebPeer::Tokens tokens = m_world.GetWebPeer().MintTokens();
    // The sign-on calls carry the client secret the setting names, not the built-in one.
    ::setenv(auth::kClientSecretVariable, "world-secret", 1);
    m_world.GetWebPeer().SetClientSecret("world-secret");
    ::setenv(auth::kAccessTokenVariable, tokens.access.c_str(), 1);
    ::setenv(auth::kRefreshTokenVariable, tokens.refresh.c_str(), 1);
    auth::TakeLauncherTokens();
    EXPECT_EQ(std::getenv(auth::kAccessTokenVariable), nullptr);
    EXPECT_EQ(std::getenv(auth::kRefreshTokenVariable), nullptr);

    std::vector<std::string> words = m_world.GetLauncherArguments();
    words.insert(words.begin(), "client");
    LaunchArguments arguments;
    ASSERT_TRUE(arguments.Parse(ArgList(std::move(words))));
    // The program's login services, which answer from the login manager part while it exists.
    LoginServices& services = *DefaultClientServices().login;
    EXPECT_FALSE(services.HasToken());
    MakeParts(testworld::LoginServer::GetModulusHex(), nullptr, &arguments);
    EXPECT_TRUE(services.HasToken());
    EXPECT_TRUE(services.AllowsTokenLogin());
    EXPECT_TRUE(services.IsWebSignOnActive());

    m_login->GetManager()->SwitchWorld("", true);
    const bool reached = TickUntil([&] { return m_host.mainState == 20; });
    ::unsetenv(auth::kClientSecretVariable);
    ASSERT_TRUE(reached);
    const auto requests = m_world.GetWebPeer().GetRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/sso/wardgate/oauth/check_token");
    EXPECT_EQ(requests[1].status, 200);
    const auto logins = m_world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].tokenAccepted);
    const auto lines = log.Take();
    EXPECT_TRUE(Mentions(lines, "launcher tokens taken"));
    for (const std::string& secret : {tokens.access, tokens.refresh, logins[0].oneTimeToken})
        EXPECT_FALSE(Mentions(lines, secret));
    m_host.listeners.clear();
    m_host.parts.erase(ClientPart::LoginManager);
    EXPECT_FALSE(services.HasToken());
}

// The login's environment is the launch arguments' setting (parameter 25): it picks the key of the
// remembered display name, and in environment 4 every service base must be given or the web
// sign-on stays unconfigured. The manager keeps its values in the store the host shares.
TEST_F(LoginServicesTest, TheLoginsEnvironmentIsTheLaunchArgumentsSetting)
{
    struct Case {
        const char* environment;
        bool withoutAppealBase;
        const char* nameKey;
        bool configured;
    };
    for (const Case& c : {Case{"0", false, "dn", true}, Case{"2", false, "dn-", true}, Case{"4", false, "dn-", true},
                          Case{"4", true, "dn-", false}}) {
        SCOPED_TRACE(std::string("environment ") + c.environment + (c.withoutAppealBase ? " without an appeal base" : ""));
        auto& log = core::testing::CapturedLog::Start();
        std::vector<std::string> words = m_world.GetLauncherArguments();
        bool environmentSet = false;
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
            if (words[i] == "25") {
                words[i + 1] = c.environment;
                environmentSet = true;
            }
            if (c.withoutAppealBase && words[i] == std::to_string(kAppealBaseParameter))
                words[i + 1].clear();
        }
        if (!environmentSet)
            words.insert(words.end(), {"25", c.environment});
        words.insert(words.begin(), "client");
        LaunchArguments arguments;
        ASSERT_TRUE(arguments.Parse(ArgList(std::move(words))));
        std::unique_ptr<SettingsCategory> shared = m_host.settings.Open({1, "shared-login", ""});
        shared->SetString(c.nameKey, "Remembered");
        m_host.loginSettings = shared.get();
        MakeParts(testworld::LoginServer::GetModulusHex(), nullptr, &arguments);

        EXPECT_EQ(m_login->GetManager()->GetStoredDisplayName(), "Remembered");
        EXPECT_EQ(Mentions(log.Take(), "not configured"), !c.configured);
        m_host.listeners.clear();
        m_host.ClearParts();
        m_host.loginSettings = nullptr;
    }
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

// The lobby session as the client makes it, its inputs from the real services' lobby login side
// and its connection from the server connection part.
class SideSessionHost final : public game::LobbySessionHost {
public:
    SideSessionHost(testing::FakeShellHost& host, game::LobbyLoginSide& side) : m_host(host), m_side(side) {}

    std::int32_t GetMainState() const override { return m_host.mainState; }
    net::Connection* GetLobbyConnection() override { return &Server().GetLobbyConnection(); }
    net::Connection* GetGameConnection() override { return &Server().GetGameConnection(); }
    std::optional<game::LobbyEndpoint> GetLobbyEndpoint() override { return m_side.GetLobbyEndpoint(); }
    void ToggleLobbySecondPort() override { m_side.ToggleLobbySecondPort(); }
    const net::RsaPublicKey* GetLoginKey() override { return m_side.GetLoginKey(); }
    game::LobbyLaunchValues GetLaunchValues() override { return {}; }
    game::PlayerUid GetPlayerUid() override { return game::UnassignedUid(); }
    void WriteClientInfo(io::ByteWriter& writer) override { m_side.WriteClientInfo(writer); }

private:
    net::ServerConnection& Server() { return *m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection)->GetServer(); }

    testing::FakeShellHost& m_host;
    game::LobbyLoginSide& m_side;
};

// A busy lobby session holds a login back; once idle, the lobby login carries the client's stored
// uid. Then the services hand the session the lobby endpoint the login used (second port first, a
// toggle moves it), the login key and the client information message, and a session opens its
// stream to that endpoint and sends its message under that key, which the test world's login server
// reads and accepts.
TEST_F(LoginServicesTest, TheLobbySessionTakesTheLoginsEndpointKeyAndUid)
{
    game::PlayerUid uid;
    for (std::size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<std::uint8_t>(0x40 + i);
    MakeParts(testworld::LoginServer::GetModulusHex(), &uid);
    testing::ServiceEventLog fallbackEvents;
    testing::FakeLoginServices fallback{fallbackEvents};
    game::LobbyLoginSide* side = LoginClientServices(fallback).GetLobbyLoginSide();
    ASSERT_NE(side, nullptr);
    SideSessionHost sessionHost(m_host, *side);
    game::LobbySession session(sessionHost);
    m_host.lobbySession = &session;

    session.OnMainStateChanged(20, game::LobbySession::kMainStateSession);
    m_login->GetManager()->LoginToLobby("tester", kTesterPassword, "", true);
    EXPECT_EQ(m_login->GetState(), 0);
    session.OnMainStateChanged(game::LobbySession::kMainStateSession, 10);
    m_login->GetManager()->LoginToLobby("tester", kTesterPassword, "", true);
    ASSERT_TRUE(TickUntil([&] { return m_host.mainState == 20; }));
    const auto logins = m_world.GetLoginServer().GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].error, "");
    EXPECT_EQ(logins[0].uid, uid);

    const testworld::WorldPorts& ports = m_world.GetPorts();
    std::optional<game::LobbyEndpoint> endpoint = side->GetLobbyEndpoint();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->host, "127.0.0.1");
    EXPECT_EQ(endpoint->port, ports.secondStream);
    side->ToggleLobbySecondPort();
    EXPECT_EQ(side->GetLobbyEndpoint()->port, ports.stream);
    side->ToggleLobbySecondPort();
    EXPECT_EQ(side->GetLobbyEndpoint()->port, ports.secondStream);
    ASSERT_NE(side->GetLoginKey(), nullptr);
    EXPECT_EQ(side->GetLoginKey()->modulus, game::LoginKeyFromHex(testworld::LoginServer::GetModulusHex())->modulus);
    io::ByteWriter info = io::ByteWriter::Growable(64);
    side->WriteClientInfo(info);
    io::ByteWriter expected = io::ByteWriter::Growable(64);
    m_clientInfo.Write(expected);
    EXPECT_EQ(std::vector<std::uint8_t>(info.Written().begin(), info.Written().end()),
              std::vector<std::uint8_t>(expected.Written().begin(), expected.Written().end()));

    m_host.mainState = game::LobbySession::kMainStateSession;
    session.OnMainStateChanged(20, game::LobbySession::kMainStateSession);
    for (int tick = 0; tick < 3 && session.GetState() != game::LobbySession::kStateAnswer; ++tick)
        session.Tick();
    EXPECT_EQ(session.GetState(), game::LobbySession::kStateAnswer);
    EXPECT_EQ(session.GetRetries(), 0);
    // The server recovers the session's key words, finds the region as written and answers 2: the
    // session is open on the first attempt.
    ASSERT_TRUE(TickUntil([&] {
        session.Tick();
        return session.GetState() != game::LobbySession::kStateAnswer;
    }));
    EXPECT_EQ(session.GetState(), game::LobbySession::kStateOpen);
    EXPECT_EQ(session.GetSessionResult(), 2);
    EXPECT_EQ(session.GetRetries(), 0);
    const auto records = m_world.GetLoginServer().GetLogins();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[1].lobbySession);
    EXPECT_EQ(records[1].error, "");
    EXPECT_EQ(records[1].uid, game::UnassignedUid());
    EXPECT_EQ(records[1].glRenderer, m_clientInfo.glRenderer);
    EXPECT_EQ(records[1].memoryMb, 16000u);
    m_host.lobbySession = nullptr;
}

// A game-world login that succeeds with 2 starts the client variables over and applies its world
// data to them.
TEST_F(LoginServicesTest, AWorldLoginResetsTheClientVariablesAndAppliesItsWorldData)
{
    MakeParts(testworld::LoginServer::GetModulusHex());
    auto variables = std::make_unique<VarSyncPart>();
    VarSyncPart& part = *variables;
    m_host.AdoptPart(ClientPart::PendingUpdateQueue, std::move(variables));
    part.sync.SetValue(part.Var(2), game::ScriptValue(5));
    // Result 2, then one chunk of 7 bytes: the last, with variable 1 = 9; nothing after the continue.
    using Answer = testworld::LoginServer::Answer;
    m_world.GetLoginServer().ScriptNext({Answer::Code, {2, 0, 7, 1, 0, 1, 0, 0, 0, 9}, false, {}, {}, false});
    m_world.GetLoginServer().ScriptNext({Answer::Silence, {}, false, {}, {}, false});
    m_login->GetManager()->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
    ASSERT_TRUE(TickUntil([&] { return m_world.GetLoginServer().GetContinueMessages() == 1; }));
    ASSERT_NE(part.sync.Find(1), nullptr);
    EXPECT_EQ(*part.sync.Find(1), game::ScriptValue(9));
    EXPECT_EQ(part.sync.Find(2), nullptr);
}

// A world login's members-content flag reaches the definitions: the world's reply says members
// content, so a definition manager that had it off takes it on again. Its text replaces the
// launcher's text 22, and the server's countdown of the previous login is gone.
TEST_F(LoginServicesTest, AWorldLoginsMembersContentFlagReachesTheDefinitions)
{
    std::vector<std::string> words = m_world.GetLauncherArguments();
    words.insert(words.begin(), "client");
    LaunchArguments arguments;
    ASSERT_TRUE(arguments.Parse(ArgList(std::move(words))));
    ASSERT_TRUE(arguments.SetText(kWorldLaunchTextParameter, "from the launcher"));
    MakeParts(testworld::LoginServer::GetModulusHex(), nullptr, &arguments);
    auto& rings = m_host.AddPart<testing::RecordingClientVars>(ClientPart::ChangeRings);
    rings.countdown = 300;
    config::testing::FakeKx5Client content;
    config::DefinitionManager manager(content, nullptr, nullptr, 1, nullptr, {}, true);
    m_host.AddPart<testing::RecordingDefinitionManager>(ClientPart::DefinitionManager).manager = &manager;
    ASSERT_TRUE(manager.SetMembersContent(false));
    m_login->GetManager()->LoginToGameWithCredentials("tester", kTesterPassword, "", true);
    ASSERT_TRUE(TickUntil([&] { return m_host.mainState == 30; }));
    EXPECT_TRUE(manager.HasMembersContent());
    EXPECT_EQ(arguments.GetText(kWorldLaunchTextParameter), "Local test world");
    EXPECT_EQ(rings.countdown, 0);
}

}  // namespace
}  // namespace kor
