/*
 * Lets console commands run without a real client: a test presets public fields, runs a command,
 * then inspects what was recorded. Many actions append one formatted string to calls, so both
 * their arguments and their relative order can be checked. Messages, closes, ground queries and
 * stored values go to containers of their own, so their order against calls is not kept. A few
 * actions feed back into later reads, for instance Close makes IsConnected false and
 * StoreCapOverrides changes what GetStoredCapOverrides returns. Nothing here locks, so a test that
 * uses several threads must do its own synchronising.
 */
#pragma once

#include "sk2client/console/ClientConsoleHost.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kor::testing {

// A scripted client for the client console: plain fields for what it reads, records of what it
// does. Posted tasks wait in posted until the test runs them.
class FakeConsoleHost final : public ClientConsoleHost {
public:
    // Owns a copy of the bytes, because the span handed to Send need not outlive that call.
    struct SentMessage {
        ConsoleConnection connection;
        std::int32_t opcode;
        std::vector<std::uint8_t> body;
    };

    std::int32_t GetMainState() const override { return mainState; }
    std::int32_t GetEnvironment() const override { return environment; }
    std::int32_t GetLaunchMode() const override { return launchMode; }
    std::int32_t GetLanguage() const override { return language; }
    std::optional<std::int32_t> GetRightsLevel() const override { return rights; }
    std::optional<ConsolePlayerEntity> GetLocalPlayerEntity() const override { return player; }
    std::string GetStreamName() const override { return streamName; }
    std::string GetServerBranch() const override { return serverBranch; }
    std::int32_t GetServerVersion() const override { return serverVersion; }
    std::string GetCpuType() const override { return cpuType; }
    std::string GetGpuName() const override { return gpuName; }
    std::uint8_t GetCapOverrides() const override { return capOverrides; }
    float GetFps() const override { return fps; }

    bool IsKeyHeld(std::int32_t key) const override { return heldKeys.count(key) != 0; }
    void PostToMainThread(std::function<void()> task) override { posted.push_back(std::move(task)); }
    void RunPosted()
    {
        std::vector<std::function<void()>> tasks;
        // Swapping first means a task may post more work while the loop runs without disturbing
        // the vector being iterated. Such work waits for the next call: with two tasks queued, the
        // first of which posts a third, this call runs two and leaves one in posted.
        tasks.swap(posted);
        for (auto& task : tasks)
            task();
    }

    bool IsConnected(ConsoleConnection connection) const override
    {
        // Any value other than Lobby is answered from gameUp; Close splits the connections the
        // same way.
        return connection == ConsoleConnection::Lobby ? lobbyUp : gameUp;
    }
    bool Send(ConsoleConnection connection, std::int32_t opcode, std::span<const std::uint8_t> body) override
    {
        sent.push_back({connection, opcode, {body.begin(), body.end()}});
        // Succeeds whatever lobbyUp and gameUp say; only IsConnected reflects those flags.
        return true;
    }
    void Close(ConsoleConnection connection) override
    {
        // Recorded even when the connection is already down, so closing twice leaves two entries.
        closed.push_back(connection);
        (connection == ConsoleConnection::Lobby ? lobbyUp : gameUp) = false;
    }
    std::int32_t GetLoginState() const override { return loginState; }

    bool SetOverlaysEnabled(bool enabled) override
    {
        // Without a manager the request is refused and overlaysEnabled keeps its old value, so a
        // test can tell a refusal from a change.
        if (!overlayManager)
            return false;
        overlaysEnabled = enabled;
        return true;
    }
    bool HasOverlayManager() const override { return overlayManager; }
    void ClearScreenTexts() override { ++screenTextClears; }
    void PostContentDiagnosticRequest() override { calls.push_back("content request"); }
    void PostCloseContentConnection() override { calls.push_back("content close"); }
    std::optional<std::int32_t> GetGroundHeight(std::int32_t level, std::int32_t fineX, std::int32_t fineZ) override
    {
        // The position is only recorded; the answer is the same groundHeight for every position,
        // or nothing while that field is empty.
        groundQueries.push_back({level, fineX, fineZ});
        return groundHeight;
    }

    std::optional<std::int32_t> ReadVarBit(std::int32_t id) override
    {
        const auto found = varBits.find(id);
        // An id the test never set gives nothing, which differs from an id set to 0.
        return found == varBits.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
    }
    std::optional<ConsoleVarpReading> ReadVarp(std::int32_t id) override
    {
        const auto found = varps.find(id);
        return found == varps.end() ? std::nullopt : std::optional<ConsoleVarpReading>(found->second);
    }
    void ToggleFreeCamera() override { calls.push_back("free camera"); }
    void Toggle360Capture() override { calls.push_back("360 capture"); }
    void ToggleWorldHud() override { calls.push_back("world hud"); }

