#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/entities/HeadIconSlots.h"
#include "graphics/ui/sprites/Sprite.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kor::game {

class SpriteSet;

// A sprite set by id, loaded when missing; empty while it is not there.
using SpriteSetLookup = std::function<shared_ptr<SpriteSet>(std::int32_t)>;

// An NPC's clickable icon over its head: its definition's icon (a sprite set), where the overhead
// drawing last placed it (view units, the top-left corner) and the set it loaded for it, held as
// long as the holder lives. Main thread.
struct NpcIconHolder {
    std::int32_t screenX = 0;
    std::int32_t screenY = 0;
    std::int32_t iconId = -1;
    shared_ptr<SpriteSet> icon;
};

// One head icon as the overhead drawing shows it: the set and picture it names, the picture's size
// and sprite, and its opacity. An empty entry has no sprite, size 0 and opacity 0.
struct NpcHeadIconEntry {
    std::int32_t setId = -1;
    std::int32_t spriteIndex = -1;
    std::int32_t width = 0;
    std::int32_t height = 0;
    graphics::SpriteRef sprite;
    float opacity = 0.0f;
};

// An NPC's head icons: up to eight pictures (sprite-set id, sprite index) drawn above it. Its
// definition names defaults; the server sets single icons or all eight, and entries it leaves at -1
// take the definition's. Main thread.
class NpcHeadIcons {
public:
    static constexpr std::size_t kCount = 8;
    using Lists = std::array<std::int32_t, kCount>;

    // The bound definition's default icons (lists of at most eight, -1 where unset).
    void SetDefinition(std::span<const std::int32_t> setIds, std::span<const std::int32_t> spriteIndexes);
    // The NPC's definition id was written: the server's icons go, and with a new id the definition's.
    void OnDefinitionId(bool changed);
    // One icon; an index outside 0..7 is ignored.
    void SetHeadIcon(std::int32_t index, std::int32_t setId, std::int32_t spriteIndex);
    // All eight at once (the NPC update's head-icon block).
    void SetHeadIcons(const Lists& setIds, const Lists& spriteIndexes);

    // How many entries the drawing walks: 0 or 8.
    std::size_t GetShownCount() const { return m_shownCount; }
    // out becomes the shown entries: an icon with a negative id or index, or whose set is not
    // loaded, empty or without that picture, gives an empty entry.
    void GetHeadIcons(std::vector<NpcHeadIconEntry>& out, const SpriteSetLookup& sets) const;

    // The server's lists, when it set any (tests and the drawing).
    struct Own {
        Lists setIds;
        Lists spriteIndexes;
        // Made all -1 (no definition then): the definition's icons fill it once they come.
        bool filledFromDefaults = false;
    };
    const std::optional<Own>& GetOwn() const { return m_own; }

private:
    // The server's lists, made on first use: the definition's, else all -1 to be filled later.
    void MakeOwn();
    void Merge();
    // The set id and sprite index of entry i: the server's, else the definition's (-1 beyond it).
    std::pair<std::int32_t, std::int32_t> EntryAt(std::size_t i) const;

    std::vector<std::int32_t> m_definitionSets;
    std::vector<std::int32_t> m_definitionIndexes;
    bool m_hasDefinition = false;
    std::optional<Own> m_own;
    std::size_t m_shownCount = 0;
};

// Player head-icon sets over sprite sets: an icon is a picture of a set, its two values the
// picture's width and height. Main thread.
class SpriteSetHeadIcons final : public HeadIconSets {
public:
    explicit SpriteSetHeadIcons(SpriteSetLookup sets) : m_sets(std::move(sets)) {}
    // Valid until the next call.
    const HeadIconImage* Find(std::int32_t setId, std::int32_t iconIndex) override;

private:
    SpriteSetLookup m_sets;
    HeadIconImage m_image;
};

}  // namespace kor::game
