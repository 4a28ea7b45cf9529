// The render context's target commands (bind, copy to texture, blit, read back), the output
// state's target, and the state cache's binding of it.
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/CopyShaders.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/textures/OGL/TextureUnitScope_OGL.h"

#include <GL/glew.h>

#include <mutex>

namespace kor::render {
namespace {

// Framebuffer 0 is GL's default framebuffer, so a null target comes out as the back buffer in
// every bind below.
std::uint32_t FramebufferOf(const RenderTarget_OGL* target) { return target ? target->GetFramebuffer() : 0; }

// A target a command may use now: the back buffer, or a target with a framebuffer that is usable.
bool IsTargetReady(RenderContext& context, RenderTarget_OGL* target)
{
    // Null is accepted without asking the context, since there is no object that could be
    // unusable.
    if (!target)
        return true;
    // A target whose framebuffer does not exist yet also reports 0. Binding that would send its
    // clears and copies to the back buffer, so only a target flagged as the back buffer may pass
    // with 0.
    if (target->GetFramebuffer() == 0 && !(target->GetFlags() & RenderTargetFlag_BackBuffer))
        return false;
    return target->IsUsable(context);
}

// Commands capture the target as a raw pointer. When a command is queued instead of run at once,
// the caller could drop the target first, so the commands below call this before they submit.
void Retain(RenderTarget_OGL* target)
{
    if (target)
        target->RetainForFrame();
}

}  // namespace

// ---- output state ------------------------------------------------------------------------------

void OutputState::SetRenderTarget(RenderTarget_OGL* target)
{
    m_renderTarget = target;
    // Viewports that were set earlier win. Otherwise each scissor rectangle becomes a viewport of
    // the same area with depth 0 to 1, so {10, 20, 300, 200} gives {10, 20, 300, 200, 0, 1}. This
    // happens for a null target too.
    if (m_viewports.empty()) {
        for (const ScissorRect& rect : m_scissorRects)
            m_viewports.push_back(Viewport{rect.x, rect.y, rect.width, rect.height, 0.0f, 1.0f});
    }
    if (!target)
        return;
    const AttachmentList& colours = target->GetColourTextures();
    Texture_OGL* depth = target->GetDepthStencilTexture();
    if (m_viewports.empty()) {
        target->RetainForFrame();
        // With neither viewports nor scissors, each colour attachment present adds a full-size
        // viewport. Empty slots are skipped, so with slot 0 empty the first viewport belongs to
        // slot 1.
        for (Texture_OGL* texture : colours) {
            if (texture)
                m_viewports.push_back(Viewport{0, 0, texture->GetDesc().width, texture->GetDesc().height, 0.0f, 1.0f});
        }
    }
    // Reached with an empty list only when no colour texture supplied a size, as for a depth-only
    // target.
    if (m_viewports.empty() && depth)
        m_viewports.push_back(Viewport{0, 0, depth->GetDesc().width, depth->GetDesc().height, 0.0f, 1.0f});
    // Contents that must survive the bind rule out invalidation altogether, whatever the single
    // textures allow.
    if (target->GetFlags() & RenderTargetFlag_KeepContents) {
        m_invalidateOnBind = 0;
        return;
    }
    // 0x4500 is GL's colour (0x4000), stencil (0x400) and depth (0x100) bits together. The mask
    // starts with everything and loses bits for textures that forbid it: a protected colour
    // texture leaves 0x500, a protected depth texture leaves 0x4000, and both leave 0.
    m_invalidateOnBind = 0x4500;
    // There is one bit for all colour attachments, so a single protected texture keeps the
    // contents of every one of them.
    for (Texture_OGL* texture : colours) {
        if (texture && !texture->GetDesc().invalidateAllowed)
            m_invalidateOnBind &= ~kColourBit;
    }
    if (depth && !depth->GetDesc().invalidateAllowed)
        m_invalidateOnBind &= kColourBit;
}

void GLStateApplier::BindOutputTarget(const OutputState* output, bool invalidate)
{
    const RenderTarget_OGL* target = output ? output->m_renderTarget : nullptr;
    // The plain bind ignores the output's masks, so nothing is invalidated on its behalf.
    if (!invalidate || !output) {
        BindFramebuffer(FramebufferOf(target));
    } else {
        // Without a scissor the clears cover everything: what was there need not be kept.
        const std::uint32_t afterBind =
            output->m_invalidateOnBind | (output->m_scissorRects.empty() ? output->m_clearFlags : 0u);
        BindTarget(FramebufferOf(target), afterBind, output->m_invalidateOnUnbind);
    }
    // ClearTargetColours and TargetClearMask decide by this pointer and not by the bound
    // framebuffer, so it has to follow each bind made here.
    m_clearTarget = target;
}

// Returns true when no colour clear is left to do: either each attachment got its own clear, or
// the target has no colour at all. False means nothing was issued here, as for one colour given to
// four attachments.
bool GLStateApplier::ClearTargetColours(std::uint32_t count, const ClearColourValue* colours)
{
    if (!m_clearTarget)
        return false;
    const AttachmentList& attachments = m_clearTarget->GetColourTextures();
    // An empty list means depth only, except for the back buffer, which has colour without listing
    // a texture.
    if (attachments.empty())
        return !(m_clearTarget->GetFlags() & RenderTargetFlag_BackBuffer);
    if (count < 2 || attachments.size() < 2)
        return false;
    // Bounded by both counts: three colours for two attachments clear buffers 0 and 1, and two
    // colours for four attachments leave buffers 2 and 3 as they were.
    for (std::uint32_t i = 0; i < count && i < attachments.size(); ++i)
        m_driver->ClearColourBuffer(static_cast<std::int32_t>(i), colours[i].rgba);
    return true;
}

// Sets the framebuffer and the clear target together. If only one changed, the next clear would
// pick its attachments and mask from a different target than the one it writes to.
void GLStateApplier::BindClearTarget(const RenderTarget_OGL* target)
{
    BindFramebuffer(FramebufferOf(target));
    m_clearTarget = target;
}

std::uint32_t GLStateApplier::TargetClearMask() const
{
    // Without a target object there is nothing to restrict the clear, so all bits pass.
    if (!m_clearTarget)
        return ~0u;
    return m_clearTarget->GetClearMask() | kColourBit;
}

// ---- render context ----------------------------------------------------------------------------

bool RenderContext::AreTargetsAndTexturesUsable(const PipelineState* pipeline, const OutputState* output)
{
    if (output && output->m_renderTarget && !IsTargetReady(*this, output->m_renderTarget))
        return false;
    if (!pipeline)
        return true;
    // Sampled textures are checked in group 1 only and also need a GL name, since name 0 is no
    // texture object. Images are checked in all groups, for usability alone. Unset bindings do not
    // count against the draw.
    for (const TextureBinding& binding : pipeline->m_bindingGroups[1].textures) {
        if (binding.texture && (!IsResourceUsable(binding.texture) || binding.texture->GetGLName() == 0))
            return false;
    }
    for (const BindingGroup& group : pipeline->m_bindingGroups) {
        for (const ImageBinding& binding : group.images) {
            if (binding.texture && !IsResourceUsable(binding.texture))
                return false;
        }
    }
    return true;
}

// The compute counterpart of the check above, with the same rules for textures and images. A null
// state passes because it binds nothing.
bool RenderContext::AreComputeTexturesUsable(const ComputeState* state)
{
    if (!state)
        return true;
    for (const TextureBinding& binding : state->m_textures) {
        if (binding.texture && (!IsResourceUsable(binding.texture) || binding.texture->GetGLName() == 0))
            return false;
    }
    for (const ImageBinding& binding : state->m_images) {
        if (binding.texture && !IsResourceUsable(binding.texture))
            return false;
    }
    return true;
}

void RenderContext::Clear(RenderTarget_OGL* target, const ClearColourValue* colours, std::uint32_t count,
                          float depth, std::int32_t stencil, std::uint32_t mask)
{
    if (!RunsNow())
        Retain(target);
    // The colours are copied into the command by value, since the caller's array may be gone by
    // the time it runs. There is room for four, so a count of 6 is cut to 4.
    struct Colours {
        ClearColourValue values[4];
        std::uint32_t count = 0;
    } list;
    list.count = count < 4 ? count : 4;
    for (std::uint32_t i = 0; i < list.count; ++i)
        list.values[i] = colours[i];
    Submit(RenderCommand::FromCallable([=](RenderContext& context) {
        // Readiness is tested when the command runs and not when it is submitted, because the
        // target or context can change in between.
        if (context.IsLost() || mask == 0 || !IsTargetReady(context, target))
            return;
        context.m_state.BindClearTarget(target);
        if ((mask & kColourBit) && list.count != 0)
            context.m_state.ClearColour(list.count, list.values);
        // 0x100 is GL's depth bit and 0x400 its stencil bit; either one is enough to get here.
        if (mask & (0x100u | 0x400u))
            context.m_state.ClearDepthStencil(depth, stencil, mask);
    }));
}

void RenderContext::BindRenderTarget(RenderTarget_OGL* target)
{
    if (!RunsNow())
        Retain(target);
    Submit(RenderCommand::FromCallable([target](RenderContext& context) {
        if (context.IsLost() || (target && !target->IsUsable(context)))
            return;
        // Both masks are 0, so this bind invalidates nothing, neither now nor when the target is
        // unbound.
        context.m_state.BindTarget(FramebufferOf(target), 0, 0);
    }));
}

void RenderContext::CopyToTexture(RenderTarget_OGL* target, Texture_OGL* texture, std::int32_t readAttachment,
                                  std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t sourceX,
                                  std::int32_t sourceY, std::int32_t width, std::int32_t height,
                                  std::int32_t textureTarget)
{
    if (!RunsNow())
        Retain(target);
    Submit(RenderCommand::FromCallable([=](RenderContext& context) {
        if (context.IsLost())
            return;
        // An unusable destination is recorded in m_drawSkipped, whereas a target that is not ready
        // only drops the copy.
        if (!texture || !context.IsResourceUsable(texture) || texture->GetGLName() == 0) {
            context.m_drawSkipped = true;
            return;
        }
        if (!IsTargetReady(context, target))
            return;
        context.m_state.BindTarget(FramebufferOf(target), 0, 0);
        const RenderDevice* device = RenderDevice::Get();
        // These drivers corrupt textures that shared contexts touch at once.
        std::unique_lock<std::mutex> lock(texture->GetGLMutex(), std::defer_lock);
        // The lock is taken only for these two vendors and is held until the command returns, so
        // it covers whichever copy path is used.
        if (device && (device->m_vendor == GpuVendor::Intel || device->m_vendor == GpuVendor::Qualcomm))
            lock.lock();
        const AttachmentList* colours = target ? &target->GetColourTextures() : nullptr;
        Texture_OGL* source = colours && !colours->empty() ? (*colours)[0] : nullptr;
        // A negative textureTarget means the texture's own target. A cube map needs an explicit
        // one, since it is bound as a whole but glCopyTexSubImage2D writes to a single face.
        const std::uint32_t destinationTarget =
            textureTarget < 0 ? texture->GetTarget() : static_cast<std::uint32_t>(textureTarget);
        // The direct image copy needs a source texture, so the back buffer cannot take this path.
        // Source and destination must also share a GL target and be different textures.
        if (device && device->deviceCaps.m_useCopyImageSingleSample && source &&
            source->GetTarget() == texture->GetTarget() && source->GetGLName() != texture->GetGLName()) {
            glCopyImageSubData(source->GetGLName(), source->GetTarget(), 0, sourceX, sourceY, 0, texture->GetGLName(),
                               texture->GetTarget(), level, x, y, 0, width, height, 1);
            return;
        }
        // Attachment 0 is the usual read buffer, so only a higher index needs the switch.
        const bool readOther = readAttachment > 0 && source;
        if (readOther)
            glReadBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(readAttachment));
        {
            TextureUnitScope scope;
            scope.Bind(texture->GetTarget(), texture->GetGLName());
            glCopyTexSubImage2D(destinationTarget, level, x, y, sourceX, sourceY, width, height);
        }
        // The read buffer is stored in the framebuffer object, so without this later reads from
        // the same target would still come from the other attachment.
        if (readOther)
            glReadBuffer(GL_COLOR_ATTACHMENT0);
    }));
}

