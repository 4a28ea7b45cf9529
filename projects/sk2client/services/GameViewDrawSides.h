#pragma once

#include "core/math/AABB.h"
#include "game/forgeline5/entities/manager/GameViewDraw.h"
#include "sk2client/services/PlayerVisibility.h"
#include "sk2client/services/WorldViewDraw.h"

#include <array>
#include <cstdint>

namespace kor::graphics {
class Renderer;
struct StippleCutoutBlock;
}  // namespace kor::graphics

namespace kor::render {
class RenderTarget_OGL;
class Texture_OGL;
struct TextureDesc;
}  // namespace kor::render

namespace kor::game {
class SceneCameraPair;
class World;
}  // namespace kor::game

namespace kor {

class ShellHost;

// The client's side of the game-view draw: the world through the world view into the renderer's
// frame targets, the post-process from the forward-lighting colour into the renderer's view output
// (set up here at the render size), the frame's player and NPC steps, the connection for the
// region-load report, the client's NPCs and players for the tile stacking, the camera triggers, the
// tile paths' bob and the preferences' roof and ground options. The interface shows the view output
// in the component's box (Picture). Main thread.
// The local player's view constants of a frame (the stipple cutout's block): the cutout around the
// entity's world box seen from the view's eye, its visibility eased toward 1 while wanted (toward 0
// otherwise) at kPlayerCutoutFadePerSecond; without an entity box, depth -1 and no visibility.
inline constexpr float kPlayerCutoutFadePerSecond = 2.0f;
void StepPlayerViewConstants(graphics::StippleCutoutBlock& block, float& visibility, const math::AABB* entityBox,
                             bool wanted, float seconds, const render::ViewTransforms& view);

class ProgramGameViewDraw final : public GameViewSides {
public:
    // The game view's size in interface units until a component reports one.
    static constexpr std::int32_t kDefaultViewWidth = 1024;
    static constexpr std::int32_t kDefaultViewHeight = 384;
    // Client message 115: the milliseconds from the region change to the first frame drawn after it.
    static constexpr std::int32_t kRegionLoadReportMessage = 115;
    static constexpr std::int32_t kCameraTriggerType = 76;

    ProgramGameViewDraw(ShellHost& host, game::SceneCameraPair& cameras);
    ~ProgramGameViewDraw() override;

    // The frame the next draw belongs to, with its seconds; the picture of an earlier frame is no
    // longer shown.
    void BeginFrame(std::uint32_t frame, float seconds);
    // The game-view component's size in interface units (the cameras' viewport).
    void SetViewSize(std::int32_t width, std::int32_t height);
    // The finished picture of this frame's draw; null when the frame drew none.
    render::Texture_OGL* GetPicture() const;
    // The renderer the view was made for is going: the view goes with it.
    void ResetRenderer();
    WorldViewDraw& GetWorldView() { return m_worldView; }
    const WorldViewDraw& GetWorldView() const { return m_worldView; }

