#pragma once

#include "game/forgeline5/world/SquareLightProbeQueue.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldSides.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kor::graphics {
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
// the queues on. While a face is captured the irradiance block holds neutral lighting (no
// feedback of earlier captures). Logs each square's capture at debug level: faces, frames to the
// read-back, the DC term of each channel. Main thread.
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
    bool RenderCubeFace(const game::CubeFaceRequest& request) override;
    void CopyFace(std::int32_t target, std::int32_t slot, std::int32_t faceSize) override;
    void RequestReadBack(std::int32_t target) override;
    ReadBack ReadBackLighting(std::int32_t target, game::SquareIrradiance& lighting) override;

private:
    struct Progress {
        math::Vector3 position;
        // The face slots copied since the last request, and those of the last request.
        std::uint32_t slots = 0;
        std::uint32_t requestedSlots = 0;
        std::int32_t polls = 0;
    };
    graphics::Renderer* Renderer() const { return m_renderer ? m_renderer() : nullptr; }
    render::RenderTarget_OGL* CaptureTarget() const;

    std::function<graphics::Renderer*()> m_renderer;
    game::WorldInstanceHolder* m_holder = nullptr;
    FaceDrawer m_drawer;
    MainDrawer m_mainDrawer;
    std::unique_ptr<graphics::LightProbeCaptures> m_captures;
    graphics::Renderer* m_capturesRenderer = nullptr;
    std::map<std::int32_t, Progress> m_progress;
    math::Vector3 m_lastPosition;
    bool m_overridden = false;
    std::array<math::Vector4, 7> m_savedIrradiance{};
};

// The program's one instance.
ProgramLightProbes& GetProgramLightProbes();

}  // namespace kor
