/*
 * Steps through a snapshot of the listed icon keys in a window of up to 100 entries that starts at
 * m_cursor. The cursor moves past the unbroken run of ready icons at the front, while graphics
 * still loading wait in the ring between steps. Keys that cannot be drawn leave the list and the
 * snapshot together. Once progress reaches 100, the ring and snapshot are freed, the list is told,
 * and further updates return at once.
 */
#include "sk2client/services/ItemIconCache.h"

#include "core/log/Logger.h"

#include <array>
#include <cstdio>

namespace kor {
namespace {

// By interface language: English, German, French, Brazilian Portuguese, two without a text, Spanish.
constexpr std::array<const char*, 7> kIconPreloadLabels = {
    "Pre-loading inventory icons...",
    "Vorbereitung der Inventarsymbole...",
    "Pr\xc3\xa9" "chargement des ic\xc3\xb4nes de l'inventaire...",
    "Pr\xc3\xa9-carregando \xc3\xad" "cones do invent\xc3\xa1rio...",
    "",
    "",
    "Precargando iconos del inventario...",
};

}  // namespace

ItemIconCache::ItemIconCache(ItemIconPreloadList& list, IconPreloadGraphics& graphics, IconPreloadCounts* counts)
    : m_list(list), m_graphics(graphics), m_counts(counts)
{
}

std::string ItemIconCache::StatusText(std::int32_t language, std::uint32_t percent)
{
    // A language outside the table, such as -1 or 9, uses entry 0, so 37 percent reads
    // "Pre-loading inventory icons...37%".
    const bool known = language >= 0 && static_cast<std::size_t>(language) < kIconPreloadLabels.size();
    char text[128];
    std::snprintf(text, sizeof(text), "%s%u%%", kIconPreloadLabels[known ? static_cast<std::size_t>(language) : 0],
                  percent);
    return text;
}

// Unpacks the key: bits 0 to 16 are the item id, 18 and 19 the outline, 20 and 21 the two flags,
// 22 to 45 the shadow colour. Key 0x1404D2 gives item 1234 with outline 1, the player appearance
// flag and shadow 0.
std::unique_ptr<ui::Graphic> ItemIconCache::MakeIconGraphic(std::uint64_t key)
{
    auto graphic = std::make_unique<ui::Graphic>();
    graphic->m_sprite.outline = static_cast<std::uint8_t>((key >> 18) & 3);
    graphic->m_sprite.shadowColour = static_cast<std::uint32_t>((key >> 22) & 0xFFFFFF);
    std::uint8_t flags = 0;
    if ((key >> 20) & 1)
        flags |= ui::ItemIconHolder::kPlayerAppearance;
    if ((key >> 21) & 1)
        flags |= ui::ItemIconHolder::kNoPreload;
    graphic->SetItem(static_cast<std::int32_t>(key & 0x1FFFF), 1);
    graphic->m_item.icon.flags = flags;
    graphic->m_item.icon.iconKey = -1;
    return graphic;
}

const ui::Graphic* ItemIconCache::GetSlot(std::size_t slot) const
{
    return slot < m_slots.size() ? m_slots[slot].graphic.get() : nullptr;
}

void ItemIconCache::RemoveEntry(std::size_t index)
{
    // The list goes first because the key is read from the snapshot. Shrinking both keeps their
    // sizes equal, so Update does not take a new snapshot.
    m_list.Remove(m_entries[index]);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

// Raises the count only from zero or below, so an icon drawn over several steps is pinned once: 0
// becomes 1 and then stays.
void ItemIconCache::PinSprite(std::uint64_t key)
{
    std::int32_t* pins = m_counts ? m_counts->GetPreloadCount(key) : nullptr;
    if (pins && *pins <= 0)
        ++*pins;
}

void ItemIconCache::Update(std::uint64_t nowMs)
{
    if (m_complete)
        return;
    ++m_framesRun;
    // The stored keys arrive before the first step; the list only shrinks here while it runs.
    if (m_entries.size() != m_list.GetSize())
        m_entries = m_list.GetKeys();
    if (m_slots.empty())
        m_slots.resize(kRingSize);
    m_graphics.BeginIcons();

    std::size_t i = m_cursor;
    // Entries before the cursor were ready in earlier steps and are not drawn again, so they are
    // counted from the start.
    std::uint32_t rendered = static_cast<std::uint32_t>(m_cursor);
    bool contiguous = true;
    std::size_t visits = 0;
    // At most 100 consecutive indices are kept in a step, so no two of them share a ring slot.
    while (i < m_entries.size() && visits < kRingSize) {
        const std::uint64_t key = m_entries[i];
        Slot& slot = m_slots[i % kRingSize];
        if (!slot.graphic) {
            slot.graphic = MakeIconGraphic(key);
            slot.firstDrawMs = nowMs;
            if (!m_graphics.IsItemDefined(slot.graphic->m_item.itemId)) {
                slot.graphic.reset();
                // The index stays as it is, because the next entry has moved into this place; the
                // visit is not counted either.
                RemoveEntry(i);
                continue;
            }
        }
        const ui::SpriteLoad state = m_graphics.DrawIcon(*slot.graphic);
        if (state != ui::SpriteLoad::Ready && nowMs - slot.firstDrawMs >= kNeverReadyMs) {
            // Never ready (or failed): dropped like an icon whose item is gone.
            if (!m_droppedLogged) {
                m_droppedLogged = true;
                char text[96];
                std::snprintf(text, sizeof(text), "item icons: icon %llx not ready after 30 s, dropped from the list",
                              static_cast<unsigned long long>(key));
                core::Logger::Get().Write(text, kLogWarning);
            }
            slot.graphic.reset();
            RemoveEntry(i);
            continue;
        }
        if (state == ui::SpriteLoad::Ready) {
            ++rendered;
            // With entries 0, 1 and 3 ready and 2 still loading, the cursor stops at 2 while three
            // count as rendered. Entry 3 keeps its graphic and is drawn again next step.
            if (contiguous) {
                m_cursor = i + 1;
                slot.graphic.reset();
            }
        } else {
            contiguous = false;
        }
        PinSprite(key);
        ++i;
        ++visits;
    }
    m_graphics.EndIcons();

    if (m_entries.empty()) {
        m_progress = 100;
        m_complete = true;
    } else {
        // The division rounds down, so 249 of 250 gives 99 and completion waits for the last icon.
        m_progress = static_cast<std::int32_t>(rendered * 100u / static_cast<std::uint32_t>(m_entries.size()));
        m_complete = m_progress == 100;
    }
    if (m_complete) {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_list.SetPreloadDone(true);
        m_entries.clear();
        m_entries.shrink_to_fit();
    }
}

}  // namespace kor
