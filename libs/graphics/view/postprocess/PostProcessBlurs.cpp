/*
 * Blurs a source texture into a destination target by drawing a quad repeatedly, in three ways: a
 * weighted kernel run across and then down, a ping-pong of passes with their own iteration values,
 * and a chain of halved levels drawn down and back up. CreateResources builds the programs that
 * the Render methods need; without them these return before drawing. A render call checks its
 * inputs, leases temporaries from the pool, and then describes each draw in a PostQuadDraw for
 * DrawPostQuad, which also gets the vertex input and layout kept in the base class. An exit after
 * a lease hands the lease back first.
 */
#include "graphics/view/postprocess/PostProcessBlurs.h"

#include "core/log/Logger.h"
#include "graphics/shaders/ShaderLibrary.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kor::graphics {

namespace {

// Indices into the ShaderLibrary's fragments. LoadShaderFragmentStage and BlurFragmentText are
// given the same numbers, so these have to follow the library's numbering.
constexpr std::uint32_t kBlurFragmentDualFiltering = 21;
constexpr std::uint32_t kBlurFragmentGaussian = 27;
constexpr std::uint32_t kBlurFragmentKawase = 31;
constexpr std::uint32_t kBlurTexture2D = 0x0DE1;             // GL_TEXTURE_2D
constexpr std::uint32_t kBlurTexture2DMultisample = 0x9100;  // GL_TEXTURE_2D_MULTISAMPLE
constexpr std::uint32_t kBlurTextureArray = 0x8C1A;          // GL_TEXTURE_2D_ARRAY
// Constant block sizes in bytes, reported by GetBlockSize once CreateResources has stored them.
// The Gaussian block is 13 taps of 16 bytes plus one 16-byte row that holds the slice: 13 x 16 +
// 16 = 224. The other two are one row of four floats.
constexpr std::uint32_t kGaussianBlockSize = 224;
constexpr std::uint32_t kKawaseBlockSize = 16;
constexpr std::uint32_t kDualFilteringBlockSize = 16;
constexpr int kBlurLogWarning = 4;

std::string BlurFragmentText(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }

// Returns null both for a null target and for one without colour textures, so the render methods
// cover the two cases with one test.
render::Texture_OGL* BlurColour(const render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

// The description a temporary of the blurs takes from a texture: its size, format and samples.
render::TextureDesc BlurTemporaryDesc(const render::TextureDesc& from, std::int32_t shift)
{
    // Sizes are halved by right shift, so odd ones round down: 135 with shift 1 gives 67. Enough
    // shifts give 0, which the caller has to rule out beforehand, as LevelCount does for the dual
    // filter.
    render::TextureDesc desc;
    desc.width = from.width >> shift;
    desc.height = from.height >> shift;
    desc.format = from.format;
    desc.samples = from.samples;
    return desc;
}


}  // namespace

// ---- shared state ---------------------------------------------------------------------------------

PostProcessBlurBase::PostProcessBlurBase(render::RenderTargetPool* pool, render::QuadGeometry* quad)
    : m_pool(pool), m_quad(quad)
{
    // Registration is what brings OnFramePresented, and with it the ageing of m_constants. It is
    // tried here alone, so a blur constructed before the device exists stays unregistered for its
    // whole life.
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

PostProcessBlurBase::~PostProcessBlurBase()
{
    // The device is fetched again because it may be gone by now, and the flag prevents a removal
    // for an object that was never added. The programs are not released here: the derived members
    // no longer exist when this body runs, which is why each concrete class calls its own
    // ReleaseResources in its destructor.
    if (registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

void PostProcessBlurBase::ReleaseResources()
{
    // The overrides call this after releasing their programs. m_layout is left alone; the next
    // CreateResources replaces it.
    m_constants.ReleaseDeferred();
    m_vertexInput.Reset();
}

// ---- Gaussian ---------------------------------------------------------------------------------

float GaussianWeight(float x, float sigma)
{
    // Sigma 0 would divide by zero below. The constant gives each tap the same raw weight, which
    // ComputeKernel then normalises. For sigma 1 the formula gives about 0.399 at x = 0, 0.242 at
    // 1 and 0.054 at 2.
    if (sigma == 0.0f)
        return 1.0f;
    constexpr float kTwoPi = 6.28318530718f;
    return std::exp(-x * x / (2.0f * sigma * sigma)) / (std::sqrt(kTwoPi) * sigma);
}

GaussianBlur::~GaussianBlur() { ReleaseResources(); }

bool GaussianBlur::CreateResources()
{
    // Releasing first lets a repeated call rebuild from an empty state.
    ReleaseResources();
    m_blockSize = kGaussianBlockSize;
    m_layout = MakePostProcessVertexLayout();
    m_program = BuildPostQuadProgram(LoadShaderFragmentStage(kBlurFragmentGaussian));
    // The define has to precede the shader text, since the preprocessor reads from top to bottom.
    // A failed array build does not change the return value; Render then finds m_arrayProgram
    // empty and keeps to the 2-D program.
    if (PostProcessShaderCaps().m_GLTextureArray) {
        m_arrayProgram = BuildPostQuadProgram(PostFragmentHeader() + "#define USE_TEXTURE_ARRAY\n" +
                                              BlurFragmentText(kBlurFragmentGaussian));
    }
    return bool(m_program);
}

void GaussianBlur::ReleaseResources()
{
    ReleasePostProgram(m_program);
    ReleasePostProgram(m_arrayProgram);
    PostProcessBlurBase::ReleaseResources();
}

GaussianBlur::Kernel GaussianBlur::ComputeKernel(std::int32_t width, std::int32_t height, float sigma)
{
    // A size of 0 switches its axis off: the offsets along it become 0. Render relies on this to
    // get a horizontal kernel from (width, 0) and a vertical one from (0, height); two non-zero
    // sizes would put the taps on a diagonal. With width 256 and height 0, du is 1/256, so
    // kernel[0] has x offset 6/256 = 0.0234 and kernel[12] has -0.0234.
    const float du = width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    const float dv = height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
    Kernel kernel{};
    float sum = GaussianWeight(0.0f, sigma);
    kernel[6] = {0.0f, 0.0f, sum, 1.0f};
    // The density is symmetric, so one weight serves the taps on both sides of the centre at index
    // 6 and enters the sum twice. The centre was added once, before the loop.
    for (int k = 1; k <= 6; ++k) {
        const float weight = GaussianWeight(static_cast<float>(k), sigma);
        const float step = static_cast<float>(k);
        kernel[6 - k] = {step * du, step * dv, weight, 1.0f};
        kernel[6 + k] = {-step * du, -step * dv, weight, 1.0f};
        sum += 2.0f * weight;
    }
    // The kernel is cut off at six texels, so the raw weights can add up to clearly less than 1:
    // about 0.72 for sigma 6. Dividing by the sum keeps the image from darkening.
    for (auto& tap : kernel)
        tap[2] /= sum;
    return kernel;
}

void GaussianBlur::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                          render::Texture_OGL* source, float sigma, std::int32_t passes, std::int32_t slice)
{
    render::Texture_OGL* destinationColour = BlurColour(destination);
    // The source may be the destination's own colour texture: the first draw reads it into the
    // temporary, and the destination is written only after that.
    if (m_pool == nullptr || m_quad == nullptr || source == nullptr || destinationColour == nullptr || !m_program)
        return;
    // The temporary takes its size from the source, not from the destination. Where the two
    // differ, the vertical draw does the scaling.
    const render::TextureDesc desc = BlurTemporaryDesc(source->GetDesc(), 0);
    const std::uint32_t glTarget = desc.samples >= 2 ? kBlurTexture2DMultisample : kBlurTexture2D;
    kor::shared_ptr<render::RenderTarget_OGL> temporary =
        m_pool->Acquire("GaussianBlurRT", glTarget, &desc, 1, render::TextureDesc{}, 0, false);
    render::Texture_OGL* temporaryColour = BlurColour(temporary.Get());
    if (temporaryColour == nullptr) {
        m_pool->Release(temporary);
        return;
    }
    temporaryColour->SetSamplerState(PostLinearClamp(), false);

    // The array program needs a layer number, an array texture and a successful build. It serves
    // the very first draw alone, because later draws read the temporary or the destination.
    const bool arraySource = slice >= 0 && source->GetTarget() == kBlurTextureArray && m_arrayProgram;
    struct Block {
        Kernel kernel;
        float slice;
        float spare[3];
    };
    // The block is handed over as raw bytes, so its size has to stay equal to the one reported in
    // m_blockSize.
    static_assert(sizeof(Block) == kGaussianBlockSize);
    // The destination doubles as the input of later passes. Two passes make four draws: source to
    // temporary, temporary to destination, destination to temporary, temporary to destination.
    for (std::int32_t i = 0; i < std::max(passes, 1); ++i) {
        for (int direction = 0; direction < 2; ++direction) {
            const bool horizontal = direction == 0;
            render::Texture_OGL* read = horizontal ? (i == 0 ? source : destinationColour) : temporaryColour;
            const bool useArray = horizontal && i == 0 && arraySource;
            Block block{};
            // Offsets are in texture coordinates, so one texel is measured on the texture being
            // read, which may differ in size from the one written.
            block.kernel = horizontal ? ComputeKernel(read->GetDesc().width, 0, sigma)
                                      : ComputeKernel(0, temporaryColour->GetDesc().height, sigma);
            block.slice = useArray ? static_cast<float>(slice) : 0.0f;
            // Every tap lands on a texel centre when the image read has the size of the target
            // written: nearest filtering then gives the same sums, at a fraction of the cost.
            const render::Texture_OGL* written = horizontal ? temporaryColour : destinationColour;
            const bool centred = read->GetDesc().width == written->GetDesc().width &&
                                 read->GetDesc().height == written->GetDesc().height;
            const PostQuadTexture textures[] = {
                {"sSourceTex", read, centred ? &PostNearestClamp() : &PostLinearClamp()}};
            PostQuadDraw draw;
            draw.program = useArray ? m_arrayProgram.Get() : m_program.Get();
            draw.target = horizontal ? temporary.Get() : destination;
            draw.textures = textures;
            draw.blockName = "GaussianBlur";
            // The draw description points at block and textures, and the lambda below captures
            // block by reference. They live for this one iteration, so DrawPostQuad must not keep
            // them after it returns.
            draw.constants = &block;
            draw.constantsSize = sizeof block;
            draw.cache = &m_constants;
            draw.plainConstants = [&block, useArray](render::ShaderProgram_OGL& program) {
                static constexpr render::HashedName kOffsets("uSampleOffsetsWeights");
                static constexpr render::HashedName kSlice("uSourceTexSlice");
                // The nested arrays lie contiguously in memory, so the address of the first float
                // covers all 13 four-float taps.
                program.SetUniformVec4Array(program.GetUniformLocation(kOffsets), kTaps, block.kernel[0].data());
                if (useArray)
                    program.SetUniformFloat(program.GetUniformLocation(kSlice), block.slice);
            };
            DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
        }
    }
    m_pool->Release(temporary);
}

// ---- Kawase ---------------------------------------------------------------------------------------

KawaseBlur::~KawaseBlur() { ReleaseResources(); }

bool KawaseBlur::CreateResources()
{
    ReleaseResources();
    m_blockSize = kKawaseBlockSize;
    m_layout = MakePostProcessVertexLayout();
    m_program = BuildPostQuadProgram(LoadShaderFragmentStage(kBlurFragmentKawase));
    return bool(m_program);
}

void KawaseBlur::ReleaseResources()
{
    ReleasePostProgram(m_program);
    PostProcessBlurBase::ReleaseResources();
}

const KawaseBlur::Iterations& KawaseBlur::IterationsOf(std::int32_t quality)
{
    // Rows are indexed by quality. The first number is the pass count and limits how many values
    // are read; the remaining places of the ten are zero-filled. Quality 3, for instance, runs
    // five passes with 0, 1, 2, 2, 3.
    static const Iterations kTable[] = {
        {2, {0, 0}},
        {3, {0, 1, 1}},
        {4, {0, 1, 1, 2}},
        {5, {0, 1, 2, 2, 3}},
        {7, {0, 1, 2, 3, 4, 4, 5}},
        {10, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}},
    };
    return quality >= 1 && quality <= 5 ? kTable[quality] : kTable[0];
}

KawaseBlur::PingPong KawaseBlur::SelectPingPong(render::Texture_OGL* source, render::RenderTarget_OGL* destination,
                                                render::RenderTarget_OGL* temporary, std::int32_t pass,
                                                std::int32_t passes)
{
    // Working back from the end, the last pass has index n - 1, whose parity differs from that of
    // n, so unequal parity means the destination. With n = 2, pass 0 writes the temporary and pass
    // 1 the destination. With n = 3 the order is destination, temporary, destination.
    const bool oddPass = (pass & 1) != 0;
    const bool oddCount = (passes & 1) != 0;
    // The target written by pass i is the one pass i + 1 reads; the last pass writes the destination.
    render::RenderTarget_OGL* write = oddCount == oddPass ? temporary : destination;
    render::RenderTarget_OGL* previous = oddCount == oddPass ? destination : temporary;
    return {pass == 0 ? source : BlurColour(previous), write};
}

bool KawaseBlur::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                        render::Texture_OGL* source, std::int32_t quality)
{
    // Binding point 0 makes the Kawase block the first and only block of the draw.
    return RenderWithProgram(context, destination, source, quality, m_program.Get(), 0);
}

bool KawaseBlur::RenderWithProgram(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                   render::Texture_OGL* source, std::int32_t quality,
                                   render::ShaderProgram_OGL* program, std::uint32_t bindingPoint,
                                   std::span<const ExtraTexture> extra, kor::ContentHashCache* extraBlockCache,
                                   const char* extraBlockName, const void* extraBlock, std::uint32_t extraBlockSize)
{
    render::Texture_OGL* destinationColour = BlurColour(destination);
    // With an odd pass count, as in quality 1 with its three passes, pass 0 already writes the
    // destination while sampling the source. The source must then be a different texture from the
    // destination's colour.
    if (m_pool == nullptr || m_quad == nullptr || source == nullptr || destinationColour == nullptr ||
        program == nullptr)
        return false;
    if (source->GetTarget() == kBlurTextureArray) {
        // Sampling a layered texture through the 2-D program reads nothing sensible.
        if (!m_arrayRejectLogged) {
            core::Logger::Get().Write("Kawase blur: texture-array sources are not supported", kBlurLogWarning);
            m_arrayRejectLogged = true;
        }
        return false;
    }
    // A caller's program can be drawn here without CreateResources having run, so the layout is
    // made on demand.
    if (!m_layout)
        m_layout = MakePostProcessVertexLayout();
    const Iterations& iterations = IterationsOf(quality);
    // The temporary copies the destination's size, so the two ping-pong targets match and a source
    // of another size is scaled once, in pass 0.
    const render::TextureDesc desc = BlurTemporaryDesc(destinationColour->GetDesc(), 0);
    kor::shared_ptr<render::RenderTarget_OGL> temporary =
        m_pool->Acquire("KawaseBlurRT", source->GetTarget(), &desc, 1, render::TextureDesc{}, 0, false);
    if (BlurColour(temporary.Get()) == nullptr) {
        m_pool->Release(temporary);
        return false;
    }
    BlurColour(temporary.Get())->SetSamplerState(PostLinearClamp(), false);

    const float width = static_cast<float>(source->GetDesc().width);
    const float height = static_cast<float>(source->GetDesc().height);
    // Slot 0 changes with the pass, while the caller's textures follow from slot 1 in their given
    // order. The vector is sized once, before a draw refers to it.
    std::vector<PostQuadTexture> textures(1 + extra.size());
    for (std::int32_t i = 0; i < iterations.passes; ++i) {
        const PingPong pair = SelectPingPong(source, destination, temporary.Get(), i, iterations.passes);
        // The third float is what tells one pass from the next: for quality 2 it runs 0, 1, 1, 2.
        // The fourth fills the row up to 16 bytes.
        const float block[4] = {1.0f / width, 1.0f / height,
                                static_cast<float>(iterations.values[static_cast<std::size_t>(i)]), 0.0f};
        textures[0] = {"sSourceTex", pair.read, &PostLinearClamp()};
        for (std::size_t e = 0; e < extra.size(); ++e)
            textures[e + 1] = {extra[e].samplerName, extra[e].texture, extra[e].sampler};
        PostQuadDraw draw;
        draw.program = program;
        draw.target = pair.write;
        draw.textures = textures;
        // The Kawase block goes to the caller's binding point; a caller's own block goes to 0.
        const bool ownBlockFirst = bindingPoint == 0;
        // With bindingPoint 0 the Kawase block is first and extraBlock is not looked at. With
        // bindingPoint 3, say, the caller's block becomes the first one and the Kawase block goes
        // along as the second, bound at 3.
        draw.blockName = ownBlockFirst ? "KawaseBlur" : extraBlockName;
        draw.constants = ownBlockFirst ? static_cast<const void*>(block) : extraBlock;
        draw.constantsSize = ownBlockFirst ? sizeof block : extraBlockSize;
        draw.cache = ownBlockFirst ? &m_constants : extraBlockCache;
        if (!ownBlockFirst) {
            draw.secondBlockName = "KawaseBlur";
            draw.secondConstants = block;
            draw.secondConstantsSize = sizeof block;
            draw.secondCache = &m_constants;
            draw.secondBinding = bindingPoint;
        }
        draw.plainConstants = [&block](render::ShaderProgram_OGL& gl) {
            static constexpr render::HashedName kPixel("uSamplePixelSizeAndIteration");
            static constexpr render::HashedName kSlice("uSourceTexSlice");
            gl.SetUniformVec3ByName(kPixel, block);
            gl.SetUniformFloat(gl.GetUniformLocation(kSlice), 0.0f);
        };
        DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, draw);
    }
    m_pool->Release(temporary);
    return true;
}

