#pragma once

#include "core/math/TimedValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace kor::ui {

// One quad of a loading-screen frame, in normalised device coordinates (x and y from -1 to 1, y
// up): a texture's texels as they are, or without a texture a colour running from leftColour at
// the left edge to rightColour at the right edge.
struct LoadingQuad {
    float left = -1.0f;
    float bottom = -1.0f;
    float right = 1.0f;
    float top = 1.0f;
    std::uint32_t texture = 0;  // 0: none
    float leftColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float rightColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool blend = false;  // blended by its alpha over what is drawn, else replacing it
    bool scissored = false;
    std::int32_t scissor[4] = {};  // x, y from the bottom, width, height in frame pixels
};

// What the loading screen draws with: a frame target (the back buffer, or an offscreen target in
// tests), textures and quads. Main thread.
class LoadingScreenDevice {
public:
    virtual ~LoadingScreenDevice() = default;
    // 0 vertical sync off, 1 on.
    virtual void SetSwapInterval(std::int32_t interval) = 0;
    // A texture of width x height RGBA8 pixels whose first row lies at the bottom of a drawn quad;
    // 0 when none can be made.
    virtual std::uint32_t CreateTexture(std::int32_t width, std::int32_t height,
                                        std::span<const std::uint8_t> rgba) = 0;
    virtual void ReleaseTexture(std::uint32_t texture) = 0;
    // Starts a frame: binds the frame target and clears its colour to black; width and height are
    // the target's. False (draw nothing, end nothing) when the device cannot draw a frame now.
    virtual bool BeginFrame(std::int32_t& width, std::int32_t& height) = 0;
    virtual void DrawQuad(const LoadingQuad& quad) = 0;
    // Ends and presents the frame begun.
    virtual void EndFrame() = 0;
};

class LoadingScreenOwner;
struct LoadingPicture;

// The loading screens' common operations; the base's defaults stand for a screen that shows no
// progress and is always settled.
class LoadingScreenBase {
public:
    virtual ~LoadingScreenBase() = default;
    // Draws the screen into the frame begun (width x height pixels) at nowMs of the frame clock.
    virtual void Draw(LoadingScreenDevice& device, std::int32_t width, std::int32_t height, std::uint64_t nowMs) = 0;
    virtual std::int32_t GetValue() const = 0;
    virtual void SetProgress(float /*percent*/, std::uint64_t /*nowMs*/) {}
    virtual void SetStatus(std::int32_t /*status*/) {}
    virtual bool IsSettled(std::uint64_t /*nowMs*/) const { return true; }
    virtual void LoadResources(LoadingScreenDevice& device) = 0;
    virtual void ReleaseResources(LoadingScreenDevice& device) = 0;
};

// The built-in loading screen: backdrop, bar track, a bar whose fill eases towards the progress
// with a shine sweeping over the filled part, the bar frame and, for style 1, a notice in the
// interface language.
class LoadingScreen final : public LoadingScreenBase {
public:
    // Colours (RGBA).
    static constexpr float kBarBackground[4] = {0.278f, 0.305f, 0.294f, 1.0f};
    static constexpr float kBarFill[4] = {1.0f, 0.75f, 0.1f, 1.0f};
    static constexpr float kShineLeft[4] = {1.0f, 0.75f, 0.1f, 0.0f};
    static constexpr float kShineRight[4] = {1.0f, 0.95f, 0.3f, 1.0f};

    // kind 4 or 5 (style kind - 4); language: the interface language, read when style 1 loads.
    LoadingScreen(std::int32_t kind, std::int32_t value, std::function<std::int32_t()> language);
    ~LoadingScreen() override;
    LoadingScreen(const LoadingScreen&) = delete;
    LoadingScreen& operator=(const LoadingScreen&) = delete;

