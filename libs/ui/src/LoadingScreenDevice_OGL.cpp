/*
 * Draws textured or coloured quads with OpenGL, either into the window's back buffer or into an
 * offscreen target. A frame is one BeginFrame, some DrawQuad calls and one EndFrame; the frame
 * target object supplies the surface and its size and, if it owns the frame, also presents it.
 * Shader programs, quad buffer, vertex layout and textures sit together in one block that is built
 * on first need. A failed build is remembered, so quads are then skipped while frames are still
 * cleared to black and ended as usual.
 */
#include "ui/LoadingScreenDevice_OGL.h"

#include "hal/render/GLEnums.h"
#include "hal/render/GLSurface.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <string>
#include <utility>

namespace kor::ui {
namespace {

constexpr std::uint32_t kColourBufferBit = 0x4000;
// This and the next two index the state arrays of RenderStateLibrary in DrawQuad, so they have to
// follow any reordering of those arrays.
constexpr int kOpaqueBlend = 0;
constexpr int kAlphaBlend = 2;
constexpr int kNoDepth = 6;
constexpr int kNoCulling = 3;

// The quad buffer's clip-space corners are moved into uRect (left, bottom, right, top). Pictures
// sample their texture as it is; flat quads take a colour running from uLeftColour to uRightColour
// across the quad, worked out per vertex (per pixel it would cost the software rasteriser half
// again the frame's time).
constexpr const char* kVertexSource = R"(
in vec3 aPos;
in vec2 aTexCoord;
out vec2 vTexCoord;
out vec4 vColour;
uniform vec4 uRect;
uniform vec4 uLeftColour;
uniform vec4 uRightColour;

void main()
{
   vTexCoord = aTexCoord;
   vec2 t = aPos.xy * 0.5 + 0.5;
   vColour = mix(uLeftColour, uRightColour, t.x);
   gl_Position = vec4(mix(uRect.xy, uRect.zw, t), 0.0, 1.0);
}
)";

constexpr const char* kPictureSource = R"(
uniform sampler2D sTexture;
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = texture(sTexture, vTexCoord);
}
)";

constexpr const char* kColourSource = R"(
in vec2 vTexCoord;
in vec4 vColour;

void main()
{
   gl_FragColor = vColour;
}
)";

// These must match the uniform names in the shader sources above letter for letter, because
// DrawQuad sets the uniforms by name.
const render::HashedName kTextureName("sTexture");
const render::HashedName kRectName("uRect");
const render::HashedName kLeftName("uLeftColour");
const render::HashedName kRightName("uRightColour");

// Shared by pictures and the offscreen colour buffer. CreateTexture's demand for four bytes per
// pixel follows from the RGBA8 format chosen here.
render::TextureDesc RgbaDesc(std::int32_t width, std::int32_t height)
{
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    return desc;
}

}  // namespace

// A false return means no frame was started, and the caller must not call End. Without m_ownsFrame
// the frame is taken to be running already, so BeginFrame is not called on the context.
bool BackBufferLoadingTarget::Begin(render::RenderContext& context, render::RenderTarget_OGL*& target,
                                    std::int32_t& width, std::int32_t& height)
{
    if (context.IsLost() || (m_ownsFrame && !context.BeginFrame(false)))
        return false;
    // A null target stands for the back buffer, which is bound below.
    target = nullptr;
    width = height = 0;
    // A size callback takes precedence over the surface. With neither, the size stays 0 by 0 and
    // the device clears the frame but draws no quads.
    if (m_size) {
        m_size(width, height);
    } else if (const kor::shared_ptr<render::GLSurface>& surface = context.GetGL().GetSurface()) {
        const render::GLDrawableSize size = surface->GetDrawableSize();
        width = size.width;
        height = size.height;
    }
    context.BindBackBuffer();
    return true;
}

void BackBufferLoadingTarget::End(render::RenderContext& context)
{
    // Whoever owns the frame ends and presents it; doing so here as well would present a
    // half-finished frame.
    if (!m_ownsFrame)
        return;
    context.EndFrame();
    context.Present();
    // Nobody else presents while the loading screen owns the frames: pools and constant caches age here.
    if (render::RenderDevice* device = render::RenderDevice::Get())
        device->NotifyFramePresented();
}

