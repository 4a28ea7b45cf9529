#pragma once

#include "hal/render/view/FreeCameraController.h"
#include "sk2client/services/GameSubsystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kor {

class StatusMessage;

// The steps of one drawn frame, in the order the frame update runs them.
enum class FrameStep : std::int32_t {
    BeginFrame = 1,
    DrawStates,
    FrameTime,
    Particles,
    ScreenMode,
    FreeCamera,
    Audio,
    PostProcess,
    SharedSettings,
    ShaderPreload,
    ItemIcons,
    Players,
    Interfaces,
    StatusTexts,
    StatusOverlay,
    WorldPreparation,
    ReturnStates,
};

// What the frame's status texts read.
struct FrameProgress {
    bool worldLoading = false;  // the world-loading progress is active with its stages set
    std::string worldStage;     // the current stage's name
    std::int32_t worldPercent = 0;
    bool iconsPresent = false;  // the item-icon cache has its list
    bool iconsComplete = false;
    std::uint32_t iconsPercent = 0;
    bool shaderPreloadActive = false;
    std::int32_t shaderProgramsDone = 0;
    std::int32_t shaderProgramsListed = 0;
    // Set: the percentage the shader preload reported for this frame, shown as it stands.
    std::optional<std::int32_t> shaderPercent;
    bool autoConfigRunning = false;
    float autoConfigPercent = 0.0f;
    bool worldReady = false;  // the scene manager's world-ready flag
};

// The subsystems one frame drives. A step whose object is absent (Has answers false) is skipped.
// Main thread.
class ClientFrameSides {
public:
    virtual ~ClientFrameSides() = default;
    virtual bool Has(FrameStep step) const = 0;

    virtual void BeginFrame(float seconds) = 0;
    virtual void TakeDrawStates() = 0;
    virtual void StoreFrameTime(std::int64_t nanoseconds) = 0;
    virtual void UpdateParticles(float seconds) = 0;
    // Screen mode: the option's value, full screen on the window's monitor, the option set (not forced).
    virtual std::int32_t GetScreenMode() const = 0;
    virtual bool EnterFullScreen() = 0;
    virtual void SetScreenMode(std::int32_t mode) = 0;
    // The developer free camera's controller after it polled its input, when the free camera is
    // active and the console closed; null otherwise. The frame moves and turns the controller's
    // camera by its pending motion and clears that motion.
    virtual render::FreeCameraController* PollFreeCamera() = 0;
    virtual void UpdateAudio(float seconds) = 0;
    virtual void UpdatePostProcess() = 0;
    virtual void LoadSharedSettings() = 0;
    virtual void PreloadShaderPrograms() = 0;
    virtual void StepItemIcons() = 0;
    virtual void UpdatePlayers(std::uint32_t frameCount) = 0;
    // Auto-configuration's step, the interfaces and the world texts.
    virtual void StepAutoConfig(float seconds) = 0;
    virtual void DrawInterfaces(float seconds) = 0;
    virtual void DrawWorldTexts() = 0;
    virtual FrameProgress GetProgress() const = 0;
    // The stored shader preload list, requested once world loading has ended.
    virtual void RequestShaderPreloadList() = 0;
    virtual void DrawStatusOverlay() = 0;
    // The world's frame preparation with the light-probe mode (0 loading, 1 ready, 2 not ready) and
    // the drawn-frame counter; false: no world instance.
    virtual bool HasWorldInstance() const = 0;
    virtual void PrepareWorld(std::int32_t probeMode, std::uint32_t frameCount) = 0;
    virtual void ReturnDrawStates() = 0;
};

// The client's per-frame update: a fixed sequence of the subsystems' frame steps, and the loading
// status line (world, item icons, shader programs, auto-configuration). Main thread.
class ClientFrame final : public MainStateListener {
public:
    static constexpr std::int32_t kWorldPriority = 15;
    static constexpr std::int32_t kIconPriority = 16;
    static constexpr std::int32_t kShaderPriority = 20;
    static constexpr std::int32_t kAutoConfigPriority = 6;

    using NanosecondClock = std::function<std::int64_t()>;
    using LanguageSource = std::function<std::int32_t()>;

    // sides and status must outlive the frame; clock: nanoseconds of a monotonic clock.
    ClientFrame(ClientFrameSides& sides, StatusMessage& status, LanguageSource language, NanosecondClock clock);

    // One frame of seconds; frameCount is the application's drawn-frame counter.
    void Update(float seconds, std::uint32_t frameCount);
    void OnMainStateChange(std::int32_t from, std::int32_t to) override;

    // The status line's loading flag: a world is being entered.
    bool IsWorldPending() const;
    bool IsShaderPreloadPending() const { return m_shaderPreloadPending; }

    // The status texts in the interface language (English where it has none; 4 and 5 empty labels).
    static std::string WorldText(std::int32_t language, const std::string& stage, std::int32_t percent);
    static std::string ShaderText(std::int32_t language, std::int32_t percent);
    static std::string AutoConfigText(std::int32_t language, std::int32_t percent);
    // The CLOCK_MONOTONIC time in nanoseconds.
    static std::int64_t MonotonicNanoseconds();

private:
    void StepScreenMode(std::uint32_t frameCount);
    void StepFreeCamera(float seconds);
    void StepStatusTexts(const FrameProgress& progress);
    void StepWorld(const FrameProgress& progress, std::uint32_t frameCount);
    // text at priority, or the text of priority cleared when shown is false.
    void ShowStatus(bool shown, std::int32_t priority, const std::string& text);

    ClientFrameSides& m_sides;
    StatusMessage& m_status;
    LanguageSource m_language;
    NanosecondClock m_clock;
    bool m_shaderPreloadPending = false;
};

}  // namespace kor
