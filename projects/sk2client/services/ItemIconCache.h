#pragma once

#include "content/cache/ItemIconPreloadList.h"
#include "ui/components/Graphic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor {

// What the item-icon preload draws with. Main thread.
class IconPreloadGraphics {
public:
    virtual ~IconPreloadGraphics() = default;
    // Around one preload step's draws.
    virtual void BeginIcons() {}
    virtual void EndIcons() {}
    // False when the item has no definition (or there is no item list): its key leaves the list.
    virtual bool IsItemDefined(std::int32_t itemId) = 0;
    // Draws the graphic at (0, 0); Ready once its icon has a picture.
    virtual ui::SpriteLoad DrawIcon(ui::Graphic& graphic) = 0;
};

// Draws the item icons of the preload list ahead of use, at most 100 a step, until every listed
// icon is ready; afterwards the list learns the icons the interfaces show (Add). An icon still not
// ready 30 s after its first draw leaves the list like an icon whose item is gone (logged once), so
// that one icon cannot keep the preload and its status text up for the whole run. Main thread.
class ItemIconCache {
public:
    static constexpr std::size_t kRingSize = 100;
    static constexpr std::uint64_t kNeverReadyMs = 30000;

    // list and graphics must outlive the cache.
    ItemIconCache(ItemIconPreloadList& list, IconPreloadGraphics& graphics, IconPreloadCounts* counts);

    // One preload step at nowMs (milliseconds of a monotonic clock).
    void Update(std::uint64_t nowMs);
    // After the preload: saves a changed list at most every 30,000 ms.
    void SaveCheck(std::uint64_t nowMs) { m_list.Update(nowMs); }
    // An item graphic shows a newly drawn icon; ignored until the preload is complete.
    void Add(std::uint64_t key) { m_list.Touch(key); }

    bool IsComplete() const { return m_complete; }
    std::int32_t GetProgress() const { return m_progress; }
    std::size_t GetCursor() const { return m_cursor; }
    std::size_t GetEntryCount() const { return m_entries.size(); }
    // The graphic of a ring slot (null when empty).
    const ui::Graphic* GetSlot(std::size_t slot) const;
    std::size_t GetFramesRun() const { return m_framesRun; }

    // "Pre-loading inventory icons...<percent>%" in the interface language.
    static std::string StatusText(std::int32_t language, std::uint32_t percent);
    // A fresh graphic showing the icon of key (one of the item, its outline, flags and shadow).
    static std::unique_ptr<ui::Graphic> MakeIconGraphic(std::uint64_t key);

private:
    struct Slot {
        std::unique_ptr<ui::Graphic> graphic;
        std::uint64_t firstDrawMs = 0;
    };
    // Takes entry index out of the list and the snapshot.
    void RemoveEntry(std::size_t index);
    void PinSprite(std::uint64_t key);

    ItemIconPreloadList& m_list;
    IconPreloadGraphics& m_graphics;
    IconPreloadCounts* m_counts;
    bool m_complete = false;
    std::size_t m_cursor = 0;
    std::int32_t m_progress = 0;
    std::size_t m_framesRun = 0;
    bool m_droppedLogged = false;
    std::vector<std::uint64_t> m_entries;  // the list's keys while the preload runs
    std::vector<Slot> m_slots;             // the render ring: kRingSize while the preload runs
};

}  // namespace kor
