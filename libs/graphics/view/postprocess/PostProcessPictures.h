#pragma once

#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/view/ViewTransforms.h"

#include <cstdint>

namespace kor::render {
class RenderContext;
class RenderTarget_OGL;
class Texture_OGL;
}  // namespace kor::render

// The records the callers of the post-process push for their pictures, each a copy of the record
// on top with the caller's changes, and the push / process / pop they all do. Main thread.
namespace kor::graphics {

class PostProcessController;

// The game view while post-processing is switched off (or in a bypass state of its own): tone
// mapping, bloom, sRGB output, colour correction, FXAA, equirectangular capture and depth of field
// off.
PostProcessSettings MakeGameViewBypassRecord(const PostProcessSettings& top);

// An interface component that shows the world or a model: its own exposure key, auto-exposure
// limits and bloom scale; FXAA and sRGB output on; tone mapping, bloom, colour correction,
// equirectangular capture and depth of field off.
struct InterfacePictureExposure {
    float exposureKey = 0.0f;
    float minimumAutoExposure = 0.0f;
    float maximumAutoExposure = 0.0f;
    float bloomScale = 1.0f;
};
PostProcessSettings MakeInterfaceModelRecord(const PostProcessSettings& top, const InterfacePictureExposure& exposure);

// An item icon: exposure key 1.0, maximum auto exposure 1.5, sRGB output on, the rest off but for
// outline-and-shadow, on when the icon asks for outline rings or a shadow colour (0xAARRGGBB).
PostProcessSettings MakeItemIconRecord(const PostProcessSettings& top, std::int32_t outlineRings,
                                       std::uint32_t shadowColour);

// Pushes record, runs the controller's Process with it and pops it again, so every other picture
// keeps the record on top. Nothing is pushed when the stack has no record (before its Reset).
void ProcessPicture(PostProcessSettingsStack& stack, PostProcessController& controller,
                    const PostProcessSettings& record, render::RenderContext& context,
                    render::RenderTarget_OGL* destination, render::Texture_OGL* source, render::Texture_OGL* depth,
                    const render::Viewport& viewport, const render::ViewTransforms& transforms, float frameSeconds);

}  // namespace kor::graphics