// ---- dual filtering ---------------------------------------------------------------------------

DualFilteringBlur::~DualFilteringBlur() { ReleaseResources(); }

bool DualFilteringBlur::CreateResources()
{
    ReleaseResources();
    m_blockSize = kDualFilteringBlockSize;
    m_layout = MakePostProcessVertexLayout();
    const std::string text = BlurFragmentText(kBlurFragmentDualFiltering);
    // One fragment text is compiled twice, and the define selects the downsampling variant. Unlike
    // the Gaussian's array program, both are needed, so the result is true only if both exist.
    m_downsample = BuildPostQuadProgram(PostFragmentHeader() + "#define DOWNSAMPLE_PASS\n" + text);
    m_upsample = BuildPostQuadProgram(PostFragmentHeader() + text);
    return m_downsample && m_upsample;
}

void DualFilteringBlur::ReleaseResources()
{
    ReleasePostProgram(m_downsample);
    ReleasePostProgram(m_upsample);
    PostProcessBlurBase::ReleaseResources();
}

std::int32_t DualFilteringBlur::LevelCount(std::int32_t width, std::int32_t height, std::int32_t passes)
{
    // 1920 x 1080 with passes 2 wants three levels and gets 960 x 540, 480 x 270 and 240 x 135. An
    // 8 x 4 image with passes 4 wants five but stops at two, 4 x 2 and 2 x 1, because 4 >> 3 is 0.
    const std::int32_t wanted = std::clamp(passes, 0, kMaxLevels - 1) + 1;
    std::int32_t levels = 0;
    // A level below 1 x 1 cannot be drawn into: the chain stops at the last level that can.
    while (levels < wanted && (width >> (levels + 1)) >= 1 && (height >> (levels + 1)) >= 1)
        ++levels;
    return levels;
}

