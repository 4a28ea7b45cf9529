#pragma once

#include "core/SharedPtr.h"

namespace kor::render {
class VertexLayout;
}

namespace kor::graphics {

// The shared vertex layouts of model geometry, built on first use (any thread) and never changed:
// the billboard layouts of mesh groups (one stream of 36-byte vertices, or the 28-byte form with
// 16-bit positions) and the model layout of primitives (streams of 8, 24 and 8 bytes).
const kor::shared_ptr<render::VertexLayout>& GetBillboardVertexLayout(bool compressed);
const kor::shared_ptr<render::VertexLayout>& GetModelVertexLayout();

}  // namespace kor::graphics
