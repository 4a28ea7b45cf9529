#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor {

class FrameTimeHistory;

// The local player's entity as the console reads it.
struct ConsolePlayerEntity {
    std::int32_t level = 0;
    float fineX = 0.0f;  // 512 fine units per tile
    float fineZ = 0.0f;
    std::int32_t sizeTiles = 1;
};

// The machine as the cpu command prints it, each number as the system information holds it.
struct ConsoleCpuReading {
    std::string brand;
    std::string vendor;
    std::int32_t signature = 0;
    std::int32_t physicalProcessors = 0;
    std::int32_t logicalProcessors = 0;
    std::int32_t memorySize = 0;
};

// The GL strings of the render context; a query that failed is nothing.
struct ConsoleRendererReading {
    std::optional<std::string> version;
    std::optional<std::string> vendor;
    std::optional<std::string> renderer;
    std::vector<std::string> extensions;  // in the driver's order
};

// A camera point in fine units (512 a tile), the height in y.
struct ConsoleFinePoint {
    std::int32_t level = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The point lights of the loaded map squares around the current world's focus.
struct ConsolePointLightCounts {
    std::int32_t total = 0;
    std::int32_t shadowCasters = 0;
    std::int32_t textures = 0;
};

// The server connections the console forwards to and drops.
enum class ConsoleConnection : std::uint8_t { Lobby, Game };

// A client variable's value as text, for getclientvarp: the integer when it is one.
struct ConsoleVarpReading {
    std::string text;
    std::optional<std::int32_t> integer;
};

// What the client console reads and drives of the running client. The program implements it over
// its parts; tests give a scripted one. Every query answers "absent" (nullopt, false, null) when the
// thing does not exist at the moment, and every action is a no-op then. Main thread unless said
// otherwise.
class ClientConsoleHost {
public:
    static constexpr std::int32_t kEnvironmentLive = 0;
    static constexpr std::int32_t kEnvironmentQa = 1;

    virtual ~ClientConsoleHost() = default;

    // ---- Client state ---------------------------------------------------------------------------
    virtual std::int32_t GetMainState() const = 0;
    // 0 live, 1 QA, the others test environments. Fixed while the client runs.
    virtual std::int32_t GetEnvironment() const = 0;
    virtual std::int32_t GetLaunchMode() const { return 4; }
    // The interface language id (0 English ... 6 Spanish).
    virtual std::int32_t GetLanguage() const { return 0; }
    // The local player record's rights level (-1 before a game-world login); nothing without a
    // record.
    virtual std::optional<std::int32_t> GetRightsLevel() const { return std::nullopt; }
    virtual std::optional<ConsolePlayerEntity> GetLocalPlayerEntity() const { return std::nullopt; }
    // The build's stream name and the server branch; empty when none.
    virtual std::string GetStreamName() const { return {}; }
    virtual std::string GetServerBranch() const { return {}; }
    // The configuration page's server version (945 until the page gives one).
    virtual std::int32_t GetServerVersion() const { return 945; }
    // The CPU brand text and the render device's name; empty when unknown.
    virtual std::string GetCpuType() const { return {}; }
    virtual std::string GetGpuName() const { return {}; }
    // The render device's capability override bits (bits 0 to 5).
    virtual std::uint8_t GetCapOverrides() const { return 0; }
    // The main thread's current frames per second.
    virtual float GetFps() const { return 0.0f; }

    // ---- Frame rates and render capability overrides --------------------------------------------
    // The main thread's frame-time history; null while no application runs.
    virtual FrameTimeHistory* GetMainFrameHistory() { return nullptr; }
    // Whether the render context runs a render thread of its own.
    virtual bool HasRenderThread() const { return false; }
    // Runs fn with the render thread's history under its lock (the render thread feeds it); false,
    // fn not run, when the render context keeps none.
    virtual bool WithRenderFrameHistory(const std::function<void(FrameTimeHistory&)>& fn)
    {
        (void)fn;
        return false;
    }
    // Resets the render thread's history; nothing without one.
    virtual void ResetRenderFrameHistory() {}
    // The override mask stored in the preferences for the next start; nothing without preferences.
    virtual std::optional<std::uint8_t> GetStoredCapOverrides() const { return std::nullopt; }
    // Sets the stored mask and writes it to the settings store.
    virtual void StoreCapOverrides(std::uint8_t mask) { (void)mask; }

