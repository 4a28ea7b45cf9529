#pragma once

// A login manager wired to a real server connection and the test world's login server on
// loopback. The client tick is the test's loop: every step is one tick; only the wait for the
// server's bytes to arrive is bounded by a deadline, and the whole wait by a generous one.
#include "sk2client/login/LoginManager.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ClientInfoMessage.h"
#include "sk2client/services/SettingsServices.h"
#include "sk2client/testing/FakeStorePlatform.h"
#include "sk2client/testing/FakeWebTransport.h"
#include "sk2client/web/DeviceLogin.h"
#include "sk2client/web/StoreSignIn.h"
#include "sk2client/web/WebAuthState.h"

#include "core/io/ByteWriter.h"
#include "core/testing/OtherThreadsBlocked.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/FrameRateConsoleSink.h"
#include "hal/platform/CredentialStore.h"
#include "test-world/TestWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace kor::logintest {

inline constexpr const char* kTesterPassword = "tester-pass-1";  // the test world's README account

class MemorySettings final : public SettingsCategory {
public:
    std::optional<std::int64_t> GetInt(std::string_view key) override
    {
        auto it = m_values.find(std::string(key));
        if (it == m_values.end() || it->second.empty())
            return std::nullopt;
        return std::stoll(it->second);
    }
    void SetInt(std::string_view key, std::int64_t value) override { m_values[std::string(key)] = std::to_string(value); }
    std::optional<std::string> GetString(std::string_view key) override
    {
        auto it = m_values.find(std::string(key));
        return it == m_values.end() || it->second.empty() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void SetString(std::string_view key, std::string_view value) override { m_values[std::string(key)] = std::string(value); }
    bool IsLoaded() const override { return true; }

    std::map<std::string, std::string> m_values;
};

class LoginRun : public game::LoginHost, public net::ServerConnectionHost {
public:
    // httpWeb: the web sign-on goes over HTTP to the test world's web services (an HttpLibraryScope
    // must exist), else to the recording transport.
    explicit LoginRun(std::int32_t environment = 3, std::optional<net::RsaPublicKey> key = TestKey(), bool httpWeb = false)
        : httpTransport(httpWeb ? auth::MakeHttpWebTransport() : nullptr),
          web(httpTransport ? *httpTransport : webTransport),
          m_environment(environment),
          m_server(*this)
    {
        const std::string signOn = httpWeb ? world.GetWebPeer().GetBase("sso") : "https://signon.test/";
        m_server.AttachHandler(202, [this](net::Buffer& payload, std::int32_t& size, crypto::Isaac*) {
            directory->OnWorldListChunk(payload, size, 0);
            return net::HandlerResult::Done;
        });
        m_server.AttachHandler(171, [this](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
            environmentBodies.emplace_back(payload.Data(), payload.Data() + payload.Size());
            return net::HandlerResult::Done;
        });
        m_server.AttachHandler(123, [this](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
            zoneUpdates.emplace_back(payload.Data(), payload.Data() + payload.Size());
            return net::HandlerResult::Done;
        });
        m_server.AttachHandler(104, [this](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
            npcUpdates.emplace_back(payload.Data(), payload.Data() + payload.Size());
            return net::HandlerResult::Done;
        });
        m_server.AttachHandler(187, [this](net::Buffer& payload, std::int32_t&, crypto::Isaac*) {
            cutscenePlays.emplace_back(payload.Data(), payload.Data() + payload.Size());
            return net::HandlerResult::Done;
        });
        net::RegisterScriptConsoleHandlers(m_server, scriptConsole);
        net::RegisterWebLinkHandlers(m_server, scriptConsole);
        m_server.AttachStandIns();
        const testworld::WorldPorts& ports = world.GetPorts();
        directory = std::make_unique<game::ServerDirectory>(
            game::ServiceEndpoint{1, 0, "127.0.0.1", ports.game[0], ports.game[1], true},
            game::ServiceEndpoint{2, 1, "127.0.0.1", ports.stream, ports.secondStream, true},
            game::ServiceEndpoint{3, 2, "127.0.0.1", ports.game[2], ports.game[3], true},
            game::ServiceEndpoint{3, 2, "127.0.0.1", ports.game[2], ports.game[3], true});
        game::LoginManager::Setup setup;
        setup.host = this;
        setup.directory = directory.get();
        setup.loginStore = &loginStore;
        setup.credentials = &credentials;
        setup.key = std::move(key);
        setup.seedWords = {11, 22, 33, 44, 55, 66};
        web.Configure({auth::kClientId, auth::kScope, {}, signOn,
                       httpWeb ? world.GetWebPeer().GetBase("session") : "https://session.test/", auth::kClientSecret});
        device = std::make_unique<auth::DeviceLogin>(httpTransport ? *httpTransport : webTransport, signOn, 0,
                                                     [this](const std::string& url) { return OpenBrowser(url); });
        setup.web = &web;
        setup.device = device.get();
        store = std::make_unique<auth::StoreSignIn>(webTransport, storePlatform, "https://social.test/", 0,
                                                    [this](const std::string& url) { return OpenBrowser(url); });
        setup.store = store.get();
        setup.unixSeconds = [this] { return unixNow; };
        login = std::make_unique<game::LoginManager>(setup);
    }

    static net::RsaPublicKey TestKey() { return *game::LoginKeyFromHex(testworld::LoginServer::GetModulusHex()); }

