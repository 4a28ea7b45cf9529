#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/view/FullscreenPass.h"
#include "hal/render/primitives/QuadGeometry.h"

namespace kor::render {
class DrawState;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// A pass that draws one full-screen quad with its own program. The quad buffers are made with the
// pass, so it is built where a GL context is current (or the device records).
class FullscreenQuadPass : public FullscreenPass {
public:
    explicit FullscreenQuadPass(std::uint32_t passIndex);
    ~FullscreenQuadPass() override;

    // Derived passes give their GPU resources back here.
    virtual void ReleaseResources() {}

    // The layout of the quad's positions and texture coordinates, replacing any earlier one.
    void CreateVertexLayout();
    // Leases a pipeline state when the draw state has none and points it at the presets of a
    // full-screen draw: blending off, no depth test or writes, filled front-culled polygons.
    static void SetFullscreenStates(render::DrawState& drawState);

    const kor::shared_ptr<render::VertexLayout>& GetVertexLayout() const { return m_vertexLayout; }
    render::QuadGeometry& GetQuadGeometry() { return m_quadGeometry; }
    const math::Matrix4& GetTransform() const { return m_transform; }

protected:
    kor::shared_ptr<render::VertexLayout> m_vertexLayout;
    render::QuadGeometry m_quadGeometry;
    math::Matrix4 m_transform;
};

}  // namespace kor::graphics