    // ---- Diagnostics ----------------------------------------------------------------------------
    virtual ConsoleCpuReading GetCpuReading() const { return {}; }
    // The render context's GL strings, queried on the thread that owns it.
    virtual ConsoleRendererReading GetRendererReading() { return {}; }
    // The scene camera's position and look-at point; nothing without a camera.
    virtual std::optional<std::pair<ConsoleFinePoint, ConsoleFinePoint>> GetCameraPoints() const
    {
        return std::nullopt;
    }
    // Counts the point lights near the focus of the current world; zeros without one.
    virtual ConsolePointLightCounts CountPointLights() const { return {}; }
    // Repeats the last direct login (its messages are the login's).
    virtual void DirectLogin() {}

    // ---- Threads and input ----------------------------------------------------------------------
    // Any thread: whether a key code is down in the input dispatcher's key-state table.
    virtual bool IsKeyHeld(std::int32_t key) const = 0;
    // Any thread: runs task later on the main thread.
    virtual void PostToMainThread(std::function<void()> task) = 0;

    // ---- Server connections ---------------------------------------------------------------------
    virtual bool IsConnected(ConsoleConnection connection) const = 0;
    // Queues a client message on the connection (its body as given, size field included); false
    // when it was not queued.
    virtual bool Send(ConsoleConnection connection, std::int32_t opcode, std::span<const std::uint8_t> body) = 0;
    virtual void Close(ConsoleConnection connection) = 0;
    // The login manager's login state (0: none running).
    virtual std::int32_t GetLoginState() const { return 0; }

    // ---- Server actions -------------------------------------------------------------------------
    // Switches the developer overlays on or off; false when the client has no overlay manager.
    virtual bool SetOverlaysEnabled(bool enabled) { (void)enabled; return false; }
    virtual bool HasOverlayManager() const { return false; }
    // Empties the screen texts the frame step draws.
    virtual void ClearScreenTexts() {}
    // Posts to the content transport's worker: the 6-byte content request 7 when its transport is
    // connected (state 3); closing its connection (state 0).
    virtual void PostContentDiagnosticRequest() {}
    virtual void PostCloseContentConnection() {}
    // The current world's ground height at a fine position; nothing without a current world.
    virtual std::optional<std::int32_t> GetGroundHeight(std::int32_t level, std::int32_t fineX, std::int32_t fineZ)
    {
        (void)level, (void)fineX, (void)fineZ;
        return std::nullopt;
    }

    // ---- Developer commands ---------------------------------------------------------------------
    // A variable bit's value; nothing when the definitions are not loaded or it has no definition.
    virtual std::optional<std::int32_t> ReadVarBit(std::int32_t id) { (void)id; return std::nullopt; }
    // A player variable's value; nothing when it has no definition.
    virtual std::optional<ConsoleVarpReading> ReadVarp(std::int32_t id) { (void)id; return std::nullopt; }
    virtual void ToggleFreeCamera() {}
    virtual void Toggle360Capture() {}
    virtual void ToggleWorldHud() {}

    // ---- Login and world commands ---------------------------------------------------------------
    // The lobby endpoint of a lobby id on a host; the world endpoint of a number on a host.
    virtual void SetLobbyEndpoint(const std::string& host, std::int32_t id) { (void)host, (void)id; }
    virtual void SetWorldEndpoint(std::int32_t number, const std::string& host, std::uint16_t firstPort,
                                  std::uint16_t secondPort)
    {
        (void)number, (void)host, (void)firstPort, (void)secondPort;
    }
    // Stores a value of the client's "directlogin" settings store.
    virtual void StoreDirectLogin(const std::string& key, const std::string& value) { (void)key, (void)value; }
    // Remembers a direct login for the next start: the name in the "directlogin" store, the password
    // only in the credential store.
    virtual void StoreDirectLoginCredentials(const std::string& name, const std::string& password)
    {
        (void)name, (void)password;
    }
    // The login manager's flags; false when there is no login manager.
    virtual bool SetAutoWorldSelectOff() { return false; }
    virtual bool EnableDesktopSignOn() { return false; }
    virtual bool HasSignOnToken() const { return false; }
    // Login starters; each refuses silently while a login runs.
    virtual void LoginToGameWithToken() {}
    virtual void LoginToLobbyWithToken() {}
    virtual void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                            const std::string& pin)
    {
        (void)name, (void)password, (void)pin;
    }
    virtual void LoginToLobbyWithCredentials(const std::string& name, const std::string& password,
                                             const std::string& pin)
    {
        (void)name, (void)password, (void)pin;
    }
    // Empties the content client's group cache; stops the disk cache, deletes its files and starts it
    // again when it is enabled. Main thread; waits for the disk-cache thread.
    virtual void DeleteContentCaches() {}
    // The process environment variable; nothing when it is not set.
    virtual std::optional<std::string> GetEnvironmentVariable(const std::string& name) const;
};

}  // namespace kor
