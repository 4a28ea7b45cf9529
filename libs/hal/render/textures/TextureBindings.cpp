// Texture, image and target bindings: the draw-state setters and how the state cache applies them.
#include "hal/render/GLEnums.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/GLStateApplier.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::render {
namespace {

// Returns the first entry that shares either the unit or the location, and the setters overwrite
// that entry in place; null tells them to append. With entries (unit 0, location 5) and (unit 1,
// location 8), asking for unit 1, location 9 returns the second on its unit alone.
template <class Binding, std::size_t N>
Binding* FindUnitOrLocation(FixedVector<Binding, N>& list, std::uint32_t unit, std::int32_t location)
{
    for (Binding& binding : list) {
        if (binding.unit == unit || binding.location == location)
            return &binding;
    }
    return nullptr;
}

}  // namespace

void PipelineState::SetTexture(std::uint32_t unit, Texture_OGL* texture, std::int32_t location,
                               const SamplerState* sampler, bool flag)
{
    const TextureBinding binding{texture, sampler, unit, location, flag};
    // The list has a fixed capacity of 12, so replacing a matching entry also keeps repeated calls
    // for one unit from filling it.
    FixedVector<TextureBinding, 12>& list = m_bindingGroups[1].textures;
    if (TextureBinding* found = FindUnitOrLocation(list, unit, location))
        *found = binding;
    else
        list.push_back(binding);
}

void PipelineState::SetImage(std::uint32_t unit, Texture_OGL* texture, std::int32_t location)
{
    const ImageBinding binding{texture, unit, location, 0, 0};
    // Same replace-or-append as for textures, on a list with room for a single image.
    FixedVector<ImageBinding, 1>& list = m_bindingGroups[1].images;
    if (ImageBinding* found = FindUnitOrLocation(list, unit, location))
        *found = binding;
    else
        list.push_back(binding);
}

void ComputeState::SetTexture(Texture_OGL* texture, std::int32_t location)
{
    // Appends without searching, so setting one location twice leaves two bindings in call order.
    m_textures.push_back(TextureBinding{texture, nullptr, 0, location, false});
}

void ComputeState::SetImage(std::uint32_t unit, Texture_OGL* texture)
{
    m_images.push_back(ImageBinding{texture, unit, static_cast<std::int32_t>(unit), 0, 0});
}

void GLStateApplier::ActiveTexture(std::uint32_t unit)
{
    // Trusts the recorded unit, so code that switches units through the driver directly must also
    // update the record, as ResetTextureUnits does. Otherwise a needed switch is skipped and the
    // next bind lands on the wrong unit.
    if (m_cache.activeTextureUnit == unit)
        return;
    m_driver->ActiveTexture(unit);
    m_cache.activeTextureUnit = unit;
}

void GLStateApplier::BindTexture(std::uint32_t unit, std::uint32_t target, std::uint32_t name)
{
    if (unit >= static_cast<std::uint32_t>(GlStateCache::kTextureUnits)) {
        // Past the cached units: bound every time.
        ActiveTexture(unit);
        m_driver->BindTexture(target, name);
        return;
    }
    // A recorded target of 0 means none was stored yet and counts as kTexture2D, so asking for
    // name 0 on kTexture2D in a fresh unit makes no GL call.
    const std::uint32_t cachedTarget = m_cache.textureTargets[unit] ? m_cache.textureTargets[unit] : kTexture2D;
    // GL keeps a separate binding per target within a unit, so an equal name alone is not enough
    // to skip.
    if (m_cache.textureNames[unit] == name && cachedTarget == target)
        return;
    ActiveTexture(unit);
    m_driver->BindTexture(target, name);
    m_cache.textureNames[unit] = name;
    m_cache.textureTargets[unit] = target;
}

void GLStateApplier::ForgetTexture(std::uint32_t name)
{
    // Units with nothing bound record 0, so without this test the loop would match the first empty
    // unit.
    if (name == 0)
        return;
    for (int unit = 1; unit < GlStateCache::kTextureUnits; ++unit) {
        if (m_cache.textureNames[unit] == name) {
            ActiveTexture(static_cast<std::uint32_t>(unit));
            m_driver->BindTexture(kTexture2D, 0);
            m_cache.textureNames[unit] = 0;
            m_cache.textureTargets[unit] = kTexture2D;
            return;
        }
    }
    // GL itself unbinds a deleted name; unit 0 only has to forget it.
    if (m_cache.textureNames[0] == name)
        m_cache.textureNames[0] = 0;
}

void GLStateApplier::ResetTextureUnits()
{
    m_clearTarget = nullptr;
    // Uses the driver directly and leaves the active-unit record stale until the loop is done.
    // Units that recorded no texture get no GL call, only a reset record.
    for (int unit = GlStateCache::kTextureUnits - 1; unit >= 0; --unit) {
        if (m_cache.textureNames[unit] != 0) {
            m_driver->ActiveTexture(static_cast<std::uint32_t>(unit));
            m_driver->BindTexture(m_cache.textureTargets[unit] ? m_cache.textureTargets[unit] : kTexture2D, 0);
        }
        m_cache.textureNames[unit] = 0;
        m_cache.textureTargets[unit] = kTexture2D;
    }
    // Selected unconditionally because the loop may have changed the active unit without recording
    // it; BindTexture below relies on the record being right.
    m_driver->ActiveTexture(0);
    m_cache.activeTextureUnit = 0;
    BindTexture(0, kTexture2D, m_defaultTexture);
    // Only the records are cleared, with no GL unbind, so the next BindImage on a unit reaches the
    // driver again.
    for (std::uint32_t& image : m_cache.imageNames)
        image = 0;
}

