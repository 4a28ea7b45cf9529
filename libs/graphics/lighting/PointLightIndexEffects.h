#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/shaders/effects/LightingEffects.h"

#include <cstdint>
#include <map>
#include <mutex>

KOR_OBJECT_POOL_TRAITS(kor::graphics::PointLightIndicesEffect, 64, true);

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics {

// The registry of the squares' point-light index effects, by square key x | z << 8. Main thread.
class PointLightIndexRegistry {
public:
    using Map = std::map<std::int32_t, shared_ptr<PointLightIndicesEffect>>;

    static PointLightIndexRegistry& Get();

    // The key of square (x, z); false for coordinates outside 0..255, which the key cannot hold.
    static bool MakeKey(std::int32_t squareX, std::int32_t squareZ, std::int32_t& key);
    // Stores effect under key, replacing an entry left by a square that went without erasing it.
    void Insert(std::int32_t key, shared_ptr<PointLightIndicesEffect> effect);
    PointLightIndicesEffect* Find(std::int32_t key) const;
    void Erase(std::int32_t key) { m_entries.erase(key); }
    std::size_t GetCount() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }

private:
    Map m_entries;
};

// The grid part of a square's lighting: its grid texture and its index effect.
struct PointLightGridSquare {
    shared_ptr<render::Texture_OGL> texture;
    shared_ptr<PointLightIndicesEffect> effect;

    // Makes the square's effect on first use (from pool, null: the process-wide one), registers it
    // under the square's key, binds the texture and sets the square's rectangle inset by 256. False
    // (nothing made) for squares the key cannot hold.
    bool AttachEffect(const EffectHost* host, std::int32_t squareX, std::int32_t squareZ,
                      ObjectPool<PointLightIndicesEffect>* pool = nullptr);
    // row's bytes in an image of 256 texels of 4 bytes a row.
    static std::uint8_t* RowAddress(std::uint8_t* buffer, std::int32_t row) { return buffer + row * 1024; }
};

}  // namespace kor::graphics
