#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "graphics/ui/sprites/Sprite.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kor {
class Kx5Client;
}
namespace kor::config {
struct ArchiveDescriptor;
struct GameplayDefaults;
}  // namespace kor::config
namespace kor::graphics {
class SpriteCache;
}

namespace kor::game {

// One picture of a sprite set: its size and its sprite (empty for a frame of no size).
struct SpriteSetEntry {
    std::int32_t width = 0;
    std::int32_t height = 0;
    graphics::SpriteRef sprite;
};

// The pictures of one sprite set of the sprite archive, in frame order. Releasing the set releases
// its sprites. Definition lists keep sets as the sprites of their overhead marks and bars.
class SpriteSet final : public config::CachedObject {
public:
    std::uint64_t GetCount() const { return entries.size(); }
    std::vector<SpriteSetEntry> entries;
};

struct SpriteSetSlot {
    std::int32_t id = -1;
    shared_ptr<SpriteSet> value;
};

// Sprite sets by id, kept two ways: by id for callers that ask by id (head icons), and in thirteen
// fixed slots whose ids come from the gameplay defaults' marker block (minimap marks, the
// destination flag, the hint arrow, the inline images of marked-up text). Nothing blocks: a set
// whose group is not available yet comes back empty and nothing is cached for it. Main thread.
class SpriteSetCache {
public:
    static constexpr std::size_t kSlotCount = 13;
    // The slot whose set becomes the text's inline images.
    static constexpr std::size_t kInlineImageSlot = 7;
    // The marker-block field each of the first twelve slots takes its id from.
    static constexpr std::array<std::int32_t, 12> kSlotFields{0, 1, 2, 12, 5, 9, 13, 10, 3, 4, 14, 8};

    // The gameplay defaults once the definitions decoded them; null before.
    using DefaultsSource = std::function<const config::GameplayDefaults*()>;

    // The sprite cache, content client and archive must outlive the cache.
    SpriteSetCache(graphics::SpriteCache& sprites, Kx5Client& content, const config::ArchiveDescriptor& archive,
                   DefaultsSource defaults);
    // Gives back the inline images it installed.
    ~SpriteSetCache();
    SpriteSetCache(const SpriteSetCache&) = delete;
    SpriteSetCache& operator=(const SpriteSetCache&) = delete;

    // Empties the slot (id -1) and lists it among the registered slots.
    void RegisterSlot(SpriteSetSlot& slot);
    // The set of an id; with useMap a set built earlier answers at once and a new one is kept.
    // Empty for id -1, a group not available yet or missing, and data that does not decode.
    shared_ptr<SpriteSet> Get(std::int32_t id, bool useMap);
    // A slot's set, loaded on first use once the default ids are taken over; empty before.
    shared_ptr<SpriteSet> GetSlot(std::size_t slot);
    // Every frame: takes the slot ids from the defaults and installs the inline images, once the
    // inline-image set has loaded. True on the call that installed them.
    bool LoadDefaultIds();

    bool IsReady() const { return m_ready; }
    std::int32_t GetSlotId(std::size_t slot) const { return slot < kSlotCount ? m_slots[slot].id : -1; }
    std::size_t GetCachedCount() const { return m_byId.size(); }

private:
    graphics::SpriteCache& m_sprites;
    Kx5Client& m_content;
    const config::ArchiveDescriptor& m_archive;
    DefaultsSource m_defaults;
    bool m_ready = false;
    std::vector<SpriteSetSlot*> m_registered;
    std::unordered_map<std::int32_t, shared_ptr<SpriteSet>> m_byId;
    std::array<SpriteSetSlot, kSlotCount> m_slots{};
};

// Overhead marks and bars over the cache: a sprite id is a set id whose first picture is the
// sprite; a set not available yet answers Pending and is asked for again.
class SpriteSetOverheadSource final : public config::OverheadSpriteSource {
public:
    explicit SpriteSetOverheadSource(SpriteSetCache& sets) : m_sets(sets) {}
    const LoadResult& Load(std::int32_t spriteId, shared_ptr<config::CachedObject>& out) override;
    bool IsValid(const config::CachedObject& sprite) const override;
    // The first picture's sprite of a set the source loaded (empty for anything else).
    static graphics::SpriteRef FirstSprite(const config::CachedObject& sprite);

private:
    SpriteSetCache& m_sets;
};

}  // namespace kor::game
