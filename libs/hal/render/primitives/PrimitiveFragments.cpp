// Built-in primitive fragments. Every fragment declares the "PrimitiveShaderConsts" block (std140:
// two mat4, two vec4, two floats, two ints: 176 bytes) so that all programs share one layout.
// Matrices arrive as four rows, so GLSL sees their transposes and multiplies from the left.
#include "hal/render/primitives/PrimitiveFragments.h"

#include <atomic>

namespace kor::render {
namespace {

// Field order and types mirror PrimitiveShaderConsts in C++, which is uploaded as raw bytes: 64 +
// 64 + 16 + 16 + 4 * 4 = 176. A field added or moved here must change there too. The two
// UNIFORM_BUFFER macros are not defined in this text, so whatever precedes it in the final shader
// has to supply them.
constexpr const char* kConstants = R"(
UNIFORM_BUFFER_BEGIN(PrimitiveShaderConsts)
   uniform highp mat4 uWorldMat;
   uniform highp mat4 uViewProjMat;
   uniform highp vec4 uColour;
   uniform highp vec4 uSrcUVRegion;
   uniform highp float uExplicitDepth;
   uniform highp float uSliceZ;
   uniform int uCubemapFace;
   uniform int uPrimitiveShaderConsts_Spare1;
UNIFORM_BUFFER_END
)";

// Applies the world matrix first and the view-projection matrix second. It reads uniforms of the
// constant block, so it has to follow kConstants in the assembled text.
constexpr const char* kTransform = R"(
vec4 TransformPosition(vec3 position)
{
   return uViewProjMat * (uWorldMat * vec4(position, 1.0));
}
)";

struct Fragment {
    const char* name;
    const char* body;
};

// Vertex stages.
constexpr const char* kPositionVs = R"(
in vec3 aPos;
void main() { gl_Position = TransformPosition(aPos); }
)";
// Also serves as ColourUniform.vs. That program's fragment stage ignores vColour and outputs
// uColour, yet its layout still supplies aColour.
constexpr const char* kColourVs = R"(
in vec3 aPos;
in vec4 aColour;
out vec4 vColour;
void main() { vColour = aColour; gl_Position = TransformPosition(aPos); }
)";
constexpr const char* kUVVs = R"(
in vec3 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;
void main() { vTexCoord = aTexCoord; gl_Position = TransformPosition(aPos); }
)";
constexpr const char* kUVColourVs = R"(
in vec3 aPos;
in vec2 aTexCoord;
in vec4 aColour;
out vec2 vTexCoord;
out vec4 vColour;
void main() { vTexCoord = aTexCoord; vColour = aColour; gl_Position = TransformPosition(aPos); }
)";
// Passes four independent coordinate sets and their weights through, so kUVColour4Fs can blend
// four samples of the one texture.
constexpr const char* kUVColour4Vs = R"(
in vec3 aPos;
in vec2 aTexCoord0;
in vec2 aTexCoord1;
in vec2 aTexCoord2;
in vec2 aTexCoord3;
in vec4 aTexBlendWeights;
in vec4 aColour;
out vec2 vTexCoord0;
out vec2 vTexCoord1;
out vec2 vTexCoord2;
out vec2 vTexCoord3;
out vec4 vTexBlendWeights;
out vec4 vColour;
void main()
{
   vTexCoord0 = aTexCoord0;
   vTexCoord1 = aTexCoord1;
   vTexCoord2 = aTexCoord2;
   vTexCoord3 = aTexCoord3;
   vTexBlendWeights = aTexBlendWeights;
   vColour = aColour;
   gl_Position = TransformPosition(aPos);
}
)";
// Region stages map the quad's 0..1 coordinates onto the source rectangle.
constexpr const char* kRegionUVVs = R"(
in vec3 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;
void main() { vTexCoord = aTexCoord * uSrcUVRegion.zw + uSrcUVRegion.xy; gl_Position = TransformPosition(aPos); }
)";
// The region's zw scales and its xy offsets. With uSrcUVRegion = (0.25, 0.25, 0.5, 0.5),
// coordinate 0 maps to 0.25 and coordinate 1 to 0.75.
constexpr const char* kRegionUVColourVs = R"(
in vec3 aPos;
in vec2 aTexCoord;
in vec4 aColour;
out vec2 vTexCoord;
out vec4 vColour;
void main()
{
   vTexCoord = aTexCoord * uSrcUVRegion.zw + uSrcUVRegion.xy;
   vColour = aColour;
   gl_Position = TransformPosition(aPos);
}
)";