void GLStateApplier::BindImage(std::uint32_t unit, std::uint32_t name, std::uint32_t internalFormat)
{
    const DeviceCaps* caps = Caps();
    // Name 0 is ignored, so this method cannot be used to unbind an image.
    if (!caps || !caps->m_GLShaderImageLoadStore || name == 0)
        return;
    // The check keeps the index inside imageNames; higher units skip the record and are bound on
    // each call.
    if (unit < static_cast<std::uint32_t>(GlStateCache::kTextureUnits)) {
        if (m_cache.imageNames[unit] == name)
            return;
        m_cache.imageNames[unit] = name;
    }
    m_driver->BindImageTexture(unit, name, kReadWrite, internalFormat);
}

void GLStateApplier::InvalidateFramebuffer(std::uint32_t mask)
{
    const DeviceCaps* caps = Caps();
    if (mask == 0 || !caps || !caps->m_useFramebufferInvalidate)
        return;
    // Six entries fit the largest case: four colour attachments, depth and stencil.
    std::uint32_t attachments[6];
    std::int32_t count = 0;
    // GL names the attachments of the default framebuffer differently from those of a framebuffer
    // object, so the record must match what is really bound when this runs.
    if (m_cache.framebuffer == 0) {
        if (mask & kColourBit)
            attachments[count++] = 0x1800;  // GL_COLOR
        if (mask & kDepthBit)
            attachments[count++] = 0x1801;  // GL_DEPTH
        if (mask & kStencilBit)
            attachments[count++] = 0x1802;  // GL_STENCIL
    } else {
        if (mask & kColourBit) {
            // With colour and depth in the mask the list becomes 0x8CE0 to 0x8CE3, then 0x8D00,
            // and count is 5.
            for (std::uint32_t i = 0; i < 4; ++i)
                attachments[count++] = 0x8CE0 + i;  // GL_COLOR_ATTACHMENT0 + i
        }
        if (mask & kDepthBit)
            attachments[count++] = 0x8D00;  // GL_DEPTH_ATTACHMENT
        if (mask & kStencilBit)
            attachments[count++] = 0x8D20;  // GL_STENCIL_ATTACHMENT
    }
    if (count != 0)
        m_driver->InvalidateFramebuffer(kFramebuffer, count, attachments);
}

void GLStateApplier::BindTarget(std::uint32_t framebuffer, std::uint32_t invalidateAfterBind,
                                std::uint32_t invalidateBeforeUnbind)
{
    // Binding the current framebuffer again does nothing at all: neither invalidation mask is
    // applied.
    if (m_cache.framebuffer == framebuffer)
        return;
    // Must come before the bind and the record update, because InvalidateFramebuffer acts on the
    // bound framebuffer and picks its attachment names from the record. The second call below then
    // works on the new one.
    InvalidateFramebuffer(invalidateBeforeUnbind);
    m_driver->BindFramebuffer(kFramebuffer, framebuffer);
    m_cache.framebuffer = framebuffer;
    InvalidateFramebuffer(invalidateAfterBind);
}

void GLStateApplier::ApplyTextureBindings(const TextureBinding* bindings, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const TextureBinding& binding = bindings[i];
        Texture_OGL* texture = binding.texture;
        // A skipped binding leaves its unit and its uniform as the previous draw set them.
        if (!texture || texture->GetGLName() == 0)
            continue;
        // Unit 0 is kept for uploads and copies.
        const std::uint32_t unit = binding.unit + 1;
        BindTexture(unit, texture->GetTarget(), texture->GetGLName());
        if (binding.sampler || texture->IsSamplerOverridden()) {
            // Sampler application binds on unit 0; the draw's unit stays as bound above.
            texture->ApplyBindingSampler(binding.sampler);
        }
        // The uniform gets the shifted unit, not the one in the binding: unit 3 is bound on GL
        // unit 4 and the uniform is set to 4. The two must shift together or the shader samples
        // another texture.
        if (binding.location >= 0)
            m_driver->Uniform1i(binding.location, static_cast<std::int32_t>(unit));
    }
}

void GLStateApplier::ApplyImageBindings(const ImageBinding* bindings, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const ImageBinding& binding = bindings[i];
        if (!binding.texture || binding.texture->GetGLName() == 0)
            continue;
        BindImage(binding.unit, binding.texture->GetGLName(),
                  GetTextureFormatInfo(binding.texture->GetDesc().format).internalFormat);
        const DeviceCaps* caps = Caps();
        // Image units are not shifted as texture units are, so unit 2 sets the uniform to 2. The
        // capability is tested again because BindImage returns silently without it.
        if (caps && caps->m_GLShaderImageLoadStore && binding.location >= 0)
            m_driver->Uniform1i(binding.location, static_cast<std::int32_t>(binding.unit));
    }
}

}  // namespace kor::render
