// Sections: attachment lists; construction and Initialise; the framebuffer; attachment changes;
// release and keep-alive; queries.
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include "hal/render/GpuObjectId.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/OGL/GLErrors_OGL.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "heap/Assert.h"

#include <GL/glew.h>

#include <memory>

namespace kor::render {
namespace {

// Runs body on the owning thread of the main context: at once there, else recorded.
template <class F>
void SubmitToMain(F body)
{
    // Without a main context the body is dropped unrun, so code that must free something checks
    // for a context first.
    if (RenderContext* context = MainContext())
        context->Submit(RenderCommand::FromCallable(std::move(body)));
}

// The order matters: the context has to accept the pointer before GetGLName is called on it, as
// attachments set by callers are not owned here.
bool IsUsableTexture(RenderContext& context, Texture_OGL* texture)
{
    return texture && context.IsResourceUsable(texture) && texture->GetGLName() != 0;
}

// Works on the framebuffer bound at the moment, so callers bind the target first. Attaching
// texture name 0 is GL's way of emptying an attachment point.
void Detach(Texture_OGL& texture, std::uint32_t index)
{
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + index;
    switch (texture.GetTarget()) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_2D_MULTISAMPLE:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture.GetTarget(), 0, 0);
        break;
    case GL_TEXTURE_CUBE_MAP:
        // A cube map is attached by face, so a face target stands in for the cube target; with
        // name 0 it does not matter which face.
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 0);
        break;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        // One call serves the layered targets too, because GL ignores the texture target when the
        // name is 0.
        glFramebufferTexture3D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_3D, 0, 0, 0);
        break;
    default:
        break;
    }
}

void DetachDepthAndStencil()
{
    // A depth-stencil texture fills both points, so both are emptied; for a depth-only texture the
    // second call changes nothing.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
}

}  // namespace

// ---- attachment lists --------------------------------------------------------------------------

bool AttachmentList::push_back(Texture_OGL* texture)
{
    if (count == kCapacity)
        return false;
    items[count++] = texture;
    return true;
}

// Order counts, because the index is the attachment number. Slots past count are not compared, as
// clear() resets only the count and leaves old pointers behind.
bool AttachmentList::operator==(const AttachmentList& other) const
{
    if (count != other.count)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i] != other.items[i])
            return false;
    }
    return true;
}

// ---- construction and Initialise ---------------------------------------------------------------

RenderTarget_OGL::RenderTarget_OGL() : m_id(NextGpuObjectId())
{
    if (RenderDevice::IsDeferredCaller()) {
        if (RenderContext* context = MainContext())
            context->TrackObject(this);
    }
}

RenderTarget_OGL::~RenderTarget_OGL()
{
    // Whoever drops the last handle: the framebuffer and owned textures must not leak.
    if (m_framebuffer.load() != 0 || !m_ownedColourTextures.empty() || m_ownedDepthStencilTexture) {
        // On the render thread, or with no context to queue to, the objects are deleted at once; a
        // submitted command would be dropped when there is no context.
        if (RenderDevice::IsRenderThread() || !MainContext()) {
            ReleaseOnRenderThread(MainContext());
        } else {
            // The object is going: the command carries what it has to delete.
            const std::uint32_t framebuffer = m_framebuffer.exchange(0);
            AttachmentList owned = m_ownedColourTextures;
            Texture_OGL* depth = m_ownedDepthStencilTexture;
            m_ownedColourTextures.clear();
            m_ownedDepthStencilTexture = nullptr;
            SubmitToMain([framebuffer, owned, depth](RenderContext& context) {
                if (framebuffer != 0 && glIsFramebuffer(framebuffer)) {
                    // Deleting a bound framebuffer makes GL fall back to 0 without the cache
                    // knowing. Unbinding through the cache first keeps it from holding a dead name
                    // that GL may hand out again.
                    if (context.GetState().GetCache().framebuffer == framebuffer)
                        context.GetState().BindFramebuffer(0);
                    glDeleteFramebuffers(1, &framebuffer);
                }
                // The textures go after the framebuffer they were attached to; deleting a null
                // depth texture does nothing.
                delete depth;
                for (Texture_OGL* texture : owned)
                    delete texture;
            });
        }
    }
}

