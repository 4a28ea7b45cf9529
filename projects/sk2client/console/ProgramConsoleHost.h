#pragma once

#include "sk2client/console/ClientConsoleHost.h"

#include <memory>

namespace kor {

class Client;
class Kx5ContentClient;
class Kx5DiskCache;
class ShellHost;
namespace graphics {
class OverlayManager;
}
namespace game {
class ScriptDefinitions;
class World;
}

// The client console's host in the program: the client's fields and parts, looked up at each call
// (parts come and go with the session). Both must outlive it. Main thread unless its interface says
// otherwise.
class ProgramConsoleHost final : public ClientConsoleHost {
public:
    ProgramConsoleHost(Client& client, ShellHost& host);
    ~ProgramConsoleHost() override;

    std::int32_t GetMainState() const override;
    std::int32_t GetEnvironment() const override;
    std::int32_t GetLaunchMode() const override;
    std::int32_t GetLanguage() const override;
    std::optional<std::int32_t> GetRightsLevel() const override;
    std::string GetStreamName() const override;
    std::string GetServerBranch() const override;
    std::string GetCpuType() const override;
    std::string GetGpuName() const override;
    std::uint8_t GetCapOverrides() const override;
    float GetFps() const override;
    FrameTimeHistory* GetMainFrameHistory() override;
    bool HasRenderThread() const override;
    bool WithRenderFrameHistory(const std::function<void(FrameTimeHistory&)>& fn) override;
    void ResetRenderFrameHistory() override;
    std::optional<std::uint8_t> GetStoredCapOverrides() const override;
    void StoreCapOverrides(std::uint8_t mask) override;
    ConsoleCpuReading GetCpuReading() const override;
    ConsoleRendererReading GetRendererReading() override;
    std::optional<std::pair<ConsoleFinePoint, ConsoleFinePoint>> GetCameraPoints() const override;
    ConsolePointLightCounts CountPointLights() const override;
    void DirectLogin() override;
    // The local player's entity of the player list (nothing before a world login or while its slot
    // holds no entity).
    std::optional<ConsolePlayerEntity> GetLocalPlayerEntity() const override;
    std::optional<std::int32_t> GetGroundHeight(std::int32_t level, std::int32_t fineX, std::int32_t fineZ) override;
    // The server's world texts that the interfaces' draw step shows.
    void ClearScreenTexts() override;
    // The scene manager's free camera (it switches only while the scripted camera has the view).
    void ToggleFreeCamera() override;
    bool SetOverlaysEnabled(bool enabled) override;
    void ToggleWorldHud() override;
    // The renderer's 360-degree capture, switched to the other state.
    void Toggle360Capture() override;
    bool HasOverlayManager() const override { return m_overlays != nullptr; }
    // The developer overlays the console's display commands drive; they must outlive the host.
    void SetOverlays(graphics::OverlayManager* overlays) { m_overlays = overlays; }
    // The content client's disk cache; null without one.
    Kx5DiskCache* GetDiskCache();

    bool IsKeyHeld(std::int32_t key) const override;
    void PostToMainThread(std::function<void()> task) override;

    bool IsConnected(ConsoleConnection connection) const override;
    bool Send(ConsoleConnection connection, std::int32_t opcode, std::span<const std::uint8_t> body) override;
    void Close(ConsoleConnection connection) override;
    std::int32_t GetLoginState() const override;

    void PostContentDiagnosticRequest() override;
    void PostCloseContentConnection() override;
    void DeleteContentCaches() override;
    std::optional<std::int32_t> ReadVarBit(std::int32_t id) override;
    std::optional<ConsoleVarpReading> ReadVarp(std::int32_t id) override;

    void SetLobbyEndpoint(const std::string& host, std::int32_t id) override;
    void SetWorldEndpoint(std::int32_t number, const std::string& host, std::uint16_t firstPort,
                          std::uint16_t secondPort) override;
    void StoreDirectLogin(const std::string& key, const std::string& value) override;
    void StoreDirectLoginCredentials(const std::string& name, const std::string& password) override;
    bool SetAutoWorldSelectOff() override;
    bool EnableDesktopSignOn() override;
    bool HasSignOnToken() const override;
    void LoginToGameWithToken() override;
    void LoginToLobbyWithToken() override;
    void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                    const std::string& pin) override;
    void LoginToLobbyWithCredentials(const std::string& name, const std::string& password,
                                     const std::string& pin) override;

private:
    // The content client of the content store; null without one.
    Kx5ContentClient* ContentClient();
    // The world holder's current world; null without one.
    game::World* CurrentWorld() const;
    // The definition manager's variable definitions once it has loaded; null before.
    game::ScriptDefinitions* LoadedDefinitions();

    Client& m_client;
    ShellHost& m_host;
    std::unique_ptr<game::ScriptDefinitions> m_definitions;
    const void* m_definitionsOf = nullptr;  // the manager m_definitions reads
    graphics::OverlayManager* m_overlays = nullptr;
};

}  // namespace kor
