#pragma once

#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/view/PassType.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/state/FixedVector.h"

#include <cstdint>

namespace kor::render {
class RenderTarget_OGL;
}

namespace kor::graphics {

class FullscreenPass;

// The camera of a view, laid out as the front of the view-transform block.
struct ViewRecord {
    math::Vector3 position;
    float padding = 0.0f;
    math::Matrix4 view;
    math::Matrix4 inverseView;
    math::Matrix4 projection;
    math::Matrix4 viewProjection;
    math::Matrix4 inverseViewProjection;
};

// What one view of the scene renders: camera, target with its clears and viewports, the passes
// in order and a few options. A plain value; building one with the usual few colours, viewports
// and passes allocates nothing.
class RenderList {
public:
    RenderList();
    RenderList(const RenderList& other) : RenderList() { CopyFrom(other); }
    RenderList& operator=(const RenderList& other)
    {
        CopyFrom(other);
        return *this;
    }

    // Copies the view and rebuilds the frustum from its view and projection.
    void SetView(const ViewRecord& view);
    // Appends (the same pass twice runs twice) and sets the pass type's mask bit.
    void AddPass(FullscreenPass* pass);
    // Every field; copying a list onto itself changes nothing.
    void CopyFrom(const RenderList& other);

    ViewRecord m_view;
    math::Frustum m_frustum;
    render::RenderTarget_OGL* m_target = nullptr;  // not owned; null: none
    render::FixedVector<render::ClearColourValue, 4> m_clearColours;
    std::int32_t m_clearMask = 0x4000;
    float m_clearDepth = 1.0f;
    std::int32_t m_clearStencil = 0;
    render::FixedVector<render::Viewport, 4> m_viewports;
    render::FixedVector<FullscreenPass*, 8> m_passes;  // not owned
    bool m_depthPrepared = false;
    bool m_occlusion = false;
    float m_occlusionMinimumSize = 0.0f;
    float m_occlusionEnlargementLimit = 0.0f;
    PassMask m_passMask = 0;
    float m_clipPlaneFade[4] = {0.0f, 0.01f, 0.0f, 0.01f};
    std::uint32_t m_flags = 0;
};

}  // namespace kor::graphics