OffscreenLoadingTarget::OffscreenLoadingTarget(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height)
{
}

OffscreenLoadingTarget::~OffscreenLoadingTarget() = default;

bool OffscreenLoadingTarget::Begin(render::RenderContext&, render::RenderTarget_OGL*& target, std::int32_t& width,
                                   std::int32_t& height)
{
    // Created at the first Begin and reused afterwards. m_target is assigned only once Initialise
    // has succeeded, so a failure leaves it empty and the next Begin tries again.
    if (!m_target) {
        auto made = kor::MakeShared<render::RenderTarget_OGL>();
        const render::TextureDesc colour = RgbaDesc(m_width, m_height);
        render::TextureDesc noDepth;
        if (!made->Initialise("LoadingScreen", render::kTexture2D, &colour, 1, noDepth,
                              render::RenderTargetFlag_Synchronous))
            return false;
        m_target = made;
    }
    target = m_target.Get();
    width = m_width;
    height = m_height;
    return true;
}

// Holds what depends on the GL context. The usable flag turns true only after the layout and both
// programs are ready.
struct LoadingScreenDevice_OGL::Objects {
    render::QuadGeometry quads;
    render::ShaderProgram_OGL picture{"LoadingScreenPicture"};
    render::ShaderProgram_OGL colour{"LoadingScreenColour"};
    kor::shared_ptr<render::VertexLayout> layout;
    std::unordered_map<std::uint32_t, kor::shared_ptr<render::Texture_OGL>> textures;
    bool usable = false;
};

LoadingScreenDevice_OGL::LoadingScreenDevice_OGL(render::RenderContext& context, LoadingFrameTarget& target)
    : m_context(context), m_target(target)
{
}

// Defaulted here because destroying the unique_ptr needs the full definition of Objects, which
// exists only in this source.
LoadingScreenDevice_OGL::~LoadingScreenDevice_OGL() = default;

// Returns whether drawing is possible. The work is done on the first call; later calls just report
// the stored outcome.
bool LoadingScreenDevice_OGL::EnsureObjects()
{
    if (m_objects)
        return m_objects->usable;
    // Stored before anything can fail: each early return below leaves usable false, and the next
    // call then answers false at once without compiling again.
    m_objects = std::make_unique<Objects>();
    Objects& objects = *m_objects;
    render::PrimitiveShaders* shaders = render::PrimitiveShaders::Get();
    const render::RenderDevice* device = render::RenderDevice::Get();
    if (!shaders || !device)
        return false;
    const render::DeviceCaps& caps = device->deviceCaps;
    objects.layout = shaders->GetLayout(render::PrimShader_UV);
    const std::string header =
        render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, render::kGLVertexShader, 0);
    const std::string fragmentHeader =
        render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, render::kGLFragmentShader, 0);
    if (!objects.layout)
        return false;
    // Both programs share the vertex source and differ in the fragment source. Each stage gets its
    // own header, put in front of the source text.
    for (auto [program, source] : {std::pair{&objects.picture, kPictureSource}, std::pair{&objects.colour, kColourSource}}) {
        if (!program->Build(header + kVertexSource, fragmentHeader + source, *objects.layout, 0))
            return false;
        // The GL name is read only after this wait, and a zero name counts as a failed build.
        program->WaitUntilReady();
        if (program->GetGLName() == 0)
            return false;
    }
    objects.usable = true;
    return true;
}

void LoadingScreenDevice_OGL::SetSwapInterval(std::int32_t interval) { m_context.SetSwapInterval(interval); }

// Returns 0 on failure. DrawQuad reads texture 0 as a flat coloured quad, so callers should check
// the id before using it for a picture.
std::uint32_t LoadingScreenDevice_OGL::CreateTexture(std::int32_t width, std::int32_t height,
                                                     std::span<const std::uint8_t> rgba)
{
    // Width is widened before multiplying, so the product is not computed in 32 bits. A 64 by 32
    // picture needs 64 * 32 * 4 = 8192 bytes; a longer span passes, a shorter one is refused.
    // EnsureObjects comes last so that bad input builds nothing.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4 || !EnsureObjects())
        return 0;
    auto texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    if (!texture->Create(RgbaDesc(width, height), rgba.data(), rgba.size()))
        return 0;
    const std::uint32_t id = m_nextTexture++;
    m_objects->textures.emplace(id, std::move(texture));
    return id;
}