bool RenderTarget_OGL::Initialise(const std::string& name, std::uint32_t glTarget, const TextureDesc* colourDescs,
                                  std::size_t colourCount, TextureDesc& depthDesc, std::int32_t flags)
{
    m_flags.store(flags);
    m_name = name;
    const bool quiet = (flags & RenderTargetFlag_Synchronous) != 0;
    // Reports a failure fatally unless the target is synchronous, then frees what has been made so
    // far, so a quiet failure leaves no half-built target.
    const auto fail = [&](const char* what) {
        if (!quiet)
            KOR_FATAL("%s %s", what, m_name.c_str());
        ReleaseGLObjects();
        return false;
    };

    // Every attachment list holds four: a fifth colour attachment cannot be represented.
    if (colourCount > kMaxColourAttachments)
        return fail("RT Colour");
    for (std::size_t i = 0; i < colourCount; ++i) {
        // The colour descriptions are const, so the attachment byte is set on a copy. The depth
        // description is changed in place, and the caller sees that.
        TextureDesc desc = colourDescs[i];
        desc.renderTargetAttachment = 1;
        auto* texture = new Texture_OGL(glTarget);
        const bool created = texture->Create(desc, nullptr, 0);
        // Both lists get the texture before the result of Create is looked at, so that the release
        // in fail also finds the one that failed.
        m_colourTextures.push_back(texture);
        m_ownedColourTextures.push_back(texture);
        if (!created)
            return fail("RT Colour");
    }
    if (IsDepthFormat(depthDesc.format)) {
        depthDesc.renderTargetAttachment = 1;
        delete m_ownedDepthStencilTexture;
        m_ownedDepthStencilTexture = new Texture_OGL(GL_TEXTURE_2D);
        if (!m_ownedDepthStencilTexture->Create(depthDesc, nullptr, 0))
            return fail("RT Depth");
    }
    // Stays null when the depth description has no depth format.
    m_depthStencilTexture = m_ownedDepthStencilTexture;
    // The render side is written directly here, not by a command. The framebuffer step below reads
    // these lists, so they must be filled before it runs, and no other thread may be using the
    // target yet.
    m_colourTexturesRT = m_colourTextures;
    m_depthStencilTextureRT = m_depthStencilTexture;

    RenderContext* context = MainContext();
    // With no context there is no framebuffer: a synchronous target reports that as failure,
    // others still return true.
    if (!context)
        return quiet ? false : true;
    if (quiet) {
        bool complete = false;
        // The command writes to a local through a reference, which works only because this call
        // waits for it to finish.
        context->WaitIdle([this, &complete](RenderContext& c) { complete = CreateFramebuffer(c); });
        return complete;
    }
    // The command below captures a bare this, so the target has to be kept alive until the frame
    // has run.
    RetainForFrame();
    SubmitToMain([this](RenderContext& c) { CreateFramebuffer(c); });
    return true;
}

// ---- the framebuffer ---------------------------------------------------------------------------

