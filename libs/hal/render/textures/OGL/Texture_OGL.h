#pragma once

#include "hal/render/RenderStates.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/TextureDataSource.h"

#include <cstdint>
#include <mutex>

namespace kor::render {

class RenderContext;

// The layer's GL texture: storage from a TextureDesc, the initial image and its levels, sub-image
// updates from any thread, sampler settings, and the GL name given back on the render thread.
// Render targets attach it; renderers create and update it. Usually held through kor::shared_ptr.
class Texture_OGL {
public:
    // target: the GL texture target (GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, ...).
    explicit Texture_OGL(std::uint32_t target);
    // Gives the GL name back as ReleaseGLObjects does.
    virtual ~Texture_OGL();
    Texture_OGL(const Texture_OGL&) = delete;
    Texture_OGL& operator=(const Texture_OGL&) = delete;

    // Any thread with a GL context. Allocates storage for the description and uploads data when
    // given: the packed chain, level 0 first; cube maps six chains face after face (+X, -X, +Y,
    // -Y, +Z, -Z); 3-D and array levels hold all their slices. Reading stops at dataSize. A
    // previous GL name is not deleted (call ReleaseGLObjects first). Returns IsValid().
    bool Create(const TextureDesc& desc, const void* data, std::uint64_t dataSize);
    bool CreateWithData(const TextureDesc& desc, const void* const& data, std::uint64_t dataSize)
    {
        return Create(desc, data, dataSize);
    }
    // Any thread. Writes a width x height image of format at (x, y) of level and layer 0 (z and
    // depth are not used). Off the render thread without shared-context updates the pixels are
    // copied into a render command. Returns the bound pixel-unpack buffer's name when the device
    // uses one (data is an offset into it then), else 0.
    std::uint32_t UpdateRegion(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t width,
                               std::int32_t height, std::int32_t depth, std::int32_t format, const void* data);
    std::uint32_t UpdateRegion(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t width,
                               std::int32_t height, std::int32_t depth, std::int32_t format,
                               const TextureDataSource& source)
    {
        return UpdateRegion(level, x, y, z, width, height, depth, format, source.data);
    }
    // The GL sub-image call on the calling thread's context; index is the layer or cube face.
    void UploadSubImage(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t index, std::int32_t width,
                        std::int32_t height, std::int32_t depth, std::int32_t format, const void* data);

    // Any thread with a GL context. Applies the texture's own sampler now, or keeps it for the end
    // of a binding's override.
    void SetSamplerState(const SamplerState& sampler, bool force);
    // The GL parameter calls; skipped when nothing changed unless force.
    void ApplySamplerState(const SamplerState& sampler, bool force);
    // Render thread, after the texture was bound for a draw: a binding's sampler (null: the
    // texture's own) overrides the own one until a binding without one ends the override.
    void ApplyBindingSampler(const SamplerState* sampler);
    bool IsSamplerOverridden() const { return m_samplerOverridden; }

    // Render thread, framebuffer bound: attaches level (0 for multisample) at colour index i,
    // by the texture's target (layer for 3-D and arrays, face for cube maps).
    void AttachToFramebuffer(std::uint32_t index, std::int32_t level, std::int32_t layer, std::uint32_t face);
    // Render thread, framebuffer bound: the depth attachment, and the stencil one when asked.
    void AttachAsDepthStencil(bool withStencil);

    // Any thread. Gives the GL name up (deleted by a render command), new identity, description
    // reset but writer stage and access, no levels, override ended.
    virtual void ReleaseGLObjects();
    // The GL name is not 0 and GL knows it as a texture (calling thread's context).
    virtual bool IsValid() const;

    // Submits the render command that regenerates the levels below level 0.
    void GenerateMipmaps();

    std::uint32_t GetGLName() const { return m_glName; }
    std::uint32_t GetTarget() const { return m_target; }
    const TextureDesc& GetDesc() const { return m_desc; }
    std::int32_t GetMipCount() const { return m_mipCount; }
    std::uint64_t GetId() const { return m_id; }
    // Serialises this texture's GL work across shared contexts (sampler application, and uploads
    // and copies on drivers that need it).
    std::mutex& GetGLMutex() { return m_glMutex; }
    SamplerState GetSamplerState() const;
    SamplerState GetOwnSamplerState() const;

    // Identity shared with buffers: new at construction, after every Create and at every retire.
    std::uint64_t m_id;
    // 0 after construction, 1 once Create ran (tracked by the released-object bookkeeping),
    // 3 for the window's buffers (untracked).
    std::int32_t m_kind = 0;
    std::uint16_t m_target;
    TextureDesc m_desc;
    std::int32_t m_mipCount = 0;

protected:
    void ResetDesc();

    SamplerState m_samplerState;
    SamplerState m_ownSamplerState;
    bool m_samplerOverridden = false;
    mutable std::mutex m_samplerMutex;
    std::uint32_t m_glName = 0;
    std::mutex m_glMutex;

private:
    void ApplySamplerStateLocked(const SamplerState& sampler, bool force);
    void UploadLevels2D(std::uint32_t faceTarget, std::uint32_t face, const unsigned char* data,
                        std::uint64_t dataSize, bool storage);
    void UploadLevels3D(const unsigned char* data, std::uint64_t dataSize);
    void Retire();
};

// SamplerState equality: every field; floats equal when neither is NaN and they are equal.
bool SameSampler(const SamplerState& a, const SamplerState& b);

// The GL_TEXTURE_MAX_LOD a sampler gives: the level count (maxLevelCount when not 0, else
// mipCount) less the levels left out for anisotropy above 1 on a 2-D texture.
std::int32_t ComputeMaxLod(std::int32_t levelCount, bool texture2D, bool anisotropic, float anisotropy);

}  // namespace kor::render
