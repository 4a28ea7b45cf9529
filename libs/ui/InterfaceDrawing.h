#pragma once

#include "hal/platform/CursorImage.h"
#include "ui/components/ComponentEnums.h"
#include "ui/components/DrawContext.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::ui {

// The resampling programs of the offscreen interface target.
inline constexpr std::uint32_t kDownscaleProgramType = 27;
inline constexpr std::uint32_t kLanczosProgramType = 28;
// Pixels per interface unit at or below which a shrinking resample uses the downscaling program.
inline constexpr float kDownscaleProgramFactor = 0.7f;

// What the interface drawing needs of the renderer for one frame: the sizes, the target the
// interface trees are drawn into, the 2-D renderer's passes and the resampling onto the back
// buffer. Main thread.
class InterfaceFrameSide {
public:
    struct Metrics {
        std::int32_t width = 0;   // the interface in interface units
        std::int32_t height = 0;
        std::int32_t backWidth = 0;   // the back buffer in pixels
        std::int32_t backHeight = 0;
        float unitsPerPixel = 1.0f;
        float pixelsPerUnit = 1.0f;
        bool srgbDownscaleCapable = false;  // the device may resample from an sRGB target
        bool clearBackBuffer = false;       // the 2-D renderer's clear-target flag
    };
    // The resampling of an offscreen frame onto the back buffer.
    struct Composite {
        std::uint32_t programType = kLanczosProgramType;
        bool srgb = false;          // the target is sRGB: the program's SRGB_ATLAS feature
        float constants[8] = {};    // (w, h, 0, 0), (1 / w, 1 / h, 0, 0) of the texture
        bool uploadConstants = false;  // the bytes differ from the last upload
    };

    virtual ~InterfaceFrameSide() = default;
    virtual Metrics GetMetrics() const = 0;
    // Starts drawing into the pooled "Interface" target of width x height (sRGB when asked), or into the
    // back buffer when offscreen is false. False when no offscreen target could be had (nothing drawn).
    virtual bool BeginTarget(bool offscreen, std::int32_t width, std::int32_t height, bool srgb) = 0;
    virtual void Clear(float red, float green, float blue, float alpha) = 0;
    // The 2-D renderer's pass over the current target, in interface mode at width x height units.
    virtual void BeginGui(std::int32_t width, std::int32_t height) = 0;
    // Flushes the pass twice, resets its batches and pops its draw state.
    virtual void EndGui() = 0;
    // Draws the offscreen target onto the back buffer and gives the target back.
    virtual void CompositeToBackBuffer(const Composite& composite) = 0;
    // Ends the frame's draw state.
    virtual void EndTarget() = 0;
    virtual void SetSwapInterval(std::int32_t interval) = 0;
};

// What is drawn over the interface trees, and the options the drawing follows. Main thread.
class InterfaceOverlaySide {
public:
    virtual ~InterfaceOverlaySide() = default;
    // The loading overlay hides the interface trees.
    virtual bool HidesInterfaces() const = 0;
    // The text overlay is enabled (kind 1405 components are drawn only then).
    virtual bool IsTextOverlayEnabled() const = 0;
    virtual void StepCutscene(float seconds) = 0;
    // Texts the server placed in the world, over the interfaces and their overlays (the client's
    // frame update draws them through InterfaceManager::DrawWorldTextLayer).
    virtual void DrawWorldTexts() {}
    // The developer overlay panels, over the interfaces.
    virtual void DrawDeveloperOverlays() {}
    virtual void DrawTextOverlay() = 0;
    // The client's status box within the screen less insets, over everything else (the client's frame
    // update draws it through InterfaceManager::DrawStatusLayer).
    virtual void DrawStatusBox(const DrawContext& /*context*/, const ContentMargins& /*insets*/) {}
    // The click cross, every frame (it ages out on its own).
    virtual void DrawClickCross() = 0;
    virtual bool IsMenuOpen() const = 0;
    virtual bool IsMenuScripted() const = 0;
    virtual void DrawMenu() = 0;
    // The mini menu's cursor, -1 none.
    virtual std::int32_t GetMenuCursor() const = 0;
    virtual bool IsConsoleOpen() const = 0;
    virtual void DrawConsole() = 0;
    // The custom-cursor option (false: only the system arrow) and the vertical-sync option.
    virtual bool IsCustomCursorOn() const = 0;
    virtual std::int32_t GetVsyncInterval() const = 0;
};

// The first frame of a cursor definition's sprite set with the definition's hot spot.
struct CursorFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4, rows top to bottom
    std::int32_t offsetX = 0;        // the frame's place on its canvas
    std::int32_t offsetY = 0;
    std::int32_t hotX = 0;           // the definition's hot-spot bytes
    std::int32_t hotY = 0;
};

// The pointer, the cursor pictures and the window's cursor. Main thread.
class InterfaceCursorSide {
public:
    enum class Load { Pending, Ready, Missing };
    virtual ~InterfaceCursorSide() = default;
    // The pointer in interface units; false while there is none.
    virtual bool GetPointer(float& x, float& y) const = 0;
    // The picture of cursor definition id; Pending while its sprites load.
    virtual Load GetCursorFrame(std::int32_t id, CursorFrame& out) = 0;
    virtual void SetCursorImage(const hal::CursorImage& image) = 0;
    // The window's own arrow.
    virtual void SetDefaultCursor() = 0;
};

// The drawing's share of the interface manager: its sides (all may be null: nothing of theirs is
// done), the record handed to the components and the state kept between frames.
struct InterfaceDrawing {
    InterfaceFrameSide* frame = nullptr;
    InterfaceOverlaySide* overlays = nullptr;
    InterfaceCursorSide* cursors = nullptr;
    DrawContext context;
    bool gameViewDrawn = false;
    bool gameViewDrawnPrevious = false;
    bool constantsUploaded = false;
    float lastConstants[8] = {};
    std::uint32_t frames = 0;
};

// The cursor picture: frame scaled by scale (whole pixels, nearest) when scale is above 1, with the hot
// spot at hot x scale - frame offset, clamped to 0 .. the picture's side. Empty when the picture cannot
// be a cursor.
std::optional<hal::CursorImage> MakeScaledCursor(const CursorFrame& frame, std::int32_t scale);

}  // namespace kor::ui
