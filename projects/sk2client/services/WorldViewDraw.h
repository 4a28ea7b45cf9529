#pragma once

#include "core/math/Vector.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/services/GameViewSky.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor::graphics {
class PointLightShadowsEffect;
class Renderer;
class SunlightShadowsEffect;
}

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::game {
class World;
struct WorldViewRequest;
class WorldLightGatherSource;
class WorldSceneAdapter;
class WorldView;
}  // namespace kor::game

namespace kor {

// The game view's world step: draws the current world through the world view into the renderer's
// frame targets once per drawn frame, and logs the view's counts and the shadow lights it chose (with
// their atlas levels) once a second at debug level. The world's square lights are the view's light
// source; the shadow lights lease their casters from the program's caster pool.
// Main thread.
class WorldViewDraw {
public:
    // The render flags of the game view: occlusion culling on; 3 when it is switched off.
    static constexpr std::uint32_t kGameViewFlags = 2;
    static constexpr std::uint32_t kGameViewFlagsNoOcclusion = 3;
    static constexpr int kCountsLogLevel = 10;

    WorldViewDraw();
    ~WorldViewDraw();
    WorldViewDraw(const WorldViewDraw&) = delete;
    WorldViewDraw& operator=(const WorldViewDraw&) = delete;

    // The world through the view transforms the game view built for the frame (its camera
    // position is the eye). Nothing without frame targets or an effect registry. True when it drew.
    bool Draw(graphics::Renderer& renderer, game::World& world, const render::ViewTransforms& view,
              const math::Vector3& focus, std::uint32_t frame, std::uint64_t nowMs, bool occlusionCulling = true);
    // While the renderer's 360-degree capture is on: the world seen from eye in each cube face the
    // capture asks for, drawn face by face into a pooled target and copied into that face of its cube
    // target (the post-processing projects them). The number of faces drawn; logged once per capture
    // size.
    std::int32_t DrawCaptureFaces(graphics::Renderer& renderer, game::World& world, const math::Vector3& eye,
                                  float nearPlane, float farPlane, std::uint32_t frame);
    // Makes the world's scene ready for probe faces without a game-view draw (the frame step's
    // captures while the game view is not drawn): the renderer and world taken up as Draw takes
    // them, the probes' face drawer set. False without frame targets or an effect registry.
    bool AttachProbeFaces(graphics::Renderer& renderer, game::World& world);
    // Drops the view (the renderer it was made for is going).
    void Reset();

    game::WorldView* GetView() const { return m_view.get(); }
    // The view transforms of the last draw (the post-process reads them).
    const render::ViewTransforms& GetViewTransforms() const { return m_transforms; }

private:
    void CountFrame(std::uint64_t nowMs);
    // The light probes draw their faces through this view's scene; with the renderer's irradiance
    // feature on, the focus square's lighting goes into the irradiance block.
    void StepLightProbes(graphics::Renderer& renderer, game::World& world, const math::Vector3& focus,
                         std::uint64_t nowMs);
    // One cube face of a probe capture, drawn through a view of its own into the capture target with
    // the request's render flags (a light probe's leave out the shadow, reflection, highlight and
    // query work, so its faces draw nothing into the highlight pass's targets the game view shows).
    // A cube target's face is drawn upright into a pooled 2-D target and turned over into the face
    // (request.eye and request.faceCode name it; request.view is not used). withSky: the world's sky
    // behind the face, as the game view has it (the 360-degree capture's faces leave it out).
    bool DrawProbeFace(game::World& world, const game::WorldViewRequest& request, render::RenderTarget_OGL& target,
                       bool withSky);
    bool DrawCubeFace(game::World& world, const game::WorldViewRequest& request, render::RenderTarget_OGL& cube,
                      bool withSky);
    // The caster pool follows the point-light shadows effect's atlas settings.
    void UpdateShadowAtlas(graphics::Renderer& renderer, game::World& world);
    void ReleaseShadowAtlas();
    // The sun's shadow maps (the program's one set) go to the sunlight-shadows effect of the renderer.
    void UpdateSunShadows(graphics::Renderer& renderer);
    void ReleaseSunShadows();
    void LogSunShadowAtlas();
    // The planar reflection map follows the view's size; logged once per size it is made at.
    void SizeReflectionMap(graphics::Renderer& renderer, std::int32_t width, std::int32_t height);

    graphics::Renderer* m_renderer = nullptr;
    std::unique_ptr<game::WorldView> m_view;
    // The sky behind the scene (the renderer's main sky).
    GameViewSky m_sky;
    std::unique_ptr<game::WorldView> m_probeView;
    std::unique_ptr<game::WorldSceneAdapter> m_scene;
    std::unique_ptr<game::WorldLightGatherSource> m_lightSource;
    game::World* m_world = nullptr;
    render::ViewTransforms m_transforms;
    std::uint64_t m_periodStartMs = 0;
    std::uint64_t m_frames = 0;
    std::uint64_t m_visible = 0;
    std::uint64_t m_entries = 0;
    std::uint64_t m_shadowLights = 0;
    graphics::PointLightShadowsEffect* m_shadowsEffect = nullptr;
    bool m_shadowAtlasReady = false;
    graphics::SunlightShadowsEffect* m_sunEffect = nullptr;
    std::int32_t m_sunAtlasLogged = 0;
    std::uint64_t m_sunCascades = 0;
    std::uint64_t m_sunCascadesTested = 0;
    // The focus square's ambient light on a surface facing up, as the frame's block gives it.
    math::Vector3 m_focusLightFromAbove{};
    std::int64_t m_reflectionMapLogged = -1;
    std::int32_t m_captureFacesLogged = 0;
    std::string m_shadowLevels;
};

}  // namespace kor