    void SetLobbyEndpoint(const std::string& host, std::int32_t id) override
    {
        // Id 5 with host h is recorded as "lobby 5 h".
        calls.push_back("lobby " + std::to_string(id) + " " + host);
    }
    void SetWorldEndpoint(std::int32_t number, const std::string& host, std::uint16_t firstPort,
                          std::uint16_t secondPort) override
    {
        // Number 2, host h and ports 100 and 200 are recorded as "world 2 h 100 200".
        calls.push_back("world " + std::to_string(number) + " " + host + " " + std::to_string(firstPort) + " " +
                        std::to_string(secondPort));
    }
    void StoreDirectLogin(const std::string& key, const std::string& value) override { stored[key] = value; }
    void StoreDirectLoginCredentials(const std::string& name, const std::string& password) override
    {
        // Shares the map with StoreDirectLogin, so a value stored there under the key "username"
        // is replaced here, and the other way round. The credentials map instead keeps one entry
        // for each name.
        stored["username"] = name;
        credentials[name] = password;
    }
    bool SetAutoWorldSelectOff() override
    {
        // Recorded before the result is known, so an attempt made with loginManager false still
        // shows up in calls.
        calls.push_back("auto world select off");
        return loginManager;
    }
    bool EnableDesktopSignOn() override
    {
        calls.push_back("desktop sign-on");
        return loginManager;
    }
    bool HasSignOnToken() const override { return token; }
    void LoginToGameWithToken() override { calls.push_back("game login with token"); }
    void LoginToLobbyWithToken() override { calls.push_back("lobby login with token"); }
    void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                    const std::string& pin) override
    {
        // The brackets make an empty pin visible: name a, password b and no pin give "game login a
        // b []".
        calls.push_back("game login " + name + " " + password + " [" + pin + "]");
    }
    void LoginToLobbyWithCredentials(const std::string& name, const std::string& password,
                                     const std::string& pin) override
    {
        calls.push_back("lobby login " + name + " " + password + " [" + pin + "]");
    }
    void DeleteContentCaches() override { calls.push_back("delete caches"); }

    FrameTimeHistory* GetMainFrameHistory() override { return mainHistory; }
    bool HasRenderThread() const override { return renderThread; }
    bool WithRenderFrameHistory(const std::function<void(FrameTimeHistory&)>& fn) override
    {
        // With no history, fn is not called at all. The renderThread flag is not consulted, so a
        // test sets the two fields separately to get the combination it needs.
        if (!renderHistory)
            return false;
        fn(*renderHistory);
        return true;
    }
    void ResetRenderFrameHistory() override { calls.push_back("render history reset"); }
    std::optional<std::uint8_t> GetStoredCapOverrides() const override { return storedCapOverrides; }
    void StoreCapOverrides(std::uint8_t mask) override
    {
        // Changes only the stored mask; capOverrides, which GetCapOverrides returns, stays as the
        // test set it. The counter shows repeated stores of the same mask, which the value alone
        // would hide.
        storedCapOverrides = mask;
        ++capOverrideStores;
    }
    ConsoleCpuReading GetCpuReading() const override { return cpu; }
    ConsoleRendererReading GetRendererReading() override { return renderer; }
    std::optional<std::pair<ConsoleFinePoint, ConsoleFinePoint>> GetCameraPoints() const override { return camera; }
    ConsolePointLightCounts CountPointLights() const override { return pointLights; }
    void DirectLogin() override { calls.push_back("direct login"); }
    std::optional<std::string> GetEnvironmentVariable(const std::string& name) const override
    {
        const auto found = environmentVariables.find(name);
        // Tells a variable that is not set (nothing) from one set to an empty string.
        return found == environmentVariables.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    std::int32_t mainState = 10;
    std::int32_t environment = 3;
    std::int32_t launchMode = 4;
    std::int32_t language = 0;
    // Empty by default, so GetRightsLevel reports no level until a test assigns one.
    std::optional<std::int32_t> rights;
    std::optional<ConsolePlayerEntity> player;
    std::string streamName;
    std::string serverBranch;
    std::int32_t serverVersion = 945;
    std::string cpuType;
    std::string gpuName = "Test GPU";
    std::uint8_t capOverrides = 0;
    float fps = 0.0f;
    std::set<std::int32_t> heldKeys;
    // Filled by PostToMainThread and emptied by RunPosted; a test can check its size to see that
    // work was deferred rather than done at once.
    std::vector<std::function<void()>> posted;
    bool lobbyUp = false;
    bool gameUp = false;
    std::int32_t loginState = 0;
    bool overlayManager = true;
    bool overlaysEnabled = true;
    std::int32_t screenTextClears = 0;
    std::optional<std::int32_t> groundHeight;
    std::vector<std::array<std::int32_t, 3>> groundQueries;
    std::map<std::int32_t, std::int32_t> varBits;
    std::map<std::int32_t, ConsoleVarpReading> varps;
    bool loginManager = true;
    bool token = false;
    std::map<std::string, std::string> environmentVariables;
    // Both history pointers are borrowed: the test owns the objects and must keep them alive while
    // the console can still reach them through this host.
    FrameTimeHistory* mainHistory = nullptr;
    FrameTimeHistory* renderHistory = nullptr;
    bool renderThread = false;
    // Starts out holding 0, not empty; a test for the case where nothing was stored has to reset
    // it.
    std::optional<std::uint8_t> storedCapOverrides = std::uint8_t{0};
    std::int32_t capOverrideStores = 0;
    ConsoleCpuReading cpu;
    ConsoleRendererReading renderer;
    std::optional<std::pair<ConsoleFinePoint, ConsoleFinePoint>> camera;
    ConsolePointLightCounts pointLights;

    std::vector<SentMessage> sent;
    std::vector<ConsoleConnection> closed;
    std::vector<std::string> calls;
    std::map<std::string, std::string> stored;
    std::map<std::string, std::string> credentials;
};

}  // namespace kor::testing