void DualFilteringBlur::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                               render::Texture_OGL* source, std::int32_t passes)
{
    render::Texture_OGL* destinationColour = BlurColour(destination);
    if (m_pool == nullptr || m_quad == nullptr || source == nullptr || destinationColour == nullptr ||
        !m_downsample || !m_upsample)
        return;
    const render::TextureDesc& destinationDesc = destinationColour->GetDesc();
    const std::int32_t levels = LevelCount(destinationDesc.width, destinationDesc.height, passes);
    // A destination one texel wide or high has no level to draw into, and is left as it was.
    if (levels == 0)
        return;
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, kMaxLevels> chain;
    // Runs over the whole array, so slots that were never filled are passed to Release as empty
    // handles.
    const auto releaseAll = [this, &chain] {
        for (kor::shared_ptr<render::RenderTarget_OGL>& level : chain)
            m_pool->Release(level);
    };
    // The whole chain is leased before the first draw, so a failed lease cannot leave a
    // half-finished image. Level i is the destination's size shifted by i + 1, which means a
    // source of another size is rescaled by the first downsample.
    for (std::int32_t i = 0; i < levels; ++i) {
        const render::TextureDesc desc = BlurTemporaryDesc(destinationDesc, i + 1);
        chain[i] = m_pool->Acquire("DualFilteringBlurFilterRT", source->GetTarget(), &desc, 1,
                                   render::TextureDesc{}, 0, false);
        if (BlurColour(chain[i].Get()) == nullptr) {
            releaseAll();
            return;
        }
        BlurColour(chain[i].Get())->SetSamplerState(PostLinearClamp(), false);
    }
    const auto draw = [&](render::ShaderProgram_OGL* program, render::Texture_OGL* read,
                          render::RenderTarget_OGL* write) {
        const float width = static_cast<float>(read->GetDesc().width);
        const float height = static_cast<float>(read->GetDesc().height);
        // One texel and half a texel of the texture being read, recomputed per draw because the
        // size changes from level to level.
        const float block[4] = {1.0f / width, 1.0f / height, 0.5f / width, 0.5f / height};
        const PostQuadTexture textures[] = {{"sSourceTex", read, &PostLinearClamp()}};
        PostQuadDraw quadDraw;
        quadDraw.program = program;
        quadDraw.target = write;
        quadDraw.textures = textures;
        quadDraw.blockName = "DualFilteringBlur";
        quadDraw.constants = block;
        quadDraw.constantsSize = sizeof block;
        quadDraw.cache = &m_constants;
        quadDraw.plainConstants = [&block](render::ShaderProgram_OGL& gl) {
            static constexpr render::HashedName kSizes("uSamplePixelAndHalfPixelSizes");
            gl.SetUniform4fByName(kSizes, block[0], block[1], block[2], block[3]);
        };
        DrawPostQuad(context, *m_quad, m_vertexInput, m_layout, quadDraw);
    };
    // Down the chain: the source goes into chain[0], chain[0] into chain[1], and so on to the
    // smallest level.
    for (std::int32_t j = 0; j < levels; ++j)
        draw(m_downsample.Get(), j == 0 ? source : BlurColour(chain[j - 1].Get()), chain[j].Get());
    // Back up, each level overwriting the next larger one, whose downsampled content has been
    // consumed by then. With three levels: chain[2] into chain[1], chain[1] into chain[0],
    // chain[0] into the destination. With one level, k = 0 is already the last step and writes the
    // destination.
    for (std::int32_t k = 0; k < levels; ++k) {
        render::RenderTarget_OGL* write = k == levels - 1 ? destination : chain[levels - 2 - k].Get();
        draw(m_upsample.Get(), BlurColour(chain[levels - 1 - k].Get()), write);
    }
    releaseAll();
}

}  // namespace kor::graphics