// An unknown id is ignored. A quad that still names a released id is dropped by DrawQuad.
void LoadingScreenDevice_OGL::ReleaseTexture(std::uint32_t texture)
{
    if (m_objects)
        m_objects->textures.erase(texture);
}

std::size_t LoadingScreenDevice_OGL::GetTextureCount() const { return m_objects ? m_objects->textures.size() : 0; }

bool LoadingScreenDevice_OGL::BeginFrame(std::int32_t& width, std::int32_t& height)
{
    // Reset first, so that a failed Begin does not leave the previous frame's target behind.
    m_frameTarget = nullptr;
    if (!m_target.Begin(m_context, m_frameTarget, width, height))
        return false;
    // Set only after the target has begun, because EndFrame uses it to decide whether the target's
    // End is due.
    m_inFrame = true;
    const render::ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    m_context.Clear(m_frameTarget, &black, 1, 1.0f, 0, kColourBufferBit);
    // The result is ignored on purpose: if the objects can't be built, the frame still shows the
    // black just cleared. A frame without area doesn't trigger the build.
    if (width > 0 && height > 0)
        EnsureObjects();
    m_width = width;
    m_height = height;
    return true;
}

void LoadingScreenDevice_OGL::DrawQuad(const LoadingQuad& quad)
{
    if (!m_inFrame || !m_objects || !m_objects->usable || m_width <= 0 || m_height <= 0)
        return;
    Objects& objects = *m_objects;
    render::Texture_OGL* texture = nullptr;
    if (quad.texture != 0) {
        const auto found = objects.textures.find(quad.texture);
        // A missing picture draws nothing rather than falling back to the flat colour program.
        if (found == objects.textures.end())
            return;
        texture = found->second.Get();
    }
    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    // Without the library the pipeline keeps the defaults of DrawState.
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        pipeline->m_blend = &library->m_blendStates[quad.blend ? kAlphaBlend : kOpaqueBlend];
        pipeline->m_depthStencil = &library->m_depthStencilStates[kNoDepth];
        pipeline->m_raster = &library->m_rasterStates[kNoCulling];
    }
    if (quad.scissored) {
        state.GetOutputState()->m_scissorRects.push_back(
            render::ScissorRect{quad.scissor[0], quad.scissor[1], quad.scissor[2], quad.scissor[3]});
    }
    render::ShaderProgram_OGL& program = texture ? objects.picture : objects.colour;
    // The order is the one the vertex shader expects: xy is the corner at t = 0, zw the corner at
    // t = 1. With left -0.5 and right 0.5, the buffer's x of -1 becomes -0.5 and 1 becomes 0.5, so
    // quads are given in clip space, not pixels.
    program.SetUniform4fByName(kRectName, quad.left, quad.bottom, quad.right, quad.top);
    program.SetUniform4fByName(kLeftName, quad.leftColour[0], quad.leftColour[1], quad.leftColour[2],
                               quad.leftColour[3]);
    program.SetUniform4fByName(kRightName, quad.rightColour[0], quad.rightColour[1], quad.rightColour[2],
                               quad.rightColour[3]);
    // Covers the full frame for every quad, so the clip-space rectangle relates to the whole
    // picture and not to the scissor.
    const render::Viewport viewport{0, 0, m_width, m_height, 0.0f, 1.0f};
    objects.quads.DrawWithProgram(m_context, state, m_frameTarget, texture, kTextureName, program, objects.layout,
                                  &viewport);
}

void LoadingScreenDevice_OGL::EndFrame()
{
    if (!m_inFrame)
        return;
    // Cleared before End, so a second EndFrame without a new BeginFrame does nothing.
    m_inFrame = false;
    m_target.End(m_context);
}

}  // namespace kor::ui
