// The stored fragments on the real renderer (Mesa under Xvfb): block layouts as GL reports them,
// the conversion and packing functions against GL's own conversions, and the texts that draw.
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ProgramBlockTexts.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/ShaderSource.h"
#include "graphics/shaders/tests/OGL/StageCompileLog.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Format codes for the vertex layouts below: the first goes with two-float inputs such as aPos,
// the second with the three-float quad position.
constexpr std::uint8_t kFormatFloat2 = 1;
constexpr std::uint8_t kFormatFloat3 = 2;

// A colour target of its own with a full-viewport triangle to draw into it.
class OffscreenTarget {
public:
    // Leaves its texture bound to the active unit and its framebuffer bound for drawing and
    // reading. A test that samples another texture must therefore bind it again after creating a
    // target.
    OffscreenTarget(GLenum internalFormat, int width, int height) : m_width(width), m_height(height)
    {
        glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, width, height);
        // Nearest filtering needs no mip levels; the storage has just one.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        // Kept as a flag because a constructor cannot use a fatal assertion; the tests assert
        // IsComplete before they draw.
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        render::CreateScreenTriangle(m_vertexArray, m_vertexBuffer);
    }
    // Needs the context that created the names to be current. The targets are locals of the test
    // bodies, so they go before the fixture's TearDown.
    ~OffscreenTarget()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteTextures(1, &m_texture);
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteVertexArrays(1, &m_vertexArray);
    }
    // The object owns its GL names, and a copy would delete them a second time.
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    bool IsComplete() const { return m_complete; }
    GLuint Texture() const { return m_texture; }

    // Makes the target the one drawn into, over its whole area, without tests or blending.
    void Bind()
    {
        // Depth, culling, scissor and blending are switched off so that state left by earlier work
        // cannot drop or alter texels. GL_FRAMEBUFFER_SRGB is left as it is, which lets a test
        // choose the encoding around Draw.
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, m_width, m_height);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
    }
    // Draws the triangle (attribute 0) with program over the whole target.
    void Draw(GLuint program)
    {
        // Binding comes first, so each draw covers this target even when another one was created
        // or drawn in between.
        Bind();
        glBindVertexArray(m_vertexArray);
        glUseProgram(program);
        // Three vertices cover the whole viewport, so each texel is shaded once and gl_FragCoord
        // tells the shader which one it is.
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    std::vector<float> ReadFloats()
    {
        // Four floats per texel, rows from the bottom up: texel x of a one-row target starts at
        // index x * 4.
        std::vector<float> values(static_cast<std::size_t>(m_width * m_height * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_FLOAT, values.data());
        return values;
    }
    std::vector<std::uint8_t> ReadBytes()
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m_width * m_height * 4));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
        // Alignment 1 rules out padding between rows, so GL writes exactly the vector's size. The
        // setting stays in force after the call.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }

private:
    int m_width;
    int m_height;
    bool m_complete = false;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
    GLuint m_vertexArray = 0;
    GLuint m_vertexBuffer = 0;
};

class StoredFragmentsGLTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        render::ProgramTestFixture::SetUp();
        // A skip or fatal failure in the base SetUp merely returns from it, so the context must
        // not be requested without this check.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(CreateContext(false));
    }

    // Returned as a std::string so that stored texts can be joined with literals by +.
    static std::string Fragment(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }
    // The luminance and depth-chain texts follow the declarations their builders put first (the
    // float encoding, 8 x 8 compute groups, the maximum operator).
    static std::string BuilderDeclarations(const std::string& name)
    {
        // The pack and unpack functions here just pass the red channel through. That is enough for
        // these texts to compile and link; the tests that use these declarations never draw with
        // them.
        if (name == "RGBLogLuminance3x3.fs" || name == "LogLuminance4x4.fs" || name == "AdaptiveLuminance.fs")
            return Fragment(39) + "highp float UnpackLuminanceLogFloat(highp vec4 v) { return v.r; }\n"
                                  "highp float UnpackLuminanceExpFloat(highp vec4 v) { return v.r; }\n"
                                  "void OutputLuminanceLogFloat(highp float v) { gl_FragColor.r = v; }\n"
                                  "void OutputLuminanceExpFloat(highp float v) { gl_FragColor.r = v; }\n"
                                  "#define OUTPUT_LUMINANCE_EXP 1\n";
        if (name.starts_with("RGBLogLuminanceCompute_Pass"))
            return Fragment(39) + "uniform highp sampler2D sSourceTex;\n"
                                  "layout(r32f) readonly uniform highp image2D uPrevAdaptedLumTex;\n"
                                  "layout(r32f) writeonly uniform highp image2D uTargetAvgLumTex;\n"
                                  "layout(r32f) writeonly uniform highp image2D uTargetAdaptedLumTex;\n"
                                  "const uint cGroupSharedDim = 8u;\n"
                                  "shared highp float gsLogLuminanceSamples[64];\n"
                                  "layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;\n" +
                   Fragment(70);
        // The point-light shadow lookup after its block and the face axes the writer puts first.
        if (name == "Shared/PointLightShadowMapping.inc")
            return ShaderSnippets::PointLightShadowsBlock() + ShaderSnippets::PointLightShadowFaceAxesText();
        // The point-light term after the grid's uniforms and the constants the writer puts first.
        if (name == "Shared/PointLightIndices.inc") {
            // The defines text is expected to end with stored fragment 103, so that many
            // characters are cut from its end and only the part in front remains. If the writer
            // put anything after the fragment, the cut would fall in the wrong place.
            const std::string defines = ShaderSnippets::PointLightIndicesDefines(SourceCapabilities{});
            return "uniform highp vec4 uPointLightData[32];\nuniform sampler2D uPointLightIndicesMap;\n" +
                   defines.substr(0, defines.size() - Fragment(103).size());
        }
        // The point-shadow main reads the world position the model writer declares before it.
        if (name == "ModelGeometryPointShadow.fs")
            return "highp vec4 vWorldPos = vec4(0.0);\n";
        // The scattering march after the sun's and the point lights' blocks and lookups and the
        // noise map's size that the effect puts first.
        if (name == "VolumetricScattering.fs")
            return ShaderSnippets::SunlightShadowsBlock() + ShaderSnippets::SunlightShadowFunctions(SourceCapabilities{}) +
                   ShaderSnippets::SunlightBlock() + ShaderSnippets::PointLightShadowsBlock() +
                   ShaderSnippets::PointLightShadowFunctions(SourceCapabilities{}) +
                   "#define VOLUMETRIC_SCATTERING_POINT_LIGHTS\nvec2 INV_DITHER_SIZE = vec2(0.0078125);\n";
        // The haze functions after the view, sunlight and scattering constants the particle writer
        // puts first.
        if (name == "Shared/VolumetricScattering/VolumetricFunctions.inc")
            return Fragment(119) + Fragment(125) + ShaderSnippets::SunlightBlock();
        // The same start as for the functions text above, plus fragment 124, which has to come
        // after the constants.
        if (name == "Shared/VolumetricScattering/ApplyVolumetrics.inc")
            return Fragment(119) + Fragment(125) + ShaderSnippets::SunlightBlock() + Fragment(124);
        if (name == "DepthDownsamplePS.fs")
            return "#define DEPTH_DOWNSAMPLE_OP max\n";
        // The sun's shadow lookup after the cascade constants, the samplers and the filter taps.
        if (name == "Shared/DirLightShadowMapping.inc")
            return ShaderSnippets::SunlightShadowsBlock() + ShaderSnippets::ShadowMapFilteringLibrary(SourceCapabilities{});
        // The model mains read the attributes, the view, model and batch constants and the
        // varyings that the model writer declares before them.
        if (name == "ModelGeometry.vs" || name == "ModelGeometryNormal.vs" || name == "ModelGeometryHighlight.vs")
            return Fragment(97) + "uniform highp mat4 uViewProjMatrix;\nuniform highp mat4 uModelMatrix;\n"
                                  "uniform highp float uVertexScale;\nuniform highp float uHighlightScale;\n"
                                  "uniform highp vec4 uViewportLookupScale;\n"
                                  "out highp vec3 vWorldPosition;\n"
                                  "out highp vec3 vNormal;\nout mediump vec4 vVertexAlbedo;\n"
                                  "flat out vec3 vMaterialSettingsSlotXY_BatchFlags;\n";
        if (name == "ModelGeometryHighlight.fs")
            return "uniform highp vec4 uTint;\n";
        if (name == "ModelGeometry.fs")
            return "uniform highp vec4 uTint;\nuniform highp float uAlphaTestThreshold;\nuniform highp float uFade;\n"
                   "in highp vec3 vNormal;\nin mediump vec4 vVertexAlbedo;\n";
        // The FL7 variant shares these declarations with the full text, so both names take one
        // branch.
        if (name == "ModelGeometryNormal.fs" || name == "ModelGeometryNormalFL7.fs")
            return "uniform highp float uAlphaTestThreshold;\nin highp vec3 vNormal;\nin mediump vec4 vVertexAlbedo;\n";
        // The terrain mains after the terrain writer's attributes, constants and varyings.
        if (name == "Terrain.vs" || name == "TerrainNormal.vs")
            return "in vec3 aVertexPosition;\nin vec4 aVertexNormal_FogProportion;\nin vec4 aVertexColour;\n"
                   "in vec4 aMaterialProperties;\nuniform highp mat4 uViewProjMatrix;\n"
                   "uniform highp mat4 uModelMatrix;\n" +
                   std::string(name == "Terrain.vs" ? "out highp vec4 vWorldPos_ViewSpaceDepth;\nout vec4 vVertexAlbedo;\n"
                                                      "out vec3 vWorldNormal;\nflat out vec4 vMaterialProperties;\n"
                                                    : "out highp vec3 vWorldPosition;\nout vec3 vNormal;\n");
        if (name == "Terrain.fs")
            return "uniform highp float uFade;\nin vec4 vVertexAlbedo;\nin vec3 vWorldNormal;\n";
        if (name == "TerrainNormal.fs")
            return "in vec3 vNormal;\n";
        // The water vertex text needs the two matrices and the varyings it writes. The fragment
        // branch below declares the same two varyings as inputs, with matching types and
        // precision.
        if (name == "Water.vs")
            return "uniform highp mat4 uViewProjMatrix;\nuniform mat4 uModelMatrix;\n"
                   "out highp vec4 vPosition_WaterDepth;\nout vec4 vColour;\n";
        if (name == "Water.fs")
            return "uniform highp vec3 uCameraPosition;\nuniform highp vec4 uZBufferParams;\n"
                   "uniform highp vec4 uFullScreenLookupScale;\nuniform highp vec4 uViewportOffsetScale;\n"
                   "uniform mediump vec3 uAmbientColour;\nin highp vec4 vPosition_WaterDepth;\nin vec4 vColour;\n";
        // The billboard mains likewise, after the billboard writer's attributes and varyings.
        if (name == "ModelBillboard.vs")
            return "in highp vec4 aVertexPositionDepthOffset;\nin highp vec2 aBillboardSize;\n"
                   "in mediump vec4 aVertexColour;\nin highp vec4 aMaterialSettingsSlotXY_UV;\n"
                   "uniform highp mat4 uViewProjMatrix;\nuniform highp mat4 uModelMatrix;\n"
                   "uniform highp mat4 uInvViewMatrix;\nuniform highp vec4 uCameraPosition;\n"
                   "out highp vec3 vWorldPosition;\nout mediump vec4 vVertexAlbedo;\n"
                   "out highp vec2 vTextureUV;\nout highp vec2 vMaterialSettingsSlotXY;\n";
        if (name == "ModelBillboard.fs")
            return "uniform highp float uAlphaTestThreshold;\nuniform highp vec4 uAtlasMeta;\n"
                   "in mediump vec4 vVertexAlbedo;\nin highp vec2 vTextureUV;\nflat in highp vec2 vMaterialSettingsSlotXY;\n"
                   "mediump vec4 ModelAtlasTexel(highp vec2 uv, mediump vec2 slot) { return vec4(uv, slot); }\n";
        if (name == "ModelBillboardFL7.fs")
            return "uniform highp float uAlphaTestThreshold;\nin mediump vec4 vVertexAlbedo;\n";
        // The sky mains after the sky writer's constants, samplers and cube helpers.
        if (name == "SkyBox.vs")
            return "uniform highp mat4 uProjectionMatrix;\n";
        // The cube helper here samples without any sRGB decoding, which is enough for compiling
        // but would not give the right colours in a draw.
        if (name == "SkyBox.fs")
            return "uniform samplerCube uSkyBoxMap1;\nuniform samplerCube uSkyBoxMap2;\n"
                   "uniform bool uSkyBoxUseFirst;\nuniform bool uSkyBoxUseSecond;\n"
                   "uniform highp float uSkyBoxInterpolant;\nuniform highp float uExposure;\n"
                   "uniform highp vec4 uGradientHandles;\nuniform highp vec4 uGradientEasings;\n"
                   "uniform highp mat4 uGradientColours;\n"
                   "vec4 textureCubeSRGB(samplerCube s, vec3 d) { return texture(s, d); }\n";
        // The light-probe mains after the view's matrices, and the cube map or the irradiance.
        if (name == "LightProbe.vs")
            return "uniform highp mat4 uViewProjMatrix;\n";
        if (name == "LightProbe.fs")
            return "uniform samplerCube uGlobalEnvironmentMap;\n";
        // The particle vertex mains read the view's matrices and the particle constants.
        if (name == "Particle.vs" || name == "ParticleOverdraw.vs" || name == "ParticleDistortion.vs")
            return "uniform highp mat4 uViewMatrix;\nuniform highp mat4 uProjectionMatrix;\n" +
                   BuildParticleConstsSource();
        // The particle fragment main and its shared atlas lookup sample the material atlas at its
        // settings block.
        if (name == "Particle.fs" || name == "ParticleCommon.inc")
            return "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n" +
                   BuildParticleConstsSource();
        // The distortion main reads the refraction copy only with REFRACTION.
        if (name == "ParticleDistortion.fs")
            return "uniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n" +
                   BuildParticleConstsSource();
        // Any other name needs nothing in front, and the empty string lets callers prepend the
        // result without a check.
        return {};
    }

    // A program stage text as the program manager starts it: header, defines, mandatory block.
    static std::string ManagedText(std::uint16_t stage, const FeatureMask& mask, const std::string& rest)
    {
        // The mask and the stage are fixed when the source is constructed; the appended text
        // follows what the object puts first.
        ShaderSource source(stage, mask, 0);
        source.Append(rest);
        return source.TakeText();
    }
    // The vertex stage for programs whose fragment is under test. Its input aPos is the name that
    // Build gives to attribute 0, which is also the attribute that OffscreenTarget's triangle
    // feeds.
    std::string PositionVertexText() const
    {
        // vTexCoord feeds the full-screen passes' fragments (the resampling programs read it).
        return VertexText("in vec2 aPos;\nout vec2 vTexCoord;\nvoid main()\n{\n   vTexCoord = aPos;\n"
                          "   gl_Position = vec4(aPos, 0.0, 1.0);\n}\n");
    }
    // Builds with attribute 0 named aPos; the GL name, 0 when the build failed (with the compile
    // logs of both stages added to the failure).
    GLuint Build(render::ShaderProgram_OGL& program, const std::string& vertex, const std::string& fragment)
    {
        const VertexAttribute position[] = {{"aPos", 0, kFormatFloat2, false, 1, 0}};
        const render::VertexLayout layout(position, 1);
        // Readiness is asked only after a successful build, and both must hold before the GL name
        // is handed out.
        if (BuildProgramWithLayout(program, vertex, fragment, layout, 0) && program.IsReady())
            return program.GetGLProgram();
        // Each stage is compiled again on its own to get its log. When both logs read "compiles",
        // the failure lies in linking or in the layout and not in a stage's text. The failure is
        // not fatal, so callers have to check for 0.
        ADD_FAILURE() << "vertex stage: " << testing::StageCompileLog(GL_VERTEX_SHADER, vertex)
                      << "\nfragment stage: " << testing::StageCompileLog(GL_FRAGMENT_SHADER, fragment);
        return 0;
    }
};