    void Draw(LoadingScreenDevice& device, std::int32_t width, std::int32_t height, std::uint64_t nowMs) override;
    std::int32_t GetValue() const override { return m_value; }
    // The bar never goes back: only a larger percent eases on, over 250 ms at 0 % down to none at 100 %.
    void SetProgress(float percent, std::uint64_t nowMs) override;
    bool IsSettled(std::uint64_t nowMs) const override;
    // A connection error stage (2, 3, 4) shows its line in the interface language above the bar;
    // 0 shows none.
    void SetStatus(std::int32_t status) override { m_status = status; }
    void LoadResources(LoadingScreenDevice& device) override;
    void ReleaseResources(LoadingScreenDevice& device) override;

    std::int32_t GetKind() const { return m_kind; }
    // The bar's shown fill fraction at a time.
    float GetEasedFraction(std::uint64_t nowMs) const;
    // Width and height of the loaded notice; 0 x 0 without one.
    std::int32_t GetNoticeWidth() const { return m_noticeSize[0]; }
    std::int32_t GetNoticeHeight() const { return m_noticeSize[1]; }

private:
    struct Texture {
        std::uint32_t id = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    void DrawPicture(LoadingScreenDevice& device, const Texture& texture, std::int32_t width, std::int32_t height,
                     float fx, float fy);
    static Texture Load(LoadingScreenDevice& device, const LoadingPicture& picture);

    std::int32_t m_kind;
    std::int32_t m_value;
    std::function<std::int32_t()> m_language;
    float m_shinePhase = 0.0f;
    float m_progress = -1.0f;
    math::TimedFloat m_ease{0, 0.0f, 0, 0.01f};
    std::int32_t m_style;
    Texture m_backdrop;
    Texture m_notice;
    Texture m_track;
    Texture m_frame;
    std::int32_t m_noticeSize[2] = {};
    std::int32_t m_status = 0;
    // The line of m_errorLineStatus, loaded when a frame first needs it.
    Texture m_errorLine;
    std::int32_t m_errorLineStatus = 0;
};

// Holds at most one loading screen: creates or switches it by kind, passes it status and progress
// each frame and draws it, fading in from black over 500 ms after a first frame of the cleared
// target only. Creating the owner turns vertical sync off; hiding turns it back on. Main thread.
class LoadingScreenOwner {
public:
    using Clock = std::function<std::uint64_t()>;  // the frame clock, milliseconds
    using LanguageSource = std::function<std::int32_t()>;

    LoadingScreenOwner(LoadingScreenDevice& device, Clock clock, LanguageSource language);
    ~LoadingScreenOwner();
    LoadingScreenOwner(const LoadingScreenOwner&) = delete;
    LoadingScreenOwner& operator=(const LoadingScreenOwner&) = delete;

    // Kinds 4 and 5 make a screen (replacing one of another kind or value); other kinds keep the
    // screen there is.
    void Show(std::int32_t kind, std::int32_t value);
    // Stages 1 to 3 reload the screen there is unless its kind and value both equal the stage; 4
    // shows kind 4 with value 4.
    void SetStage(std::int32_t stage);
    // One frame: status and progress to the screen, then (when the device can draw) the cleared
    // target, the screen and the fade. Without a screen only the cleared target is drawn.
    void DrawFrame();
    // Releases the screen and turns vertical sync back on; the next screen fades in again.
    void Hide();

    // 0 normal, 2 connection error, 3 content out of date, 4 store full or refused.
    void SetStatus(std::int32_t status) { m_status = status; }
    // The client's percent (definitions' progress plus 25), passed on at the next frame.
    void SetProgress(float percent) { m_progress = percent; }

    LoadingScreen* GetScreen() { return m_screen.get(); }
    bool IsShowing() const { return m_showing; }
    // The bar finished easing (true without a screen).
    bool IsSettled() const;
    std::uint64_t Now() const { return m_clock ? m_clock() : 0; }

private:
    LoadingScreenDevice& m_device;
    Clock m_clock;
    LanguageSource m_language;
    std::unique_ptr<LoadingScreen> m_screen;
    std::int32_t m_status = 0;
    float m_progress = 0.0f;
    bool m_showing = false;
    std::uint64_t m_fadeStart = 0;
    bool m_started = false;
};

}  // namespace kor::ui