// Fragment stages.
constexpr const char* kPositionFs = R"(
void main() {}
)";
constexpr const char* kColourFs = R"(
in vec4 vColour;
void main() { gl_FragColor = vColour; }
)";
constexpr const char* kColourUniformFs = R"(
void main() { gl_FragColor = uColour; }
)";
constexpr const char* kUVFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
void main() { gl_FragColor = texture(sTexture, vTexCoord); }
)";
constexpr const char* kUVExplicitDepthFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
void main() { gl_FragColor = texture(sTexture, vTexCoord); gl_FragDepth = uExplicitDepth; }
)";
constexpr const char* kUVExplicitDepthMSFs = R"(
uniform sampler2DMS sTexture;
in vec2 vTexCoord;
void main()
{
   gl_FragColor = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0);
   gl_FragDepth = uExplicitDepth;
}
)";
constexpr const char* kUVColourFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = texture(sTexture, vTexCoord) * vColour; }
)";
constexpr const char* kUVColourArrayFs = R"(
uniform sampler2DArray sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = texture(sTexture, vec3(vTexCoord, uSliceZ)) * vColour; }
)";
constexpr const char* kUVColourMSFs = R"(
uniform sampler2DMS sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0) * vColour; }
)";
// Integer textures cannot be filtered either, hence the texel fetch, here from mip level 0. The
// values are not normalised: a stored 255 reaches the multiplication as 255.0, so vColour has to
// carry any scaling.
constexpr const char* kUVColourUintFs = R"(
uniform usampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = vec4(texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture, 0))), 0)) * vColour; }
)";
// The weights are used as given. Unless they add up to 1, the blend brightens or darkens the
// result.
constexpr const char* kUVColour4Fs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord0;
in vec2 vTexCoord1;
in vec2 vTexCoord2;
in vec2 vTexCoord3;
in vec4 vTexBlendWeights;
in vec4 vColour;
void main()
{
   vec4 sum = texture(sTexture, vTexCoord0) * vTexBlendWeights.x + texture(sTexture, vTexCoord1) * vTexBlendWeights.y
            + texture(sTexture, vTexCoord2) * vTexBlendWeights.z + texture(sTexture, vTexCoord3) * vTexBlendWeights.w;
   gl_FragColor = sum * vColour;
}
)";
// Writes depth alone. The slots that use it are built with the header flag for no pixel output.
constexpr const char* kUVDepthFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
void main() { gl_FragDepth = texture(sTexture, vTexCoord).r; }
)";
// The source is sampled as linear colour; the bytes written are its sRGB encoding again, so a copy
// onto a plain target keeps the stored values.
constexpr const char* kUVsRGBFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
vec3 LinearToSRGB(vec3 c)
{
   vec3 low = c * 12.92;
   vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
   return mix(high, low, vec3(lessThanEqual(c, vec3(0.0031308))));
}
void main() { vec4 c = texture(sTexture, vTexCoord); gl_FragColor = vec4(LinearToSRGB(c.rgb), c.a); }
)";
// Turns a face number and a 0..1 coordinate into a lookup direction, with faces in GL order: +X,
// -X, +Y, -Y, +Z, -Z. The centre (0.5, 0.5) of face 0 gives p = (0, 0) and so direction (1, 0, 0).
// Any number outside 0..4 falls through to -Z.
constexpr const char* kCubeDirection = R"(
vec3 CubeDirection(int face, vec2 uv)
{
   vec2 p = uv * 2.0 - 1.0;
   if (face == 0) return vec3(1.0, -p.y, -p.x);
   if (face == 1) return vec3(-1.0, -p.y, p.x);
   if (face == 2) return vec3(p.x, 1.0, p.y);
   if (face == 3) return vec3(p.x, -1.0, -p.y);
   if (face == 4) return vec3(p.x, -p.y, 1.0);
   return vec3(-p.x, -p.y, -1.0);
}
)";
// Needs CubeDirection, which BuildInFragment puts ahead of the body for names that begin with
// "primitives/ImageCube".
constexpr const char* kImageCubeFs = R"(
uniform samplerCube sTextureCube;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = texture(sTextureCube, CubeDirection(uCubemapFace, vTexCoord)) * vColour; }
)";
// Shows the depth in the red channel as opaque grey before tinting it with the vertex colour.
constexpr const char* kImageCubeDepthFs = R"(
uniform samplerCube sTextureCube;
in vec2 vTexCoord;
in vec4 vColour;
void main() { float d = texture(sTextureCube, CubeDirection(uCubemapFace, vTexCoord)).r; gl_FragColor = vec4(d, d, d, 1.0) * vColour; }
)";
constexpr const char* kImage2DDepthFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { float d = texture(sTexture, vTexCoord).r; gl_FragColor = vec4(d, d, d, 1.0) * vColour; }
)";
constexpr const char* kImage2DDepthMSFs = R"(
uniform sampler2DMS sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main()
{
   float d = texelFetch(sTexture, ivec2(vTexCoord * vec2(textureSize(sTexture))), 0).r;
   gl_FragColor = vec4(d, d, d, 1.0) * vColour;
}
)";
// One channel per quarter of the quad: red, green, blue, alpha as grey.
constexpr const char* kImage2DSeparateRGBAFs = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main()
{
   vec2 quarter = step(vec2(0.5), vTexCoord);
   vec2 uv = fract(vTexCoord * 2.0);
   vec4 c = texture(sTexture, uv);
   int channel = int(quarter.x) + 2 * int(1.0 - quarter.y);
   float v = channel == 0 ? c.r : channel == 1 ? c.g : channel == 2 ? c.b : c.a;
   gl_FragColor = vec4(v, v, v, 1.0) * vColour;
}
)";
// For a 3-D texture uSliceZ is a normalised depth, unlike the layer number of the array variant:
// 0.5 samples the middle of the volume.
constexpr const char* kImage3DFs = R"(
uniform sampler3D sTexture;
in vec2 vTexCoord;
in vec4 vColour;
void main() { gl_FragColor = texture(sTexture, vec3(vTexCoord, uSliceZ)) * vColour; }
)";