// std140 from the declared members: scalars 4, vec2 8, vec3 and vec4 16 (vec3 takes 12 bytes), mat4
// 16 (64 bytes); array elements every 16 bytes; the block rounded up to 16.
struct Std140Member {
    // The GLSL type word as written in the table, which selects alignment and size.
    std::string type;
    // Without the array subscript, which is split off into count.
    std::string name;
    int count = 0;  // 0: not an array
    // In bytes from the start of the block.
    int offset = 0;
};

// Works out the std140 offsets on the CPU, as the expectation for what GL reports. It walks the
// members in order with a running byte position, and blockSize receives the rounded total. For
// "vec2 a, vec4 b, float c" the offsets are 0, 16 and 32, and the size is 36 rounded up to 48.
std::vector<Std140Member> Std140Layout(const std::string& members, int* blockSize)
{
    std::vector<Std140Member> layout;
    std::istringstream in(members);
    int at = 0;
    // Members are separated by commas without a closing one; the stream extraction below skips the
    // space after each comma.
    for (std::string piece; std::getline(in, piece, ',');) {
        std::istringstream words(piece);
        Std140Member m;
        words >> m.type >> m.name;
        const std::size_t bracket = m.name.find('[');
        if (bracket != std::string::npos) {
            // std::stoi stops at the closing bracket, so "uSampleOffsetsWeights[13]" gives 13 and
            // the bare name.
            m.count = std::stoi(m.name.substr(bracket + 1));
            m.name = m.name.substr(0, bracket);
        }
        // The default covers float, int and bool. Another type missing from the chain below would
        // silently be laid out as a 4-byte scalar, so a new type in the table needs its own case.
        int align = 4, size = 4;
        if (m.type == "vec2")
            align = size = 8;
        else if (m.type == "vec3")
            align = 16, size = 12;
        else if (m.type == "vec4")
            align = size = 16;
        else if (m.type == "mat4")
            align = 16, size = 64;
        // Each element is rounded up to a multiple of 16 before multiplying: 13 vec4 take 208
        // bytes, and a float array would also use 16 per element.
        if (m.count > 0) {
            align = 16;
            size = ((size + 15) / 16 * 16) * m.count;
        }
        // Rounds up to the alignment before placing the member: after the float that ends at 36 in
        // the DOF block, the next vec4 starts at (36 + 15) / 16 * 16 = 48. A scalar after a vec3
        // needs no gap, so in KawaseBlur it lands at 12.
        at = (at + align - 1) / align * align;
        m.offset = at;
        at += size;
        layout.push_back(m);
    }
    *blockSize = (at + 15) / 16 * 16;
    // The total is rounded even when the last member is a scalar, since std140 pads the block to
    // 16 bytes.
    return layout;
}

