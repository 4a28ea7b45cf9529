#pragma once

#include "game/forgeline5/world/SquareLightProbeQueue.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldSides.h"
#include "graphics/view/LightProbes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kor::graphics {
class FeatureOverrides;
class LightProbeCaptures;
class Renderer;
}  // namespace kor::graphics

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor {

// The program's light-probe captures: the worlds' probe queues render their faces through the
// holder's cube-face render into the renderer's "LightProbe" target, copy them into pooled
// read-backs and get the projected lighting back; the renderer's IRRADIANCE_LIGHTING feature turns
// the queues on. While a face is captured the capture's feature set is in force (no fades, the
// lowest model detail, irradiance soft-disabled: every draw takes the block's neutral lighting, so
// that no capture sees earlier ones, the squares' own lighting left out too) and the world's sky is
// brightened by the capture's sky brightness. Logs each square's capture at debug level: faces,
// frames to the read-back, the DC term of each channel, those the fog colour alone would give and
// the sky's brightness. Main thread.
class ProgramLightProbes final : public game::LightProbeCapture,
                                 public game::WorldRendererSide,
                                 public game::WorldViewSide {
public:
    static constexpr int kCaptureLogLevel = 10;
    // Draws the world into the capture target for one face; false when nothing was drawn.
    using FaceDrawer =
        std::function<bool(game::World&, const game::WorldViewRequest&, render::RenderTarget_OGL& target)>;

    ProgramLightProbes();
    ~ProgramLightProbes() override;

    void SetRenderer(std::function<graphics::Renderer*()> renderer) { m_renderer = std::move(renderer); }
    void SetHolder(game::WorldInstanceHolder* holder) { m_holder = holder; }
    void SetFaceDrawer(FaceDrawer drawer) { m_drawer = std::move(drawer); }
    // Draws the game view's own camera view (requests with face code 0).
    using MainDrawer = std::function<bool(game::World&, const game::WorldViewRequest&)>;
    void SetMainDrawer(MainDrawer drawer) { m_mainDrawer = std::move(drawer); }
    // Drops the read-backs (the renderer is going); captures in progress fail and start again.
    void DropCaptures();
    // The read-back targets free for new captures (all of them before the first capture).
    std::int32_t GetFreeTargetCount() const;

    // The developer display of the probes (the console's "$light_probes"): 0 off, 1 each probe's
    // captured cube map, 2 its spherical-harmonic lighting. Turning cube maps on captures the current
    // world's squares again, since captures are kept for the display only while it shows them.
    void SetDisplayMode(std::int32_t mode);
    std::int32_t GetDisplayMode() const { return m_displayMode; }
    // A captured square's probe at its capture position; in display mode 1 with the capture kept
    // (six faces side by side in slot order).
    struct DisplayProbe {
        graphics::LightProbeInstance instance;
        kor::shared_ptr<render::RenderTarget_OGL> capture;
    };
    // The display probes by square key ((z << 8) | x).
    std::map<std::uint32_t, DisplayProbe>& GetDisplayProbes() { return m_displayProbes; }
    // Before the game view draws: hands the display mode and capture size to the renderer's light
    // probes and, while the display is on, lists the probes of the world's loaded squares (each lit
    // by its square's current lighting) as drawables of the view. out is emptied first.
    void PrepareDisplay(graphics::Renderer& renderer, game::World& world, std::uint64_t nowMs,
                        std::vector<graphics::RenderObject*>& out);
    // The same over a lookup of a loaded square's current lighting (false: the square is not loaded).
    using SquareLighting = std::function<bool(std::int32_t x, std::int32_t z, game::SquareIrradiance& lighting)>;
    void PrepareDisplay(graphics::LightProbes& display, const SquareLighting& lighting,
                        std::vector<graphics::RenderObject*>& out);

    // World renderer side.
    bool IsLightProbeFeatureOn() const override;
    // View side: the game view's own view to the main drawer, faces to the face drawer.
    bool DrawView(game::World& world, const game::WorldViewRequest& request) override;

    // Light-probe capture.
    bool IsCaptureBlocked() const override;
    std::int32_t AllocateTarget() override;
    void ReleaseTarget(std::int32_t target) override;
    std::int32_t GetFaceSize(std::int32_t target) const override;
    void OverrideCaptureFeatures() override;
    void RestoreFeatures() override;
    // The renderer's main sky (the sky the faces are drawn with) takes the capture's brightness.
    void SetSkyBrightness(float brightness) override;
    bool RenderCubeFace(const game::CubeFaceRequest& request) override;
    void CopyFace(std::int32_t target, std::int32_t slot, std::int32_t faceSize) override;
    void RequestReadBack(std::int32_t target) override;
    ReadBack ReadBackLighting(std::int32_t target, game::SquareIrradiance& lighting) override;

private:
    struct Progress {
        math::Vector3 position;
        // The fog colour the faces were cleared to (the world's at the last face).
        math::Vector4 fog;
        // The sky's brightness at the last face.
        float skyBrightness = 0.0f;
        // The face slots copied since the last request, and those of the last request.
        std::uint32_t slots = 0;
        std::uint32_t requestedSlots = 0;
        std::int32_t polls = 0;
    };
    graphics::Renderer* Renderer() const { return m_renderer ? m_renderer() : nullptr; }
    // Records the square's probe for the display; in mode 1 keeps the read-back capture too.
    void KeepDisplayProbe(const math::Vector3& position);
    render::RenderTarget_OGL* CaptureTarget() const;

    std::function<graphics::Renderer*()> m_renderer;
    game::WorldInstanceHolder* m_holder = nullptr;
    FaceDrawer m_drawer;
    MainDrawer m_mainDrawer;
    std::unique_ptr<graphics::LightProbeCaptures> m_captures;
    graphics::Renderer* m_capturesRenderer = nullptr;
    std::map<std::int32_t, Progress> m_progress;
    std::map<std::uint32_t, DisplayProbe> m_displayProbes;
    std::int32_t m_displayMode = 0;
    math::Vector3 m_lastPosition;
    math::Vector4 m_lastFog;
    float m_skyBrightness = 0.0f;
    bool m_overridden = false;
    std::unique_ptr<graphics::FeatureOverrides> m_faceFeatures;
    bool m_loadingFacesLogged = false;
    std::array<math::Vector4, 7> m_savedIrradiance{};
};

// The program's one instance.
ProgramLightProbes& GetProgramLightProbes();

}  // namespace kor