bool RenderTarget_OGL::CreateFramebuffer(RenderContext& context)
{
    const RenderDevice* device = RenderDevice::Get();
    // A limit of 0 means it is not known, and the count is then not checked. With a limit of 2,
    // three colour textures fail before a framebuffer is generated.
    const std::int32_t maxColour = device ? device->deviceCaps.m_maxColourAttachments : 0;
    if (maxColour > 0 && m_colourTexturesRT.size() > static_cast<std::size_t>(maxColour))
        return false;
    const bool quiet = (m_flags.load() & RenderTargetFlag_Synchronous) != 0;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    m_framebuffer.store(framebuffer);
    const bool hasAttachments = !m_colourTexturesRT.empty() || m_depthStencilTextureRT;
    bool directBind = false;
    if (hasAttachments) {
        // A synchronous target binds through GL directly and leaves the state cache as it was; the
        // earlier binding is put back further down.
        if (quiet) {
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            directBind = true;
        } else {
            RetainForFrame();
            context.GetState().BindFramebuffer(framebuffer);
        }
    }
    // Stays true for a target without attachments, where no status check is made.
    bool complete = true;
    for (std::size_t i = 0; i < m_colourTexturesRT.size(); ++i) {
        m_colourTexturesRT[i]->AttachToFramebuffer(static_cast<std::uint32_t>(i), 0, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        // Checked after each attachment; once one check fails, the later ones are skipped and the
        // result stays false.
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // A new framebuffer draws only to colour attachment 0, so two or more attachments need the
    // explicit list.
    if (m_colourTexturesRT.size() >= 2) {
        GLenum buffers[kMaxColourAttachments];
        for (std::size_t i = 0; i < m_colourTexturesRT.size(); ++i)
            buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        glDrawBuffers(static_cast<GLsizei>(m_colourTexturesRT.size()), buffers);
    }
    if (Texture_OGL* depth = m_depthStencilTextureRT) {
        // With depth alone there is no colour buffer to draw to or read from. Older GL versions
        // call a framebuffer incomplete if its draw or read buffer names an empty attachment.
        if (m_colourTexturesRT.empty()) {
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        // For D24S8 the texture has to serve the stencil attachment as well as depth.
        depth->AttachAsDepthStencil(depth->GetDesc().format == TextureFormat_D24S8);
        complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (directBind) {
        // The cache still names the framebuffer bound before the direct bind, so rebinding that
        // name brings GL and the cache back together.
        const std::uint32_t recorded = context.GetState().GetCache().framebuffer;
        if (recorded != framebuffer || framebuffer == 0)
            glBindFramebuffer(GL_FRAMEBUFFER, recorded);
    }
    if (!complete) {
        if (!quiet)
            KOR_FATAL("RT Create %s", m_name.c_str());
        // Frees the framebuffer and the owned textures, so a failed target ends with framebuffer
        // name 0.
        ReleaseOnRenderThread(&context);
    }
    return complete;
}

// ---- attachment changes ------------------------------------------------------------------------

bool RenderTarget_OGL::SetColourTextures(Texture_OGL* const* textures, std::size_t count)
{
    if (count > kMaxColourAttachments)
        return false;
    // The target is retained even when the list turns out to be unchanged.
    RetainForFrame();
    AttachmentList list;
    // Null entries are kept, because a texture's position in the list is its attachment number.
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(textures[i]);
    if (list == m_colourTextures)
        return true;
    m_colourTextures = list;
    // The list is captured by value, so a later call on the recording side cannot change what this
    // command attaches.
    SubmitToMain([this, list](RenderContext& context) {
        m_colourTexturesRT = list;
        for (Texture_OGL* texture : list) {
            // A null entry is accepted and passed over when attaching; an unusable texture ends
            // the command before the framebuffer is bound.
            if (texture && !IsUsableTexture(context, texture))
                return;
        }
        // The window's own framebuffer cannot take texture attachments, so only the list is
        // updated.
        if (m_flags.load() & RenderTargetFlag_BackBuffer)
            return;
        RetainForFrame();
        context.GetState().BindFramebuffer(m_framebuffer.load());
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i])
                list[i]->AttachToFramebuffer(static_cast<std::uint32_t>(i), 0, 0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        }
        glCheckFramebufferStatus(GL_FRAMEBUFFER);
    });
    return true;
}

bool RenderTarget_OGL::SetDepthStencilTexture(Texture_OGL* texture)
{
    RetainForFrame();
    if (texture == m_depthStencilTexture)
        return true;
    // The caller's side changes at once; the render side follows when the command runs, so
    // commands recorded earlier still see the old texture.
    m_depthStencilTexture = texture;
    SubmitToMain([this, texture](RenderContext& context) {
        m_depthStencilTextureRT = texture;
        if (!IsUsableTexture(context, texture) || (m_flags.load() & RenderTargetFlag_BackBuffer))
            return;
        context.GetState().BindFramebuffer(m_framebuffer.load());
        texture->AttachAsDepthStencil(texture->GetDesc().format == TextureFormat_D24S8);
        glCheckFramebufferStatus(GL_FRAMEBUFFER);
    });
    return true;
}

void RenderTarget_OGL::SetCubeFace(std::uint32_t face)
{
    RetainForFrame();
    SubmitToMain([this, face](RenderContext& context) {
        Texture_OGL* first = m_colourTexturesRT.empty() ? nullptr : m_colourTexturesRT[0];
        if (first && first->GetTarget() == GL_TEXTURE_CUBE_MAP && first->GetGLName() != 0) {
            context.GetState().BindFramebuffer(m_framebuffer.load());
            // The face is passed to GL as it comes, so callers give GL's face constant and not an
            // index from 0 to 5.
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, first->GetGLName(), 0);
        }
        // Recorded even when no cube map is attached. GL's face constants start at 0x8515 and fit
        // in 16 bits.
        m_cubeFace = static_cast<std::uint16_t>(face);
    });
}

void RenderTarget_OGL::SetColourLayer(std::int32_t layer)
{
    RetainForFrame();
    SubmitToMain([this, layer](RenderContext& context) {
        Texture_OGL* first = m_colourTexturesRT.empty() ? nullptr : m_colourTexturesRT[0];
        // Cube maps are left out, as their faces are chosen by SetCubeFace.
        if (first && first->GetTarget() != GL_TEXTURE_CUBE_MAP) {
            context.GetState().BindFramebuffer(m_framebuffer.load());
            first->AttachToFramebuffer(0, 0, layer, 0);
        }
    });
}

void RenderTarget_OGL::DetachAll()
{
    RetainForFrame();
    // Only the recording side is emptied here. The owned textures wait for the command, since work
    // recorded earlier may still draw with them.
    m_colourTextures.clear();
    m_depthStencilTexture = nullptr;
    SubmitToMain([this](RenderContext& context) {
        // Detach and DetachDepthAndStencil act on the bound framebuffer, so this bind has to come
        // first.
        context.GetState().BindFramebuffer(m_framebuffer.load());
        for (std::size_t i = 0; i < m_colourTexturesRT.size(); ++i) {
            Texture_OGL* texture = m_colourTexturesRT[i];
            if (texture && context.IsResourceUsable(texture))
                Detach(*texture, static_cast<std::uint32_t>(i));
        }
        m_colourTexturesRT.clear();
        // Owned textures are deleted after the loop above has detached the usable ones. Textures
        // set by callers are not in this list and live on.
        for (Texture_OGL* texture : m_ownedColourTextures)
            delete texture;
        m_ownedColourTextures.clear();
        if (m_depthStencilTextureRT && context.IsResourceUsable(m_depthStencilTextureRT)) {
            DetachDepthAndStencil();
            m_depthStencilTextureRT = nullptr;
            // The owned texture goes even if a caller's depth texture had replaced it as the
            // attachment.
            delete m_ownedDepthStencilTexture;
            m_ownedDepthStencilTexture = nullptr;
        }
    });
}

void RenderTarget_OGL::DetachDepthStencil()
{
    RetainForFrame();
    m_depthStencilTexture = nullptr;
    SubmitToMain([this](RenderContext& context) {
        context.GetState().BindFramebuffer(m_framebuffer.load());
        // As in DetachAll, the texture is detached before the owned one is deleted; the colour
        // attachments stay as they are.
        if (m_depthStencilTextureRT && context.IsResourceUsable(m_depthStencilTextureRT)) {
            DetachDepthAndStencil();
            m_depthStencilTextureRT = nullptr;
            delete m_ownedDepthStencilTexture;
            m_ownedDepthStencilTexture = nullptr;
        }
    });
}

// ---- release and keep-alive --------------------------------------------------------------------

void RenderTarget_OGL::ReleaseGLObjects()
{
    // Runs at once on the render thread, or when there is no context that could take a command.
    if (RenderDevice::IsRenderThread() || !MainContext()) {
        ReleaseOnRenderThread(MainContext());
        return;
    }
    // The command uses this after the caller may have dropped its handle, so the target is
    // retained first; for a pooled one the pool has to keep it alive.
    RetainForFrame();
    m_colourTextures.clear();
    m_depthStencilTexture = nullptr;
    SubmitToMain([this](RenderContext& context) { ReleaseOnRenderThread(&context); });
}

void RenderTarget_OGL::ReleaseOnRenderThread(RenderContext* context)
{
    const std::uint32_t framebuffer = m_framebuffer.load();
    // GLEW's entry points are pointers that stay null until loaded, so the first test lets a
    // release run without a loaded GL.
    if (framebuffer != 0 && glIsFramebuffer && glIsFramebuffer(framebuffer)) {
        // A bound target is unbound through the context, so that the state cache does not keep the
        // deleted name.
        if (context && context->GetState().GetCache().framebuffer == framebuffer)
            context->BindRenderTarget(nullptr);
        const GLuint name = m_framebuffer.exchange(0);
        glDeleteFramebuffers(1, &name);
    }
    m_framebuffer.store(0);
    // Deleting and then clearing the pointers makes a second release harmless: it finds name 0, a
    // null pointer and an empty list. The destructor may well run this again.
    delete m_ownedDepthStencilTexture;
    m_ownedDepthStencilTexture = nullptr;
    m_depthStencilTextureRT = nullptr;
    for (Texture_OGL* texture : m_ownedColourTextures)
        delete texture;
    m_ownedColourTextures.clear();
    m_colourTexturesRT.clear();
    if (RenderDevice::IsRenderThread() || !MainContext()) {
        m_colourTextures.clear();
        m_depthStencilTexture = nullptr;
    }
}

void RenderTarget_OGL::RetainForFrame()
{
    // A pooled target is held by its pool, and on the render thread the recorded commands are
    // already being run, so neither needs a retain.
    if ((m_flags.load() & RenderTargetFlag_Pooled) || RenderDevice::IsRenderThread())
        return;
    // SharedFromThis needs an existing shared handle, so this must not be reached from the
    // constructor or destructor.
    if (RenderContext* context = MainContext())
        context->RetainResource(SharedFromThis(), 0);
}

// ---- queries -----------------------------------------------------------------------------------

const AttachmentList& RenderTarget_OGL::GetColourTextures() const
{
    return RenderDevice::IsRenderThread() ? m_colourTexturesRT : m_colourTextures;
}

Texture_OGL* RenderTarget_OGL::GetDepthStencilTexture() const
{
    return RenderDevice::IsRenderThread() ? m_depthStencilTextureRT : m_depthStencilTexture;
}

bool RenderTarget_OGL::IsUsable(RenderContext& context)
{
    // A null colour entry makes the target unusable, whereas a missing depth attachment below is
    // fine.
    for (Texture_OGL* texture : GetColourTextures()) {
        if (!IsUsableTexture(context, texture))
            return false;
    }
    if (!GetDepthStencilTexture())
        return true;
    return IsUsableTexture(context, m_depthStencilTextureRT);
}

std::uint32_t RenderTarget_OGL::GetClearMask() const
{
    std::uint32_t mask = 0;
    if (!GetColourTextures().empty())
        mask |= GL_COLOR_BUFFER_BIT;
    if (Texture_OGL* depth = GetDepthStencilTexture()) {
        mask |= GL_DEPTH_BUFFER_BIT;
        const std::int32_t format = depth->GetDesc().format;
        // Stencil is named for D24S8, and for a back buffer whose depth texture has no format.
        // Colour with D24S8 gives 0x4000 + 0x100 + 0x400 = 0x4500.
        if (format == TextureFormat_D24S8 ||
            (format == TextureFormat_None && (m_flags.load() & RenderTargetFlag_BackBuffer)))
            mask |= GL_STENCIL_BUFFER_BIT;
    }
    return mask;
}

// ---- capability probe --------------------------------------------------------------------------

bool ProbeRenderTargetFormat(std::int32_t format)
{
    // Errors raised earlier are drained first and the probe's own at the end, so neither is blamed
    // on the other.
    DrainErrors();
    kor::shared_ptr<RenderTarget_OGL> target = kor::MakeShared<RenderTarget_OGL>();
    if (!target)
        return false;
    TextureDesc desc;
    desc.width = 1;
    desc.height = 1;
    desc.format = format;
    desc.mipLevels = 1;
    TextureDesc none;
    const bool depth = IsDepthFormat(format);
    // A depth format is passed as the depth description with no colour attachments. A colour
    // format is passed as the single colour description, with an empty one for depth.
    const bool complete = depth ? target->Initialise("CapsTestRT", GL_TEXTURE_2D, nullptr, 0, desc,
                                                     RenderTargetFlag_Synchronous)
                                : target->Initialise("CapsTestRT", GL_TEXTURE_2D, &desc, 1, none,
                                                     RenderTargetFlag_Synchronous);
    // Frees the objects of a successful probe; after a failure that has already cleaned up, it
    // finds nothing left to delete.
    target->ReleaseGLObjects();
    target = {};
    DrainErrors();
    return complete;
}

}  // namespace kor::render