// Every uniform block that a stored fragment declares, with its members in order.
struct DeclaredBlock {
    // The block name as the shader declares it, used for the GL query.
    const char* name;
    // Index of the text in the shader library and in kStoredFragments, which have to agree.
    std::uint32_t fragment;
    // GLSL type and name pairs in declaration order, separated by commas; the order determines the
    // offsets.
    const char* members;
};

// One row for each fragment and block. ALUPerf, DepthDownsampleConsts and ViewportLookupScale
// appear in several fragments and must have the same members there. The end of the layout test
// picks rows by position, so a row inserted or moved changes which block those checks look at.
const DeclaredBlock kDeclaredBlocks[] = {
    {"ALUPerf", 0, "mat4 uWorldMat, mat4 uViewProjMat, mat4 uMatA, mat4 uMatAInv, int uViewportWidth, int uViewportHeight, float uT, float uALUPerf_spare1"},
    {"ALUPerf", 1, "mat4 uWorldMat, mat4 uViewProjMat, mat4 uMatA, mat4 uMatAInv, int uViewportWidth, int uViewportHeight, float uT, float uALUPerf_spare1"},
    {"AdaptiveLuminance", 2, "float uTimeDelta, float uExposureSpeedMul, float uAdaptiveLuminance_Spare1, float uAdaptiveLuminance_Spare2"},
    {"BilateralBlur", 5, "vec4 uBilateralBlurDirectionAndDepthFalloff, vec4 uBilateralBlurRegion"},
    {"BrightPass", 6, "float uExposureKey, float uMinAutoExposure, float uMinBlackLum, float uMaxWhiteLum, float uMaxAutoExposure, float uBrightnessThreshold, float uSpare1, float uSpare2"},
    {"ClipPlane", 80, "vec4 uClipPlane"},
    {"CubeMapBlendConsts", 10, "int uCubemapFace, float uLerpValue, float uCubeMapBlendConsts_Pad1, float uCubeMapBlendConsts_Pad2"},
    {"DOF", 20, "vec2 uFocusSize, vec4 uBokehParams, float uDofFocalPoint, vec4 uDofParams, float uDofNan, vec4 uZBufferParams"},
    {"DepthDownsampleConsts", 12, "vec2 uTexelSize, float DepthDownsampleConsts_spare1, float DepthDownsampleConsts_spare2"},
    {"DepthDownsampleConsts", 15, "vec2 uTexelSize, float DepthDownsampleConsts_spare1, float DepthDownsampleConsts_spare2"},
    {"DistanceFog", 84, "vec4 uFogColour, vec4 uFogParams, vec2 uFogHeight, vec2 uWorldOrigin, float uFogTransitionWidth, float uSpare1, float uSpare2, float uSpare3"},
    {"DualFilteringBlur", 21, "vec4 uSamplePixelAndHalfPixelSizes"},
    {"FXAA", 23, "vec4 uFxaaQualityRcpFrame, float uFxaaQualitySubpix, float uFxaaQualityEdgeThreshold, float uFxaaQualityEdgeThresholdMin, float uFXAA_Spare1"},
    {"GUIConsts", 26, "mat4 uProjectionMatrix, bool uDiffuseMapEnableMips, bool uMaskMapEnableMips"},
    {"GaussianBlur", 27, "vec4 uSampleOffsetsWeights[13], float uSourceTexSlice, float uSpare1, float uSpare2, float uSpare3"},
    {"GeometryBlurConsts", 28, "vec4 uGeometryAwareBlurParams"},
    {"KawaseBlur", 32, "vec3 uSamplePixelSizeAndIteration, float uSourceTexSlice"},
    {"LanczosShaderConsts", 33, "vec4 uTextureSize, vec4 uInvTextureSize"},
    {"LightProbeConsts", 35, "mat4 uModelMatrix"},
    {"LogLuminance4x4", 38, "vec4 uSampleOffsets4x4[8]"},
    {"OutlineAndShadow", 54, "vec4 uOutlineAndShadowRcpFrame, vec4 uOutlineAndShadowColour, int uOutlineAndShadowFlags, int uSpare1, int uSpare2, int uSpare3"},
    {"PointLightShadowPass", 51, "mat4 uLightViewProjTrans, vec4 uLightPos, vec4 uLightNearFarClip"},
    {"PrimitiveShaderConsts", 158, "mat4 uWorldMat, mat4 uViewProjMat, vec4 uColour, vec4 uSrcUVRegion, float uExplicitDepth, float uSliceZ, int uCubemapFace, int uPrimitiveShaderConsts_Spare1"},
    {"RGBLogLuminance2x2", 68, "vec4 uSampleOffsets2x2[2]"},
    {"RGBLogLuminance3x3", 69, "vec4 uSampleOffsets3x3[5]"},
    {"RGBLogLuminanceCompute", 70, "vec4 uSampleOffsets4x4[2], float uTimeDelta, float uExposureSpeedMul, float uColourScale, float uInverseColourScale"},
    {"RefractionConsts", 106, "vec4 uRefractionParams, vec4 uRefractionViewportLookupScale"},
    {"SSAOConsts", 75, "mat4 uProjectionMatrix, mat4 uInvProjMatrix, vec4 uParams, vec4 uInverseNoiseTexSize, float uZFar, float uMinSamples, float uBaseSamples, float uSSAOConsts_spare1"},
    {"SimpleScattering", 92, "vec3 uOutscatteringAmount, vec3 uInscatteringAmount, vec3 uScatteringTintColour, vec4 uScatteringParameters"},
    {"TemporalReprojectionConsts", 129, "mat4 uPrevFrameViewProjMatrix, vec4 uTROPtions, int uTotalAccumulationFrames, float uTemporalReprojection_spare1, float uTemporalReprojection_spare2, float uTemporalReprojection_spare3"},
    {"ToneMapBloom", 139, "float uMinBlackLum, float uMaxWhiteLum, float uExposureKey, float uMinAutoExposure, float uMaxAutoExposure, float uBlueShiftCoef, float uBloomScale, float uSpare1, vec4 uColourRemapWeightings"},
    {"ViewTransforms", 119, "vec3 uCameraPosition, mat4 uViewMatrix, mat4 uInvViewMatrix, mat4 uProjectionMatrix, mat4 uViewProjMatrix, mat4 uInvViewProjMatrix, vec4 uZBufferParams, vec4 uViewportLookupScale, vec4 uViewportOffsetScale, vec4 uFullScreenLookupScale"},
    {"ViewportLookupScale", 14, "vec4 uViewportLookupScale, vec4 uViewportOffsetScale, vec4 uFullScreenLookupScale"},
    {"ViewportLookupScale", 120, "vec4 uViewportLookupScale, vec4 uViewportOffsetScale, vec4 uFullScreenLookupScale"},
    {"ViewportLookupScale", 142, "vec4 uViewportLookupScale, vec4 uViewportOffsetScale, vec4 uFullScreenLookupScale"},
    {"VolumetricScatteringConsts", 125, "vec4 uMieGSky, int uSampleCount, float uRaymarchSampleJitter, float uTime, float uVolumetricScatteringConsts_Spare1, vec3 uVolumetricLitFogColour, vec3 uVolumetricUnlitFogColour, mat4 uVolumetricDitherMat, vec4 uMieG, vec4 uVolumetricScatteringParameters, vec4 uVolumetricPointLightInScatter_SpareYZW, vec4 uVolumetricPointLight_Position_Radius[4], vec4 uVolumetricPointLight_Offset_AttenuationBias[4], vec4 uVolumetricPointLight_Colour_Ceiling[4], vec4 uVolumetricPointLight_ScatterModelLightIntensity_ShadowIndex_UseRadius_SpareW[4]"},
};

