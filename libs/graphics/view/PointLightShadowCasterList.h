#pragma once

#include "core/math/Frustum.h"
#include "core/math/Vector.h"
#include "graphics/view/PointLightShadowPass.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SceneView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {

class DrawList;
class PointLightShadowCasterPool;

// Whether a node can throw a shadow of a point light into the camera's view: its oriented box
// against the face frustum (stored in the node's byte for the slot), its sphere against the light's
// reach, then the volume its sphere shadows against the camera's frustum; a sphere around the light
// always passes.
struct PointLightShadowVisibility {
    const math::Frustum* camera = nullptr;
    math::Vector3 lightPosition;
    float lightRadius = 0.0f;

    bool operator()(std::uint8_t* classification, math::Vector4* parameters, const math::Frustum& frustum, int slot,
                    const math::AABB& worldBox, const math::OBB& worldOrientedBox) const;
};

// The face camera of cube face f (+X, -X, +Y, -Y, +Z, -Z) at a light: the cube rotation of a half
// turn about y, a 90-degree frustum from 0.1 to the light's radius. One definition for the face list
// and its tests.
ViewRecord PointLightFaceView(std::int32_t face, const math::Vector3& light, float radius, float aspect);
// The camera's forward axis and position as the face views are built (the third column of the view
// matrix; the position recovered from the view).
math::Vector3 ViewForward(const math::Matrix4& view);
math::Vector3 CameraPosition(const math::Matrix4& view);

// The point-light shadow faces of one view: each frame, for the view's shadow lights (four at most,
// those with a caster), the six cube faces that touch the camera's view collect the world's shadow
// casters and draw them with the caster's face passes into its tiles of the atlas. A frame with
// POINT_LIGHT_SHADOWS off marks the atlas for a full clear (every face drawn again); the shadow
// pass feature is on while lights are drawn. Main thread.
class PointLightShadowCasterList final : public ViewExtension {
public:
    static constexpr std::size_t kFaceSets = 4;
    static constexpr std::int32_t kShadowCollectSlot = 6;

    // The faces collect into buckets of their own, so that the view's stage buckets, which the main
    // stage may draw again without a new collection, stay as they are.
    PointLightShadowCasterList(SceneView& view, Renderer& renderer);
    ~PointLightShadowCasterList() override;

    void Update(EffectRegistry&, const RenderList&) override {}
    void Render(render::RenderContext* context, std::uint32_t frame, std::int32_t zero, EffectRegistry& registry,
                const RenderList& list, WorldScene* world) override;

    // Asks every list for a full clear at its next frame (the world's light reset).
    static void RequestClear() { s_clearRequested.store(true); }

    struct FaceSet {
        PointLightShadowCaster* caster = nullptr;
        std::array<RenderList, 6> lists;
        std::array<std::vector<CulledDrawable>, 6> items;
        std::array<bool, 6> visible{};
        std::array<std::unique_ptr<PointLightShadowPass>, 6> passes;
    };
    const std::array<FaceSet, kFaceSets>& GetFaceSets() const { return m_sets; }
    // Faces drawn and skipped by their passes in the last frame.
    std::int32_t GetFacesDrawn() const { return m_facesDrawn; }
    std::int32_t GetFacesSkipped() const { return m_facesSkipped; }
    bool IsDirty() const { return m_dirty; }

private:
    SceneView& m_view;
    std::unique_ptr<DrawList> m_drawList;
    std::array<FaceSet, kFaceSets> m_sets;
    bool m_dirty = true;
    std::int32_t m_facesDrawn = 0;
    std::int32_t m_facesSkipped = 0;
    static std::atomic<bool> s_clearRequested;
};

}  // namespace kor::graphics
