/*
 * Keeps one index effect per grid square, findable by a number packed from the square's
 * coordinates. Attaching makes and registers the effect once; a later call on the same square
 * object only renews its texture and limits.
 */
#include "graphics/lighting/PointLightIndexEffects.h"

#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {

PointLightIndexRegistry& PointLightIndexRegistry::Get()
{
    static PointLightIndexRegistry registry;
    return registry;
}

bool PointLightIndexRegistry::MakeKey(std::int32_t squareX, std::int32_t squareZ, std::int32_t& key)
{
    if (squareX < 0 || squareX > 255 || squareZ < 0 || squareZ > 255)
        return false;
    // Eight bits for each coordinate: square (3, 2) gives 3 | 512 = 515.
    key = squareX | squareZ << 8;
    return true;
}

void PointLightIndexRegistry::Insert(std::int32_t key, shared_ptr<PointLightIndicesEffect> effect)
{
    m_entries[key] = std::move(effect);
}

PointLightIndicesEffect* PointLightIndexRegistry::Find(std::int32_t key) const
{
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second.Get();
}

bool PointLightGridSquare::AttachEffect(const EffectHost* host, std::int32_t squareX, std::int32_t squareZ,
                                        ObjectPool<PointLightIndicesEffect>* pool)
{
    std::int32_t key = 0;
    if (!PointLightIndexRegistry::MakeKey(squareX, squareZ, key))
        return false;
    if (!effect) {
        effect = pool ? pool->Create(host) : ObjectPool<PointLightIndicesEffect>::MakeShared(host);
        if (!effect)
            return false;
        effect->Initialise();
        PointLightIndexRegistry::Get().Insert(key, effect);
    }
    // Done on every successful call, so a replaced grid texture reaches an effect made earlier.
    effect->m_texture = texture;
    // Squares are 32768 units wide: square (3, 2) gives 98560, 65792 to 130816, 98048.
    effect->m_clampLimits = {static_cast<float>(squareX * 32768 + 256), static_cast<float>(squareZ * 32768 + 256),
                             static_cast<float>((squareX + 1) * 32768 - 256),
                             static_cast<float>((squareZ + 1) * 32768 - 256)};
    return true;
}

}  // namespace kor::graphics