TEST_F(StoredFragmentsGLTest, BlockLayoutsAreStd140OfTheDeclaredMembers)
{
    // Without uniform buffers there are no blocks to ask GL about.
    if (!m_device->deviceCaps.m_GLUniformBufferObject)
        GTEST_SKIP() << "no uniform buffers";
    // Partner for the vertex texts, which need some fragment stage to link.
    const std::string passThroughFragment =
        FragmentText("void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n");
    for (const DeclaredBlock& block : kDeclaredBlocks) {
        SCOPED_TRACE(std::string(block.name) + " in fragment " + std::to_string(block.fragment));
        std::string decodedName;
        // The stored names are Base64 text. Decoding comes first because the name's ending picks
        // the stage and BuilderDeclarations looks up the plain name.
        render::Base64DecodeToString(decodedName, kStoredFragments[block.fragment].name);
        const std::string text = BuilderDeclarations(decodedName) + Fragment(block.fragment);
        // Both stages start as pass-throughs for each row, and only the one that holds the block
        // is replaced. An include text has no main of its own, so it gets one that writes a
        // constant.
        std::string vertex = PositionVertexText();
        std::string fragment = passThroughFragment;
        if (decodedName.ends_with(".vs"))
            vertex = ManagedText(render::kGLVertexShader, FeatureMask(), text);
        else if (decodedName.ends_with(".fs"))
            fragment = ManagedText(render::kGLFragmentShader, FeatureMask(), text);
        else
            fragment = ManagedText(render::kGLFragmentShader, FeatureMask(),
                                   text + "void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n");
        render::ShaderProgram_OGL program(block.name);
        const GLuint gl = Build(program, vertex, fragment);
        // Fatal, so the first program that fails to build ends the test and the later rows are not
        // checked.
        ASSERT_NE(gl, 0u);

        int expectedSize = 0;
        const std::vector<Std140Member> members = Std140Layout(block.members, &expectedSize);
        const GLuint index = glGetUniformBlockIndex(gl, block.name);
        ASSERT_NE(index, GL_INVALID_INDEX);
        GLint size = 0;
        glGetActiveUniformBlockiv(gl, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        EXPECT_EQ(size, expectedSize);
        GLint memberCount = 0;
        glGetActiveUniformBlockiv(gl, index, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &memberCount);
        // An array counts as one active uniform, and std140 keeps unused members active. The count
        // therefore has to equal the row's members, which catches a member that the table lacks.
        EXPECT_EQ(memberCount, static_cast<GLint>(members.size()));
        for (const Std140Member& m : members) {
            // GL lists an array under the name of its first element, so 13 offsets are asked for
            // as "uSampleOffsetsWeights[0]".
            const std::string query = m.count > 0 ? m.name + "[0]" : m.name;
            const char* queryText = query.c_str();
            GLuint uniform = GL_INVALID_INDEX;
            glGetUniformIndices(gl, 1, &queryText, &uniform);
            ASSERT_NE(uniform, GL_INVALID_INDEX) << m.name;
            // Starts at -1, which no member can have, so a query that writes nothing fails the
            // comparison.
            GLint offset = -1;
            glGetActiveUniformsiv(gl, 1, &uniform, GL_UNIFORM_OFFSET, &offset);
            EXPECT_EQ(offset, m.offset) << m.name;
        }
    }
    // The sizes the effects lay their buffers out by.
    int size = 0;
    // Row 31, ViewTransforms: a vec3 padded to 16, five mat4 of 64 and four vec4 of 16 make 16 +
    // 320 + 64 = 400.
    Std140Layout(kDeclaredBlocks[31].members, &size);
    EXPECT_EQ(size, 400);
    // Row 10, DistanceFog: two vec4, two vec2 side by side and four floats make 32 + 16 + 16 = 64.
    Std140Layout(kDeclaredBlocks[10].members, &size);
    EXPECT_EQ(size, 64);
    // Row 22, PrimitiveShaderConsts: two mat4, two vec4 and four scalars make 128 + 32 + 16 = 176.
    Std140Layout(kDeclaredBlocks[22].members, &size);
    EXPECT_EQ(size, 176);
    // Row 35, VolumetricScatteringConsts: the part before the arrays takes 176 bytes, with both
    // vec3 padded to 16, and four arrays of four vec4 add 256.
    Std140Layout(kDeclaredBlocks[35].members, &size);
    EXPECT_EQ(size, 432);
}

// Every stored text compiles in its stage after the program manager's start, with uniform blocks
// and with their members as plain uniforms: main texts in the stage their name gives, include texts
// in the fragment stage (the model vertex helpers in the vertex stage, after the model attributes
// they read).
TEST_F(StoredFragmentsGLTest, EveryTextCompilesInItsStage)
{
    // Compute shaders came with GLSL 4.30. Major and minor are joined into one number, so 4.30
    // reads as 430 and 4.20 as 420.
    const bool compute = m_device->deviceCaps.m_glslMajor * 100 + m_device->deviceCaps.m_glslMinor >= 430;
    const bool blocks = m_device->deviceCaps.m_GLUniformBufferObject;
    // Two rounds over the library in one loop: the first with uniform blocks, the second with
    // plain uniforms. On a device without uniform buffers both rounds use plain uniforms.
    for (std::uint32_t n = 0; n < 2 * ShaderLibrary::kFragmentCount; ++n) {
        const std::uint32_t i = n % ShaderLibrary::kFragmentCount;
        // Changes the shared device's capability, which the text builders called below go by. It
        // is set before any text is put together and restored after the loop.
        m_device->deviceCaps.m_GLUniformBufferObject = blocks && n < ShaderLibrary::kFragmentCount;
        SCOPED_TRACE(m_device->deviceCaps.m_GLUniformBufferObject ? "uniform blocks" : "plain uniforms");
        std::string name;
        render::Base64DecodeToString(name, kStoredFragments[i].name);
        SCOPED_TRACE(name);
        std::string text = Fragment(i);
        GLenum glStage = GL_FRAGMENT_SHADER;
        std::uint16_t stage = render::kGLFragmentShader;
        // The stage is held twice, as GL's enum for compiling and as the engine's constant for the
        // source start, and the two must change together.
        if (name.ends_with(".vs") || name.starts_with("Shared/ModelGeometryVertex")) {
            glStage = GL_VERTEX_SHADER;
            stage = render::kGLVertexShader;
        } else if (name.ends_with(".cs")) {
            // Skipped and not failed, so that older contexts still check the other texts.
            if (!compute)
                continue;
            glStage = GL_COMPUTE_SHADER;
            stage = render::kGLComputeShader;
        }
        if (name == "Shared/ModelGeometryVertexUtils.inc")
            text = Fragment(97) + text;
        // The operator text compiles only with an operator chosen (the settings' default here).
        if (name == "ToneMapOperators.inc")
            text = "#define FILMIC_UNCHARTED2\n" + text;
        // Goes on after the special cases above, so the builder's declarations end up in front of
        // them and the managed start in front of everything.
        text = BuilderDeclarations(name) + text;
        // Include texts hold only declarations and functions, so a minimal main is added to make a
        // whole stage.
        if (name.ends_with(".inc"))
            text += glStage == GL_VERTEX_SHADER ? "void main()\n{\n   gl_Position = vec4(0.0);\n}\n"
                                                : "void main()\n{\n   gl_FragColor = vec4(0.0);\n}\n";
        const std::string source = ManagedText(stage, FeatureMask(), text);
        // Compares with the whole log, so a warning fails the check too and not just an error.
        EXPECT_EQ(testing::StageCompileLog(glStage, source), "compiles");
    }
    // The loop holds only non-fatal checks, so this line is reached even after failures. A fatal
    // one inside the loop would return with the capability still changed.
    m_device->deviceCaps.m_GLUniformBufferObject = blocks;
}

// SRGBToLinear against the IEC 61966-2-1 curve and against GL's own sRGB conversions, for every
// byte value: GL's encoding into an sRGB8 target gives the byte back, GL's decoding of the byte
// agrees to its own precision (llvmpipe's decoding is an approximation good to about 1.2e-3), and
// LinearToSRGB takes the value back.
TEST_F(StoredFragmentsGLTest, SrgbConversionMatchesTheCurveAndGLsOwnConversions)
{
    // One row of 256 texels whose red runs through all byte values; alpha is full.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(i), 0, 0, 255});
    GLuint encoded = 0;
    glGenTextures(1, &encoded);
    // A sampler uniform is 0 after linking unless it is set, so the texture goes on unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, encoded);
    // The sRGB format makes GL decode the red byte to linear when the shader fetches it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    OffscreenTarget target(GL_RGBA32F, 256, 1);
    OffscreenTarget srgbTarget(GL_SRGB8_ALPHA8, 256, 1);
    ASSERT_TRUE(target.IsComplete());
    ASSERT_TRUE(srgbTarget.IsComplete());
    render::ShaderProgram_OGL program("srgb");
    // One draw carries four results per texel: red is GL's decoding, green the scalar
    // SRGBToLinear, blue its vec3 form and alpha the round trip through LinearToSRGB. The pixel
    // centre lies at i + 0.5, so truncating gives the byte value i.
    const GLuint gl = Build(program, PositionVertexText(),
                            ManagedText(render::kGLFragmentShader, FeatureMask(),
                                        "uniform sampler2D sEncoded;\nvoid main()\n{\n"
                                        "   int i = int(gl_FragCoord.x);\n   float v = float(i) / 255.0;\n"
                                        "   gl_FragColor = vec4(texelFetch(sEncoded, ivec2(i, 0), 0).r, SRGBToLinear(v),\n"
                                        "                       SRGBToLinear(vec3(v)).g, LinearToSRGB(SRGBToLinear(v)));\n}\n"));
    ASSERT_NE(gl, 0u);
    // Creating the two targets left their own textures bound to this unit.
    glBindTexture(GL_TEXTURE_2D, encoded);
    target.Draw(gl);
    const std::vector<float> values = target.ReadFloats();
    // The same values written through GL's encoding of an sRGB target.
    glEnable(GL_FRAMEBUFFER_SRGB);
    // The same program again, now with GL encoding the linear colours as it stores them. The
    // switch is on just for this draw, so that it affects neither the readback nor later work.
    srgbTarget.Draw(gl);
    glDisable(GL_FRAMEBUFFER_SRGB);
    const std::vector<std::uint8_t> written = srgbTarget.ReadBytes();
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const double v = i / 255.0;
        // Byte 10 is 0.0392 and uses the straight part, byte 11 is 0.0431 and already uses the
        // power, so the loop covers both branches and the step between them.
        const double curve = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        const float* texel = &values[static_cast<std::size_t>(i) * 4];
        EXPECT_NEAR(texel[1], curve, 1e-4);
        EXPECT_NEAR(texel[2], curve, 1e-4);
        EXPECT_NEAR(texel[3], v, 1e-4);
        // Offset 1 is green, which holds the linear value; encoding it must give back the byte it
        // came from. Alpha would not do, because GL stores it without encoding.
        EXPECT_EQ(written[static_cast<std::size_t>(i) * 4 + 1], i);
        EXPECT_NEAR(texel[1], texel[0], 2e-3);
    }
    glDeleteTextures(1, &encoded);
}

