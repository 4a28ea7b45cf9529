#pragma once

#include "core/SharedPtr.h"
#include "hal/render/RenderStates.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// A content texture's pixels as the texture manager hands them over for a format choice.
struct ReferenceTextureData {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t levels = 1;
    std::vector<std::uint8_t> bytes;
};

// The renderer's texture manager as the cache asks it: the data of a content texture in the
// format family of formatFlags, or false while it is not there yet.
class ReferenceTextureSource {
public:
    virtual ~ReferenceTextureSource() = default;
    virtual bool CreateTexture(std::int32_t id, std::int32_t formatFlags, ReferenceTextureData& data) = 0;
};

// The sky object's built-in resources by number (the call refreshes their own use time).
class BuiltInTextureSource {
public:
    virtual ~BuiltInTextureSource() = default;
    virtual render::Texture_OGL* GetCachedResource(std::int32_t index) = 0;
};

// The textures draws refer to by id: content textures (0 and up), created on first reference in
// the format the texture-quality mode and the device choose, and the sky object's built-in ones
// (-3 and below select built-in -id - 3); -1 and -2 mean none. Main thread.
class TextureReferenceCache {
public:
    struct Entry {
        std::int32_t id = 0;
        kor::shared_ptr<render::Texture_OGL> texture;
        std::uint64_t lastUse = 0;
    };

    // clock: milliseconds (kor::GetMilliseconds when empty). The format flags follow mode 0 and
    // the device from the start.
    TextureReferenceCache(ReferenceTextureSource& textures, BuiltInTextureSource& builtIns,
                          render::SamplerState defaultSampler, std::function<std::uint64_t()> clock = {});
    ~TextureReferenceCache();

    // Makes sure the texture of id is present, or refreshes its use time.
    void Touch(std::int32_t id);
    // Drops every entry last used more than maxAgeMs ago; the others keep their order.
    void DropUnused(std::uint64_t maxAgeMs);
    // A different mode picks the format flags again and drops every entry.
    void SetMode(std::int32_t mode);
    // The texture of id, or null.
    render::Texture_OGL* Find(std::int32_t id);

    // Bits 0-4 pick the format family, bit 6 the sRGB variant.
    std::int32_t GetFormatFlags() const { return m_formatFlags; }
    std::int32_t GetMode() const { return m_mode; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    // The texture format of a set of format flags on the current device.
    static std::int32_t FormatOf(std::int32_t formatFlags);

private:
    void DeriveFormatFlags();
    std::uint64_t Now() const;

    ReferenceTextureSource& m_textures;
    BuiltInTextureSource& m_builtIns;
    render::SamplerState m_defaultSampler;
    std::function<std::uint64_t()> m_clock;
    std::int32_t m_mode = 0;
    std::int32_t m_formatFlags = 0;
    std::vector<Entry> m_entries;
};

}  // namespace kor::graphics