    // GameViewSides.
    std::int32_t GetFrameId() override { return static_cast<std::int32_t>(m_frame); }
    // The NPCs' and players' animated models compute their poses for the frame on the renderer's
    // immediate pool; the list steps and the draw, which move the animators or read the poses, wait
    // for them.
    void PrepareSkinning(std::int32_t frameId, std::uint64_t nowMs) override;
    void WaitForSkinning() override;
    std::pair<std::int32_t, std::int32_t> GetViewportSize() override { return {m_viewWidth, m_viewHeight}; }
    // The camera's marker of the shared change log (the interfaces' camera hooks run).
    void MarkCameraEvent() override;
    // A camera script event's trigger (type 76) on the client's script runner.
    void RunCameraTrigger(std::int32_t id) override;
    void PlayerDrawPass(std::int32_t frameId) override;
    void NpcUpdateFrame(std::int32_t frameId) override;
    // The player list's active players, then the NPCs in view, each with its stack priority for
    // this draw.
    void CollectStackEntities(std::vector<StackableEntity*>& players, std::vector<StackableEntity*>& npcs) override;
    // The NPC option mode the NPCs' stack priorities weigh (the scene manager's option value).
    void SetNpcOptionMode(std::int32_t mode) { m_npcOptionMode = mode; }
    // The tile paths' bob from the same millisecond clock the draw read.
    void SetTilePathBob(float) override;
    // The audio manager hears positional sounds as the camera in use faces (its yaw about the
    // vertical; kept while it looks straight down).
    void SetListenerCamera(bool scripted) override;
    // The preferences' roof-removal option in use (the second "RemoveRoof"); 0 (every level drawn)
    // before the preferences exist.
    std::int32_t GetRoofOption() override;
    const game::WorldTileFlags* GetTileFlags() override;
    const game::WorldGroundQuery* GetGroundQuery() override;
    // The graphics options' values; both on before the preferences exist.
    std::int32_t GetGroundDecor() override;
    std::int32_t GetGroundBlending() override;
    // The frame's view transforms: the camera in use (nothing while it is not ready) or the free
    // camera, with the camera's field of view (fieldOfView instead when above 0) and aspect and the
    // draw's near and far planes; the player list takes their view-projection.
    void BuildView(bool scripted, const render::CameraTransform* freeCamera, float fieldOfView, float nearPlane,
                   float farPlane, float seconds) override;
    // The transforms of this frame's BuildView; null when it built none.
    const render::ViewTransforms* GetFrameView() const { return m_viewBuilt ? &m_frameView : nullptr; }
    bool HasRenderTarget() override;
    void DrawWorldView(std::int32_t frameId, float nearPlane, float farPlane, const math::Vector3& focus,
                       std::int32_t levelLimit, std::int32_t mode) override;
    void ClearRenderTarget() override;
    void PostProcess(bool effectsOff) override;
    // Over the post-processed picture: the particles' overdraw layer counts, then the highlighted
    // objects' silhouettes and outlines.
    void CompositeAndOverlays() override;
    void ResetFrameStats() override;
    bool IsGameConnected() override;
    void SendRegionLoadReport(const std::vector<std::uint8_t>& body) override;

private:
    graphics::Renderer* Renderer() const;
    // With the stipple cutout on, the local player's cutout from the frame's view (wanted while the
    // camera follows the player and the "CanopyCutout" option is 1).
    void UpdatePlayerViewConstants(float seconds);
    // The local player's visibility estimate for the frame's view, measured while the player's
    // model is drawn in the game view.
    void UpdatePlayerVisibility(float seconds);
    // Every live model of the tick's animated-model list.
    template <class F>
    void ForEachAnimatedModel(F&& step);
    game::World* CurrentWorld() const;
    // The forward-lighting target the world draws into; null when the renderer has none.
    render::RenderTarget_OGL* SceneTarget() const;
    // The renderer's view output with one colour texture of the scene colour's size and format
    // (made again when either changed); null when it cannot be had. The same format keeps the
    // post-process's plain copy exact: a copy between two formats of one size moves bits, it
    // converts nothing.
    render::RenderTarget_OGL* PrepareViewOutput(graphics::Renderer& renderer, const render::TextureDesc& scene);

    ShellHost& m_host;
    game::SceneCameraPair& m_cameras;
    WorldViewDraw m_worldView;
    // The world's particle systems as last logged: placed, waiting for a definition, in view.
    std::array<std::size_t, 3> m_loggedParticles{};
    graphics::Renderer* m_renderer = nullptr;
    std::uint32_t m_frame = 0;
    float m_seconds = 0.0f;
    std::int32_t m_viewWidth = kDefaultViewWidth;
    std::int32_t m_viewHeight = kDefaultViewHeight;
    // The view output the last post-process filled, and the frame it belongs to.
    render::RenderTarget_OGL* m_picture = nullptr;
    std::uint32_t m_pictureFrame = 0;
    bool m_drawnThisFrame = false;
    std::int32_t m_npcOptionMode = 0;
    render::ViewTransforms m_frameView;
    bool m_viewBuilt = false;
    // The last view was built from the free camera (its switch is logged).
    bool m_freeView = false;
    // The far plane the log named last.
    float m_loggedFarPlane = 0.0f;
    // The player cutout's eased visibility, and whether its first wanted frame was logged.
    float m_playerCutoutVisibility = 0.0f;
    bool m_playerCutoutLogged = false;
    LocalPlayerVisibility m_playerVisibility;
};

}  // namespace kor