void RenderContext::BlitRenderTarget(RenderTarget_OGL* source, RenderTarget_OGL* destination, std::uint32_t mask,
                                     std::int32_t filter, const std::int32_t sourceRect[4],
                                     const std::int32_t destinationRect[4])
{
    if (!RunsNow()) {
        Retain(source);
        Retain(destination);
    }
    // Array parameters are only pointers, and capturing them would leave the queued command
    // reading the caller's memory. The eight numbers are captured instead and put back into arrays
    // inside.
    const std::int32_t s0 = sourceRect[0], s1 = sourceRect[1], s2 = sourceRect[2], s3 = sourceRect[3];
    const std::int32_t d0 = destinationRect[0], d1 = destinationRect[1], d2 = destinationRect[2],
                       d3 = destinationRect[3];
    Submit(RenderCommand::FromCallable([=](RenderContext& context) {
        if (context.IsLost() || !IsTargetReady(context, source) || !IsTargetReady(context, destination))
            return;
        // Bits other than colour and depth are dropped, and a mask made only of those does
        // nothing.
        const std::uint32_t blitMask = mask & (kColourBit | kDepthBit);
        if (blitMask == 0)
            return;
        // Copy programs: between two targets the blit plan decides between an image copy, a
        // framebuffer blit and a draw with the copy programs.
        if (source && destination) {
            const std::int32_t sourceRect[4] = {s0, s1, s2, s3};
            const std::int32_t destinationRect[4] = {d0, d1, d2, d3};
            CopyBetweenTargets(context, source, destination, blitMask, static_cast<std::uint32_t>(filter), sourceRect,
                               destinationRect);
            return;
        }
        // Extents are compared with their sign, so 0 to 100 onto 100 to 0 counts as scaling
        // although the size is equal.
        const bool scales = (s2 - s0) != (d2 - d0) || (s3 - s1) != (d3 - d1);
        // Depth never scales linearly.
        const GLenum glFilter = scales && filter != 0 && !(blitMask & kDepthBit) ? GL_LINEAR : GL_NEAREST;
        context.m_state.BindTarget(FramebufferOf(destination), 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferOf(source));
        glBlitFramebuffer(s0, s1, s2, s3, d0, d1, d2, d3, blitMask, glFilter);
        // The read binding was changed behind the state cache, which tracks one framebuffer.
        // Putting it back keeps later reads on the framebuffer the cache believes is bound.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, context.m_state.GetCache().framebuffer);
    }));
}

// Issues its GL calls directly instead of through Submit, so it must be called where the context
// is current. There is no result: on an early return the destination is simply left unwritten.
void RenderContext::ReadPixels(RenderTarget_OGL* target, void* destination, std::int32_t format, std::int32_t width,
                               std::int32_t height)
{
    if (!destination || width <= 0 || height <= 0 || IsLost())
        return;
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    if (info.pixelFormat == 0 || IsCompressedFormat(format))
        return;
    m_state.BindTarget(FramebufferOf(target), 0, 0);
    // Rows are packed without padding: three pixels of three bytes take 9 bytes, where GL's
    // default alignment of 4 would write rows 12 bytes apart. The destination must hold width
    // times height pixels in that layout.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, info.pixelFormat, info.pixelType, destination);
}

}  // namespace kor::render
