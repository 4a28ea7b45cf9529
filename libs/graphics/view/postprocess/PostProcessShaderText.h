#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::render {
struct DeviceCaps;
class VertexLayout;
}  // namespace kor::render

// The run-time texts of the post-process programs: generated pieces put in front of a stored
// fragment. Builders that take no capabilities use the render device's (a GLSL 3.30 level without
// a device). Any thread; the stored texts come from the program's shader library.
namespace kor::graphics {

// How luminance targets store their values.
enum LuminanceEncoding : std::int32_t {
    LuminanceEncoding_Float = 0,
    LuminanceEncoding_PackedRGBA8 = 2,
};

// Stored fragments the post-process programs are made of (indices of the stored fragment list).
enum PostProcessFragment : std::uint32_t {
    PostProcessFragment_Fxaa = 23,
    PostProcessFragment_LogLuminance4x4 = 38,
    PostProcessFragment_LuminanceUtils = 39,
    PostProcessFragment_OutlineAndShadow = 54,
    PostProcessFragment_PackUtils = 55,
    PostProcessFragment_Vertex = 66,  // "PostProcess.vs"
    PostProcessFragment_LuminanceCompute = 70,
    PostProcessFragment_ToneMapOperators = 140,
    PostProcessFragment_UnpackUtils = 141,
};

// The vertex inputs of "PostProcess.vs", in attribute order.
inline constexpr const char* kPostProcessPositionAttribute = "aPos";
inline constexpr const char* kPostProcessTexCoordAttribute = "aTexCoord";

// The layout every post-process program is built with: the quad's position and texture coordinate
// under the names "PostProcess.vs" declares.
kor::shared_ptr<render::VertexLayout> MakePostProcessVertexLayout();

// "UnpackLuminanceLogFloat" and "UnpackLuminanceExpFloat" after the packing fragments.
std::string BuildLuminanceUnpackSource(std::int32_t encoding);
// "OutputLuminanceLogFloat" and "OutputLuminanceExpFloat" after the luminance and unpack texts.
std::string BuildLuminanceOutputSource(std::int32_t encoding);
// A complete fragment stage: the 4 x 4 log-luminance reduction.
std::string BuildLogLuminance4x4Source(std::int32_t encoding, bool expOutput);
std::string BuildLogLuminance4x4Source(std::int32_t encoding, bool expOutput, const render::DeviceCaps& caps);
// The compute luminance declarations for images of formatCode (16: "r16f", else "r32f") and groups
// of groupDim x groupDim; the caller appends its entry fragment.
std::string BuildLuminanceComputeSource(std::int32_t formatCode, std::uint32_t groupDim);
// The define of the operator (0-4; none otherwise), then "ToneMapOperators.inc".
std::string BuildToneMapOperatorSource(std::int32_t toneMapOperator);
// A complete fragment stage: FXAA at quality 0-2 (presets 10, 15, 25; 39 otherwise).
std::string BuildFxaaSource(std::int32_t quality);
std::string BuildFxaaSource(std::int32_t quality, const render::DeviceCaps& caps);
// The defines BuildFxaaSource puts between the header and "FXAA.fs": the language switches from the
// GLSL family (major) and version (minor), the gather switch, the preset and the defaults.
std::string BuildFxaaDefines(std::int32_t quality, const render::DeviceCaps& caps);

// The stage of a stored fragment by its name's ending: ".fs" 0x8B30, ".vs" 0x8B31, ".cs" 0x91B9,
// else -1.
std::int32_t ShaderStageOfFragmentName(std::string_view name);
// The decoded name of a stored fragment; empty outside the list.
std::string StoredFragmentName(std::uint32_t index);
// The stage text of a stored fragment: the header of stage (flags: the header's) then the text.
// A stage of -1 gives the text alone.
std::string BuildShaderStageSource(std::uint32_t index, std::int32_t stage, std::int32_t flags);
std::string BuildShaderStageSource(std::uint32_t index, std::int32_t stage, std::int32_t flags,
                                   const render::DeviceCaps& caps);
// BuildShaderStageSource with the stage the fragment's name gives.
std::string LoadShaderFragmentStage(std::uint32_t index);
std::string LoadShaderFragmentStage(std::uint32_t index, const render::DeviceCaps& caps);

// The device's capabilities, or a GLSL 3.30 level when there is no device.
render::DeviceCaps PostProcessShaderCaps();

}  // namespace kor::graphics