// Values packed into an RGBA8 target and unpacked from it again, on the GPU and from the bytes.
TEST_F(StoredFragmentsGLTest, PackedFloatsSurviveAnRgba8Texel)
{
    // Repeated as literals in the packing shader, so both lists have to change together.
    const float values[4] = {0.0f, 1.0f / 3.0f, 0.5f, 0.999f};
    OffscreenTarget packed(GL_RGBA8, 4, 1);
    OffscreenTarget unpacked(GL_RGBA32F, 4, 1);
    ASSERT_TRUE(packed.IsComplete());
    ASSERT_TRUE(unpacked.IsComplete());
    render::ShaderProgram_OGL pack("pack");
    // Each of the four pixels packs one value, chosen by its x position.
    const GLuint packProgram =
        Build(pack, PositionVertexText(),
              ManagedText(render::kGLFragmentShader, FeatureMask(),
                          "void main()\n{\n   float values[4] = float[4](0.0, 1.0 / 3.0, 0.5, 0.999);\n"
                          "   gl_FragColor = PackFloatToRGBA(values[int(gl_FragCoord.x)]);\n}\n"));
    render::ShaderProgram_OGL unpack("unpack");
    // Reads the packed texel at the same position and writes the result to all four channels, so
    // red alone is enough to check.
    const GLuint unpackProgram =
        Build(unpack, PositionVertexText(),
              ManagedText(render::kGLFragmentShader, FeatureMask(),
                          "uniform sampler2D sPacked;\nvoid main()\n{\n"
                          "   gl_FragColor = vec4(UnpackRGBAToFloat(texelFetch(sPacked, ivec2(gl_FragCoord.xy), 0)));\n}\n"));
    ASSERT_NE(packProgram, 0u);
    ASSERT_NE(unpackProgram, 0u);
    packed.Draw(packProgram);
    const std::vector<std::uint8_t> bytes = packed.ReadBytes();
    // The packed target has to be drawn before it is sampled, and creating the unpacked target
    // left that one's texture bound.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, packed.Texture());
    unpacked.Draw(unpackProgram);
    const std::vector<float> results = unpacked.ReadFloats();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(values[i]);
        EXPECT_NEAR(results[static_cast<std::size_t>(i) * 4], values[i], 1e-5f);
        const std::uint8_t* texel = &bytes[static_cast<std::size_t>(i) * 4];
        // Alpha is the most significant byte and red the least, each a further factor of 256 down.
        // Alpha 127 with blue 128 gives (128 / 256 + 127) / 255 = 0.5. Alpha alone resolves just
        // 1/255, about 0.004, so the 1e-5 tolerance holds only if the lower bytes carry their
        // share.
        const double fromBytes = (texel[0] / 16777216.0 + texel[1] / 65536.0 + texel[2] / 256.0 + texel[3]) / 255.0;
        EXPECT_NEAR(fromBytes, values[i], 1e-5);
    }
}

