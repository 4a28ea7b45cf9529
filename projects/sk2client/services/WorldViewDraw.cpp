#include "sk2client/services/WorldViewDraw.h"

#include "core/log/Logger.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldView.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <string>

namespace kor {

namespace {

constexpr std::uint32_t kClearColour = 0x4000;
constexpr std::uint64_t kCountsPeriodMs = 1000;

}  // namespace

WorldViewDraw::WorldViewDraw() = default;

WorldViewDraw::~WorldViewDraw() = default;

void WorldViewDraw::Reset()
{
    m_view.reset();
    m_scene.reset();
    m_renderer = nullptr;
    m_world = nullptr;
}

bool WorldViewDraw::Draw(graphics::Renderer& renderer, game::World& world, game::CameraView& camera,
                         const math::Vector3& focus, std::uint32_t frame, std::uint64_t nowMs, bool occlusionCulling)
{
    render::RenderTarget_OGL* colour = renderer.m_forwardLighting.Get();
    if (colour == nullptr || !renderer.m_gbuffer || renderer.effects == nullptr || !camera.IsReady())
        return false;
    const render::AttachmentList& colours = colour->GetColourTextures();
    if (colours.empty() || colours[0] == nullptr)
        return false;
    if (m_renderer != &renderer || !m_view) {
        Reset();
        m_renderer = &renderer;
        m_view = std::make_unique<game::WorldView>(renderer, graphics::ViewPasses::FromRenderer(renderer));
    }
    // Passes made again with the renderer's targets are taken up.
    if (m_view->GetPasses().geometry != renderer.geometryPass || m_view->GetPasses().forward != renderer.forwardPass)
        m_view->GetPasses() = graphics::ViewPasses::FromRenderer(renderer);
    if (m_world != &world || !m_scene) {
        m_world = &world;
        m_scene = std::make_unique<game::WorldSceneAdapter>(world);
    }

    graphics::ViewRecord record;
    math::Vector3 eye;
    if (!camera.GetViewMatrix(record.view) || !camera.GetEyePoint(eye))
        return false;
    math::PerspectiveMatrix(record.projection, camera.GetFieldOfView(), camera.GetAspectRatio(),
                            static_cast<float>(camera.GetNearClip()), static_cast<float>(camera.GetFarClip(nullptr)),
                            true);
    render::ViewTransforms& block = m_transforms;
    render::ViewTransforms::SetFromMatrices(block, record.view, record.projection);
    record.position = eye;
    record.inverseView = block.uInvViewMatrix;
    record.viewProjection = block.uViewProjMatrix;
    record.inverseViewProjection = block.uInvViewProjMatrix;

    const render::TextureDesc& desc = colours[0]->GetDesc();
    const render::Viewport viewport{0, 0, desc.width, desc.height, 0.0f, 1.0f};
    const math::Vector4 fog = world.GetFogColour();
    const float clear[4] = {fog.x, fog.y, fog.z, 1.0f};
    const kor::shared_ptr<render::RenderTarget_OGL> normalDepth = renderer.m_gbuffer;
    renderer.frameNumber = frame;
    m_view->SetShadowFocus(focus);
    m_view->Render(colour, &normalDepth, m_scene.get(), frame, -1, *renderer.effects, nullptr, nullptr, false, record,
                   &viewport, clear, kClearColour, occlusionCulling ? kGameViewFlags : kGameViewFlagsNoOcclusion);
    CountFrame(nowMs);
    return true;
}

void WorldViewDraw::CountFrame(std::uint64_t nowMs)
{
    ++m_frames;
    m_visible += m_view->GetVisibleItems().size();
    m_entries += m_view->GetLastBucketEntries();
    if (m_periodStartMs == 0)
        m_periodStartMs = nowMs;
    if (nowMs - m_periodStartMs < kCountsPeriodMs)
        return;
    core::Logger::Get().Write("scene view: " + std::to_string(m_frames) + " frames, " + std::to_string(m_visible) +
                                  " visible items, " + std::to_string(m_entries) + " bucket entries in the last second",
                              kCountsLogLevel);
    if (m_renderer != nullptr && m_renderer->terrainProgram != nullptr) {
        const graphics::TerrainDrawCounts counts = m_renderer->terrainProgram->TakeCounts();
        std::string passes;
        for (std::size_t pass = 0; pass < counts.drawsPerPass.size(); ++pass)
            if (counts.drawsPerPass[pass] != 0)
                passes += " " + std::string(graphics::GetPassTypeName(static_cast<std::uint32_t>(pass))) + " " +
                          std::to_string(counts.drawsPerPass[pass]);
        std::string water;
        if (m_renderer->waterProgram != nullptr) {
            const std::array<std::uint32_t, 11> waterCounts = m_renderer->waterProgram->TakeCounts();
            for (std::size_t pass = 0; pass < waterCounts.size(); ++pass)
                if (waterCounts[pass] != 0)
                    water += " " + std::string(graphics::GetPassTypeName(static_cast<std::uint32_t>(pass))) + " " +
                             std::to_string(waterCounts[pass]);
        }
        core::Logger::Get().Write("terrain: draw calls per pass:" + (passes.empty() ? std::string(" none") : passes) +
                                      "; constant blocks " + std::to_string(counts.blocksUploaded) + " uploaded, " +
                                      std::to_string(counts.blocksReused) + " reused; water draw calls per pass:" +
                                      (water.empty() ? std::string(" none") : water),
                                  kCountsLogLevel);
    }
    m_periodStartMs = nowMs;
    m_frames = m_visible = m_entries = 0;
}

}  // namespace kor
