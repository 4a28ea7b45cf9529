#pragma once

#include <cstdint>
#include <string>

namespace kor::render {
struct DeviceCaps;
enum class GpuVendor : std::int32_t;
}  // namespace kor::render

namespace kor::graphics {

// What the program sources read of the device: filled from the render device's capabilities and
// vendor, or set directly by tests (which hand the same DeviceCaps to the GLSL header).
struct SourceCapabilities {
    bool srgbSampling = false;         // the device samples sRGB textures
    bool standardDerivatives = false;  // dFdx/dFdy in fragment stages
    std::int32_t maxTexelOffset = 0;   // the largest program texel offset
    std::int32_t vendor = -1;          // GPU vendor code (0 = the vendor whose offset taps are avoided)
    bool depthClamp = false;
    bool uniformBuffers = false;

    static SourceCapabilities FromDevice(const render::DeviceCaps& caps, render::GpuVendor vendor);
};

// How the texture-atlas lookup addresses a texture's page rectangle.
enum class AtlasLookupMode { Dynamic, Clamp, Repeat };

// Generated GLSL blocks shared by the program sources. Each returns a new text; none keeps state,
// so any thread may call them.
namespace ShaderSnippets {

std::string SunlightBlock();
std::string SunlightShadowsBlock();
std::string SunlightShadowFunctions(const SourceCapabilities& caps);
std::string PointLightShadowsBlock();
// The six shadow faces' right, up and forward axes, as the point-light shadow lookup reads them.
std::string PointLightShadowFaceAxesText();
std::string PointLightShadowFunctions(const SourceCapabilities& caps);
std::string PointLightIndicesDefines(const SourceCapabilities& caps);
std::string IrradianceSHBlock();
std::string EvaluateSHLighting();
std::string HDRScaleFunction();
std::string TextureAtlasLookup(const SourceCapabilities& caps, AtlasLookupMode mode);
std::string CausticsConstsBlock();
std::string VertexTransformDataBlock();
// The shadow-map filtering library (guarded against a second inclusion).
std::string ShadowMapFilteringLibrary(const SourceCapabilities& caps);
// The function UnpackShadowCascadeIndex.
std::string UnpackShadowCascadeIndexFunction();

}  // namespace ShaderSnippets

}  // namespace kor::graphics