// SAMPLER_2D_AUTO_MULTISAMPLE is a multisample sampler exactly when the mask has MSAA and the
// device samples multisample textures.
TEST_F(StoredFragmentsGLTest, AutoMultisampleSamplerFollowsTheMaskAndTheDevice)
{
    // Only the mask varies below, so the device has to support multisample textures for the second
    // case to mean anything.
    if (!m_device->deviceCaps.m_GLTextureMultisample)
        GTEST_SKIP() << "no multisample textures";
    FeatureMask msaa;
    msaa.Set(Feature::MSAA);
    for (const FeatureMask& mask : {FeatureMask(), msaa}) {
        SCOPED_TRACE(mask.IsEmpty() ? "without MSAA" : "with MSAA");
        render::ShaderProgram_OGL program("multisample");
        // The program is only built and inspected, never drawn, so no multisample texture is
        // needed.
        const GLuint gl = Build(program, PositionVertexText(),
                                ManagedText(render::kGLFragmentShader, mask,
                                            "uniform SAMPLER_2D_AUTO_MULTISAMPLE sSource;\nvoid main()\n{\n"
                                            "   gl_FragColor = TEXTURE_2D_AUTO_MULTISAMPLE(sSource, ivec2(gl_FragCoord.xy), 0);\n}\n"));
        ASSERT_NE(gl, 0u);
        GLint count = 0;
        glGetProgramiv(gl, GL_ACTIVE_UNIFORMS, &count);
        // Stays 0 when sSource is not among the active uniforms, and that matches neither expected
        // type.
        GLenum type = 0;
        // The macro is gone after preprocessing, so the sampler type that GL reports for the
        // uniform shows what it expanded to.
        for (GLint u = 0; u < count; ++u) {
            char name[64] = {};
            GLint size = 0;
            GLenum uniformType = 0;
            glGetActiveUniform(gl, static_cast<GLuint>(u), sizeof name, nullptr, &size, &uniformType, name);
            if (std::string(name) == "sSource")
                type = uniformType;
        }
        EXPECT_EQ(type, mask.IsEmpty() ? GLenum(GL_SAMPLER_2D) : GLenum(GL_SAMPLER_2D_MULTISAMPLE));
    }
}

