/*
 * Decodes sprite sets from archive groups and serves them by id, by fixed slot or as overhead
 * sprites. Get does the loading; it stores the set by id when useMap is set, while GetSlot stores
 * it in the slot. Slots stay empty until LoadDefaultIds has read their ids from the gameplay
 * defaults and installed the inline images for text, which sets m_ready. A set that cannot be had
 * yet comes back empty and is not stored, so asking again retries it.
 */
#include "game/forgeline5/entities/SpriteSetCache.h"

#include "content/kx5/ArchiveDescriptor.h"
#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/text/InlineImages.h"
#include "graphics/ui/text/SpriteFonts.h"

#include <utility>

namespace kor::game {

SpriteSetCache::SpriteSetCache(graphics::SpriteCache& sprites, Kx5Client& content,
                               const config::ArchiveDescriptor& archive, DefaultsSource defaults)
    : m_sprites(sprites), m_content(content), m_archive(archive), m_defaults(std::move(defaults))
{
    // m_registered holds the addresses of the slots, so these must stay where they are.
    m_registered.reserve(kSlotCount);
    for (SpriteSetSlot& slot : m_slots)
        RegisterSlot(slot);
}

SpriteSetCache::~SpriteSetCache()
{
    // The installed images hold sprites of the sprite cache, which may go before the text does.
    if (m_ready)
        graphics::ReplaceInlineImageTable({});
}

void SpriteSetCache::RegisterSlot(SpriteSetSlot& slot)
{
    slot.id = -1;
    slot.value = {};
    m_registered.push_back(&slot);
}

shared_ptr<SpriteSet> SpriteSetCache::Get(std::int32_t id, bool useMap)
{
    if (useMap) {
        if (const auto found = m_byId.find(id); found != m_byId.end() && found->second)
            return found->second;
    }
    if (id < 0)
        return {};
    Kx5BufferRef bytes;
    const LoadResult& loaded =
        m_content.GetGroup(bytes, m_archive, static_cast<std::uint32_t>(id), 0, 0, 1, false, false);
    // A pending and a failed load look the same to the caller: an empty result.
    if (!loaded.IsReady() || !bytes)
        return {};
    std::vector<graphics::Image> frames;
    ByteBufferView view = ByteBufferView::Of(bytes);
    if (!graphics::DecodeSpriteSet(frames, view))
        return {};
    shared_ptr<SpriteSet> set = MakeShared<SpriteSet>();
    set->entries.reserve(frames.size());
    for (const graphics::Image& frame : frames) {
        // A frame without size or pixels still gets an entry, only without a sprite, so that entry
        // numbers match frame numbers.
        SpriteSetEntry entry{frame.Width(), frame.Height(), {}};
        if (entry.width > 0 && entry.height > 0 && frame.Pixels())
            entry.sprite = m_sprites.CreateFromImage(frame.Pixels(), entry.width, entry.height, 0, frame.Margins(), {});
        set->entries.push_back(std::move(entry));
    }
    if (useMap)
        m_byId[id] = set;
    return set;
}

shared_ptr<SpriteSet> SpriteSetCache::GetSlot(std::size_t slot)
{
    if (slot >= kSlotCount)
        return {};
    SpriteSetSlot& entry = m_slots[slot];
    if (!entry.value) {
        if (!m_ready)
            return {};
        // An empty result leaves the slot empty, and the next call tries again.
        entry.value = Get(entry.id, false);
    }
    return entry.value;
}

// Meant to be called until it succeeds: it returns true only on the call that completes the setup,
// and false before and after that.
bool SpriteSetCache::LoadDefaultIds()
{
    if (m_ready)
        return false;
    const config::GameplayDefaults* defaults = m_defaults ? m_defaults() : nullptr;
    if (!defaults)
        return false;
    const std::array<std::int32_t, 15> fields = defaults->MarkerBlockFields();
    // kSlotFields gives, for each slot, which of the 15 default fields holds its id.
    for (std::size_t i = 0; i < kSlotFields.size(); ++i)
        m_slots[i].id = fields[static_cast<std::size_t>(kSlotFields[i])];
    // The last slot ends up with no id, and Get answers a negative id with an empty set.
    m_slots[kSlotCount - 1].id = -1;
    // Get is called directly because GetSlot refuses to load until m_ready is set. If the images
    // are not there yet, m_ready stays false and the next call fills in the ids again.
    const shared_ptr<SpriteSet> images = Get(m_slots[kInlineImageSlot].id, false);
    if (!images)
        return false;
    graphics::InlineImageTable table;
    table.entries.reserve(images->entries.size());
    for (const SpriteSetEntry& entry : images->entries) {
        graphics::InlineImage image{entry.width, entry.height, {}};
        // An image without a sprite keeps its place, so the numbering of the table follows the
        // set.
        if (entry.sprite)
            image.sprite = MakeShared<graphics::SpriteTextSprite>(entry.sprite);
        table.entries.push_back(std::move(image));
    }
    graphics::ReplaceInlineImageTable(std::move(table));
    m_ready = true;
    return true;
}

const LoadResult& SpriteSetOverheadSource::Load(std::int32_t spriteId, shared_ptr<config::CachedObject>& out)
{
    if (spriteId < 0)
        return LoadResult::Failed();
    shared_ptr<SpriteSet> set = m_sets.Get(spriteId, true);
    // An empty set is reported as pending, not failed, so the caller can ask again; only a
    // negative id fails outright.
    if (!set)
        return LoadResult::Pending();
    out = std::move(set);
    return LoadResult::Ready();
}

graphics::SpriteRef SpriteSetOverheadSource::FirstSprite(const config::CachedObject& sprite)
{
    // An object of another type, like a set without entries, gives an empty reference, which
    // IsValid turns into false.
    const auto* set = dynamic_cast<const SpriteSet*>(&sprite);
    return set && !set->entries.empty() ? set->entries.front().sprite : graphics::SpriteRef();
}

bool SpriteSetOverheadSource::IsValid(const config::CachedObject& sprite) const
{
    const graphics::SpriteRef first = FirstSprite(sprite);
    return first && first->IsReady();
}

}  // namespace kor::game
