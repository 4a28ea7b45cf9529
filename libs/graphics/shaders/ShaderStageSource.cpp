/*
 * Joins the device's GLSL header and one stored fragment in a local source, then moves the
 * finished text out.
 */
#include "graphics/shaders/ShaderStageSource.h"

#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderSource.h"
#include "hal/render/shaders/ShaderUtils.h"

namespace kor::graphics {

std::string BuildShaderStageSource(std::int32_t fragmentIndex, std::uint16_t stage, std::int32_t headerOptions)
{
    if (stage != render::kGLVertexShader && stage != render::kGLFragmentShader && stage != render::kGLComputeShader)
        return {};
    ImmediateShaderSource source(stage, headerOptions);
    // Tested before the cast, which would turn -1 into 4294967295; a negative index leaves just
    // the header.
    if (fragmentIndex >= 0)
        source.Append(ShaderLibrary::Get().GetFragment(static_cast<std::uint32_t>(fragmentIndex)));
    return source.TakeText();
}

}  // namespace kor::graphics
