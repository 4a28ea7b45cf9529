#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"

#include <cstdint>

namespace kor::graphics {

class SpritePage;

// The shared record behind every interface image: its key and, once placed, its page and slot.
// Made only by the sprite cache (from the record pool); main thread.
struct Sprite {
    std::uint64_t m_key = 0;
    // The page holding the picture; before placement the page hint given at creation.
    shared_ptr<SpritePage> m_page;
    std::int32_t m_pageIndex = -1;
    std::int32_t m_slot = -1;
    std::int32_t m_pinCount = 0;
    // Freed on the first expiry pass after the last holder lets go, not after the page lifetime.
    bool m_noLinger = false;
    // Made from the caller's pixels under a generated key: there is nothing to load it from again.
    bool m_fromImage = false;
    // Its picture cannot be placed (no image in the set, or larger than a page): never loaded again.
    bool m_refused = false;

    bool IsReady() const { return m_page && m_slot != -1 && m_key != ~0ull; }
};

using SpriteRef = shared_ptr<Sprite>;

}  // namespace kor::graphics

KOR_OBJECT_POOL_TRAITS(kor::graphics::Sprite, 2048, true);
