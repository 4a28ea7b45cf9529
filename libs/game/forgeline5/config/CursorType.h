#pragma once

#include "core/ObjectPool.h"
#include "game/forgeline5/config/Definition.h"

#include <cstdint>

namespace kor::config {

// A mouse cursor (config type 33): a sprite and the hot spot in sprite pixels before scaling.
// Decoded once, then read only.
class CursorType final : public Definition {
public:
    CursorType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}

    // Opcode 1 the sprite (smart id), 2 the hot spot (two signed bytes); others read nothing.
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;

    std::int32_t GetSpriteId() const { return m_spriteId; }
    std::int8_t GetHotSpotX() const { return m_hotSpotX; }
    std::int8_t GetHotSpotY() const { return m_hotSpotY; }

private:
    std::int32_t m_spriteId = -1;
    std::int8_t m_hotSpotX = 0;
    std::int8_t m_hotSpotY = 0;
};

}  // namespace kor::config

KOR_OBJECT_POOL_TRAITS(kor::config::CursorType, 64, true);