// Names are the lookup keys, and several share one body, such as UV.vs, UVExplicitDepth.vs and
// UVDepth.vs. Each vertex and fragment name in the slot table of PrimitiveShaders.cpp, prefixed
// with "primitives/", needs an entry here, or the built-in text for that stage comes back empty.
constexpr Fragment kFragments[] = {
    {"primitives/Position.vs", kPositionVs},
    {"primitives/Colour.vs", kColourVs},
    {"primitives/ColourUniform.vs", kColourVs},
    {"primitives/UV.vs", kUVVs},
    {"primitives/UVExplicitDepth.vs", kUVVs},
    {"primitives/UVColour.vs", kUVColourVs},
    {"primitives/UVColour4.vs", kUVColour4Vs},
    {"primitives/UVDepth.vs", kUVVs},
    {"primitives/ImageCube.vs", kUVColourVs},
    {"primitives/Image2D.vs", kUVColourVs},
    {"primitives/Image3D.vs", kUVColourVs},
    {"primitives/RegionUV.vs", kRegionUVVs},
    {"primitives/RegionUVDepth.vs", kRegionUVVs},
    {"primitives/RegionUVColour.vs", kRegionUVColourVs},
    {"primitives/Position.fs", kPositionFs},
    {"primitives/Colour.fs", kColourFs},
    {"primitives/ColourUniform.fs", kColourUniformFs},
    {"primitives/UV.fs", kUVFs},
    {"primitives/UVExplicitDepth.fs", kUVExplicitDepthFs},
    {"primitives/UVExplicitDepthMS.fs", kUVExplicitDepthMSFs},
    {"primitives/UVColour.fs", kUVColourFs},
    {"primitives/UVColourArray.fs", kUVColourArrayFs},
    {"primitives/UVColourMS.fs", kUVColourMSFs},
    {"primitives/UVColourUint.fs", kUVColourUintFs},
    {"primitives/UVColour4.fs", kUVColour4Fs},
    {"primitives/UVDepth.fs", kUVDepthFs},
    {"primitives/UVsRGB.fs", kUVsRGBFs},
    {"primitives/ImageCube.fs", kImageCubeFs},
    {"primitives/ImageCubeDepth.fs", kImageCubeDepthFs},
    {"primitives/Image2DDepth.fs", kImage2DDepthFs},
    {"primitives/Image2DDepthMS.fs", kImage2DDepthMSFs},
    {"primitives/Image2DSeparateRGBA.fs", kImage2DSeparateRGBAFs},
    {"primitives/Image3D.fs", kImage3DFs},
};

// Finds the entry by a linear, case-sensitive search and joins the shared pieces with its body.
// The search runs only while programs are being built, not per draw.
std::string BuiltInFragment(std::string_view name)
{
    for (const Fragment& fragment : kFragments) {
        if (name != fragment.name)
            continue;
        // The constants go first because GLSL needs declarations before use, and both helper
        // functions and many bodies read them.
        std::string text = kConstants;
        // Only vertex bodies call TransformPosition, so fragment stages do without it.
        if (name.ends_with(".vs"))
            text += kTransform;
        // The prefix also matches ImageCube.vs, which then carries the function without calling
        // it.
        if (name.starts_with("primitives/ImageCube"))
            text += kCubeDirection;
        text += fragment.body;
        return text;
    }
    // An empty string marks an unknown name; a known one returns at least the constant block.
    return {};
}

// Null selects the built-in texts, so lookups work before any source has been set.
std::atomic<PrimitiveFragmentSource> g_source{nullptr};

}  // namespace

std::string GetPrimitiveFragment(std::string_view name)
{
    // Loaded once into a local, so the null test and the call see the same pointer even if another
    // thread replaces the source in between.
    const PrimitiveFragmentSource source = g_source.load(std::memory_order_acquire);
    return source ? source(name) : BuiltInFragment(name);
}

// The release store pairs with the acquire load in GetPrimitiveFragment: data the source function
// relies on is visible to the reading thread if it was written before this call. Programs already
// built keep their old text.
void SetPrimitiveFragmentSource(PrimitiveFragmentSource source) { g_source.store(source, std::memory_order_release); }

}  // namespace kor::render