TEST_F(StoredFragmentsGLTest, DebugTextDrawsOpaqueMagenta)
{
    // Named aPosition to go with ColourVertexText, which is why Build with its aPos layout is not
    // used here.
    const VertexAttribute position[] = {{"aPosition", 0, kFormatFloat2, false, 1, 0}};
    const render::VertexLayout layout(position, 1);
    render::ShaderProgram_OGL program("debug");
    ASSERT_TRUE(BuildProgramWithLayout(program, ColourVertexText(), FragmentText(Fragment(11)), layout, 0));
    const std::vector<std::uint8_t> pixels = Draw(program);
    // Looks at the first, a middle and the last pixel. Clearing the two low bits moves the middle
    // offset down to the start of a pixel, as each takes four bytes.
    for (std::size_t at : {std::size_t{0}, pixels.size() / 2 & ~std::size_t{3}, pixels.size() - 4})
        EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + at, pixels.begin() + at + 4),
                  (std::vector<std::uint8_t>{255, 0, 255, 255}));
}

TEST_F(StoredFragmentsGLTest, TextureToQuadCopiesEveryTexel)
{
    // Width and height differ, so swapped axes cannot pass unnoticed.
    constexpr int kW = 8, kH = 6;
    // Red grows with the column and green with the row, so each texel is unique and a shifted,
    // flipped or mirrored copy differs. The largest values are 211 and 202, so nothing wraps in a
    // byte.
    std::vector<std::uint8_t> pattern;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x)
            pattern.insert(pattern.end(), {static_cast<std::uint8_t>(30 * x + 1), static_cast<std::uint8_t>(40 * y + 2),
                                           static_cast<std::uint8_t>(x * y), static_cast<std::uint8_t>(255 - x)});
    }
    GLuint source = 0;
    glGenTextures(1, &source);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // The quad's corners: position (three floats) and texture coordinate (two).
    const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
    // The order gives the locations: position at 0 and texture coordinate at 1, as in the
    // attribute pointers below.
    const VertexAttribute attributes[] = {{"aVertexPosition", 0, kFormatFloat3, false, 2, 0},
                                          {"aTextureUV", 0, kFormatFloat2, false, 6, 0}};
    const render::VertexLayout layout(attributes, 2);
    render::ShaderProgram_OGL program("copy");
    // Both stages start with the bare header.
    ASSERT_TRUE(BuildProgramWithLayout(program, VertexText(Fragment(138)), FragmentText(Fragment(137)), layout, 0));
    ASSERT_TRUE(program.IsReady());

    // The same size as the source, so pixel centres fall on texel centres and the copy can be
    // compared exactly.
    OffscreenTarget target(GL_RGBA8, kW, kH);
    ASSERT_TRUE(target.IsComplete());
    GLuint vertexArray = 0, vertexBuffer = 0;
    // The target's own triangle has only a position, while this program also reads texture
    // coordinates, so the quad brings its own vertex array.
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    // Five floats per vertex make a stride of 20 bytes, and the texture coordinate starts after
    // the three position floats, at byte 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    // Bind and not Draw, since Draw would switch to the target's own triangle.
    target.Bind();
    glActiveTexture(GL_TEXTURE0);
    // Creating the target replaced the source texture on this unit.
    glBindTexture(GL_TEXTURE_2D, source);
    glBindVertexArray(vertexArray);
    glUseProgram(program.GetGLProgram());
    // Four corners as a strip make two triangles that cover the whole viewport.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Upload and readback both start at the bottom row, and the quad puts coordinate 0 at the
    // bottom, so the bytes compare without a flip.
    EXPECT_EQ(target.ReadBytes(), pattern);
    glDeleteBuffers(1, &vertexBuffer);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteTextures(1, &source);
}

}  // namespace
}  // namespace kor::graphics
