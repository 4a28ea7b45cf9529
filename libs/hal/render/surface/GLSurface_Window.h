#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"

namespace kor::hal {
class RenderView;
}

namespace kor::render {

// The render device's drawable over the platform window's render view: contexts come from the
// view (hal::GlContext), the framebuffer is the one the window fixed when it was made. The view is
// held by handle, so the surface may outlive the window (context calls fail then). Null when view
// is null.
kor::shared_ptr<GLSurface> MakeWindowSurface(const kor::shared_ptr<hal::RenderView>& view);

// True when surface was made by MakeWindowSurface for view.
bool IsWindowSurfaceOf(const GLSurface* surface, const hal::RenderView* view);

}  // namespace kor::render
