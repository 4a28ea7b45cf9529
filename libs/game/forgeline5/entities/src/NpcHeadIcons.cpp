/*
 * Keeps an NPC's head icons as pairs of sprite set id and sprite index, with -1 for no value. The
 * pairs come from the definition's lists or from the NPC's own lists, which take over once they
 * exist. Each change ends in Merge, which fills gaps in the own lists from the definition and
 * settles how many entries are shown. Sprites are looked up only when the icons are read, so a set
 * that is not there leaves a blank for that read.
 */
#include "game/forgeline5/entities/NpcHeadIcons.h"

#include "game/forgeline5/entities/SpriteSetCache.h"

#include <algorithm>

namespace kor::game {

namespace {

// Entry i of a definition's list, -1 beyond its end.
std::int32_t NpcIconListAt(const std::vector<std::int32_t>& list, std::size_t i)
{
    return i < list.size() ? list[i] : -1;
}

}  // namespace

void NpcHeadIcons::SetDefinition(std::span<const std::int32_t> setIds, std::span<const std::int32_t> spriteIndexes)
{
    // A pair needs both halves, so the shorter list decides: three set ids with two sprite indexes
    // keep two pairs.
    const std::size_t n = std::min({setIds.size(), spriteIndexes.size(), kCount});
    m_definitionSets.assign(setIds.begin(), setIds.begin() + static_cast<std::ptrdiff_t>(n));
    m_definitionIndexes.assign(spriteIndexes.begin(), spriteIndexes.begin() + static_cast<std::ptrdiff_t>(n));
    // Set even when no pair was kept, so that MakeOwn can tell a definition without icons from no
    // definition.
    m_hasDefinition = true;
    Merge();
}

void NpcHeadIcons::OnDefinitionId(bool changed)
{
    if (changed) {
        m_definitionSets.clear();
        m_definitionIndexes.clear();
        m_hasDefinition = false;
    }
    // The NPC's own icons go even when the id is unchanged; the definition's lists, if kept, then
    // show through again.
    m_own.reset();
    Merge();
}

void NpcHeadIcons::MakeOwn()
{
    if (m_own)
        return;
    // Seeded from the definition, so that changing one index later leaves the other icons as they
    // were.
    Own own;
    if (m_hasDefinition) {
        for (std::size_t i = 0; i < kCount; ++i) {
            own.setIds[i] = NpcIconListAt(m_definitionSets, i);
            own.spriteIndexes[i] = NpcIconListAt(m_definitionIndexes, i);
        }
    } else {
        own.setIds.fill(-1);
        own.spriteIndexes.fill(-1);
        own.filledFromDefaults = true;
    }
    m_own = own;
}

void NpcHeadIcons::SetHeadIcon(std::int32_t index, std::int32_t setId, std::int32_t spriteIndex)
{
    if (index < 0 || index >= static_cast<std::int32_t>(kCount))
        return;
    MakeOwn();
    m_own->setIds[static_cast<std::size_t>(index)] = setId;
    m_own->spriteIndexes[static_cast<std::size_t>(index)] = spriteIndex;
    Merge();
}

void NpcHeadIcons::SetHeadIcons(const Lists& setIds, const Lists& spriteIndexes)
{
    // Has to be read before MakeOwn, after which m_own is set in either case.
    const bool made = !m_own;
    MakeOwn();
    if (made && !m_hasDefinition) {
        // Without a definition the new lists are the given ones.
        m_own->setIds = setIds;
        m_own->spriteIndexes = spriteIndexes;
    } else if (m_own->filledFromDefaults) {
        for (std::size_t i = 0; i < kCount; ++i) {
            if (m_own->setIds[i] == -1) {
                m_own->setIds[i] = setIds[i];
                m_own->spriteIndexes[i] = spriteIndexes[i];
            }
        }
        m_own->filledFromDefaults = false;
    } else {
        // Entries given as -1 do not stay empty if the definition has icons there: Merge puts the
        // definition's pair in their place.
        m_own->setIds = setIds;
        m_own->spriteIndexes = spriteIndexes;
    }
    Merge();
}

void NpcHeadIcons::Merge()
{
    const bool definitionIcons = !m_definitionSets.empty();
    if (m_own && definitionIcons) {
        for (std::size_t i = 0; i < kCount; ++i) {
            if (m_own->setIds[i] == -1) {
                m_own->setIds[i] = NpcIconListAt(m_definitionSets, i);
                m_own->spriteIndexes[i] = NpcIconListAt(m_definitionIndexes, i);
            }
        }
        m_own->filledFromDefaults = false;
    } else if (m_own && m_own->filledFromDefaults) {
        // With no definition icons to fill from, a sprite index without a set is cleared too, so
        // the pair (-1, 5) becomes (-1, -1).
        for (std::size_t i = 0; i < kCount; ++i)
            if (m_own->setIds[i] == -1)
                m_own->spriteIndexes[i] = -1;
        m_own->filledFromDefaults = false;
    }
    bool any = false;
    for (std::size_t i = 0; i < kCount && !any; ++i) {
        const auto [set, index] = EntryAt(i);
        any = set != -1 && index != -1;
    }
    // One complete pair shows the full row. The count falls to 0 only when both sources are gone;
    // otherwise it stays as it was.
    if (any)
        m_shownCount = kCount;
    else if (!m_own && !definitionIcons)
        m_shownCount = 0;
}

std::pair<std::int32_t, std::int32_t> NpcHeadIcons::EntryAt(std::size_t i) const
{
    if (m_own)
        return {m_own->setIds[i], m_own->spriteIndexes[i]};
    return {NpcIconListAt(m_definitionSets, i), NpcIconListAt(m_definitionIndexes, i)};
}

void NpcHeadIcons::GetHeadIcons(std::vector<NpcHeadIconEntry>& out, const SpriteSetLookup& sets) const
{
    out.resize(m_shownCount);
    for (std::size_t i = 0; i < out.size(); ++i) {
        NpcHeadIconEntry& entry = out[i];
        // The vector may hold entries from an earlier call. Blanking each one first lets the skips
        // below leave an empty entry in place, so position i still means icon i.
        entry = NpcHeadIconEntry{};
        const auto [setId, index] = EntryAt(i);
        if (setId < 0 || index < 0)
            continue;
        const shared_ptr<SpriteSet> set = sets ? sets(setId) : shared_ptr<SpriteSet>();
        if (!set || static_cast<std::size_t>(index) >= set->entries.size())
            continue;
        const SpriteSetEntry& picture = set->entries[static_cast<std::size_t>(index)];
        if (!picture.sprite)
            continue;
        entry = {setId, index, picture.width, picture.height, picture.sprite, 1.0f};
    }
}

// The result points into this object and is overwritten by the next successful call, so use or
// copy it before asking again.
const HeadIconImage* SpriteSetHeadIcons::Find(std::int32_t setId, std::int32_t iconIndex)
{
    if (setId < 0 || iconIndex < 0 || !m_sets)
        return nullptr;
    const shared_ptr<SpriteSet> set = m_sets(setId);
    if (!set || static_cast<std::size_t>(iconIndex) >= set->entries.size())
        return nullptr;
    const SpriteSetEntry& picture = set->entries[static_cast<std::size_t>(iconIndex)];
    if (!picture.sprite)
        return nullptr;
    m_image = {picture.width, picture.height, picture.sprite};
    return &m_image;
}

}  // namespace kor::game