    // One client tick: the server connection, then the login.
    void Tick()
    {
        ++tick;
        m_server.Tick(true);
        web.Step(unixNow);
        device->Step(nowMs);
        login->Tick();
        store->Step();
    }
    // Ticks until the condition holds, maxTicks ticks passed or two minutes passed. The time is a
    // bound against a hang only: a login's time-outs count ticks, and a run of thousands of them
    // (a silent server's four attempts) takes seconds, more on a loaded machine.
    bool TickUntil(const std::function<bool()>& done, std::int32_t maxTicks = 100000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (std::int32_t i = 0; i < maxTicks && std::chrono::steady_clock::now() < deadline; ++i) {
            if (done())
                return true;
            Tick();
            // The login's watchdog counts ticks: after each one the servers' threads answer what it sent
            // before the next, so no load on the machine runs an attempt's allowance out before they
            // could; the moment before covers what the kernel still holds between the sockets.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            core::testing::WaitForOtherThreadsBlocked();
        }
        return done();
    }
    bool LoginEnded() { return TickUntil([this] { return login->GetState() == 0; }); }

    // LoginHost.
    std::int32_t GetMainState() const override { return main; }
    void SetMainState(std::int32_t state) override
    {
        const std::int32_t old = main;
        main = state;
        mainStates.push_back(state);
        m_server.OnMainStateChanged(old, state);
        login->OnMainStateChanged(old, state);
    }
    net::Connection* GetConnection(bool game) override
    {
        return game ? &m_server.GetGameConnection() : &m_server.GetLobbyConnection();
    }
    std::uint32_t GetTick() const override { return tick; }
    std::int64_t NowMs() const override { return 1000; }
    std::int32_t GetEnvironment() const override { return m_environment; }
    std::optional<std::uint32_t> GetArchiveWord(std::int32_t archive) override
    {
        if (pendingArchives.count(archive))
            return std::nullopt;
        return static_cast<std::uint32_t>(0xA0000000u + static_cast<std::uint32_t>(archive));
    }
    void FillClientInfo(game::ClientInfoPart& part, bool) override
    {
        part.width = 1280;
        part.height = 720;
        io::ByteWriter writer = io::ByteWriter::Growable(128);
        ClientInfoMessage{}.Write(writer);
        part.clientInfoMessage.assign(writer.Written().begin(), writer.Written().end());
    }
    std::array<std::uint8_t, 24> GetStoredUid() override { return uid; }
    bool IsLobbySessionIdle() const override { return true; }
    void ResetVarSync() override { ++varSyncResets; }
    void ApplyWorldDataChunk(std::span<const std::uint8_t> chunk) override { chunks.emplace_back(chunk.begin(), chunk.end()); }
    void InitLocalPlayer(std::span<const std::uint8_t> data) override { startData.assign(data.begin(), data.end()); }
    void InstallSession(const game::AccountSession& session, const std::optional<game::WorldFlags>&,
                        const std::string& text) override
    {
        sessions.push_back(session);
        worldText = text;
    }
    void StopAllSound() override { ++soundStops; }
    void SetDisconnectReason(std::int32_t reason) override { m_server.SetDisconnectReason(reason); }
    std::string GetArchiveName(std::int32_t archive) override
    {
        auto it = archiveNames.find(archive);
        return it == archiveNames.end() ? std::string() : it->second;
    }
    void PrintConsole(std::int32_t, const std::string& line) override { console.push_back(line); }
    bool OpenBrowser(const std::string& url) override
    {
        opened.push_back(url);
        return true;
    }
    void SetFullscreenMenu(bool hide) override { menuHidden.push_back(hide); }
    void ExchangeToken(const std::string& grant, const std::string&, const std::string&, const std::string&) override
    {
        exchanges.push_back(grant);
    }

    // ServerConnectionHost.
    bool IsLoginRunning() const override { return login->GetState() != 0; }
    bool IsLobbySessionConnected() const override { return false; }
    bool HasQueuedScriptWork() const override { return false; }

    testworld::TestWorld world;
    std::unique_ptr<game::ServerDirectory> directory;
    MemorySettings loginStore;
    hal::SessionCredentialStore credentials;
    // The web sign-on answers only when the test says so; its clocks stand still unless moved.
    auth::FakeWebTransport webTransport;
    std::unique_ptr<auth::WebTransport> httpTransport;
    auth::WebAuthState web;
    std::unique_ptr<auth::DeviceLogin> device;
    hal::FakeStorePlatform storePlatform;
    std::unique_ptr<auth::StoreSignIn> store;
    std::int64_t unixNow = 1'800'000'000;
    std::int64_t nowMs = 0;
    std::unique_ptr<game::LoginManager> login;
    std::int32_t main = 10;
    std::uint32_t tick = 0;
    std::vector<std::int32_t> mainStates;
    std::array<std::uint8_t, 24> uid{};
    std::set<std::int32_t> pendingArchives;
    std::map<std::int32_t, std::string> archiveNames;
    std::int32_t varSyncResets = 0;
    // The environment records the game server sent.
    std::vector<std::vector<std::uint8_t>> environmentBodies;
    std::vector<std::vector<std::uint8_t>> zoneUpdates;
    std::vector<std::vector<std::uint8_t>> npcUpdates;
    // The bodies of the cutscene plays (message 187) the server sent.
    std::vector<std::vector<std::uint8_t>> cutscenePlays;
    std::int32_t soundStops = 0;
    std::vector<std::vector<std::uint8_t>> chunks;
    std::vector<std::uint8_t> startData;
    std::vector<game::AccountSession> sessions;
    std::string worldText;
    std::vector<std::string> console;
    std::vector<std::string> opened;
    std::vector<std::string> exchanges;
    std::vector<bool> menuHidden;
    // The echo's reply carries this frame-rate figure.
    net::testing::FrameRateConsoleSink scriptConsole;

private:
    std::int32_t m_environment;

public:
    net::ServerConnection& Server() { return m_server; }

private:
    net::ServerConnection m_server;
};

}  // namespace kor::logintest
