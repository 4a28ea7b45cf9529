/*
 * Hands out shared sprite records and packs their pictures into atlas pages that are made and
 * dropped on demand. A request first looks for a live or waiting record, then loads the archive
 * group, decodes it, adds a border and places it on a page. Records that are not ready wait in
 * m_pending, where RetryPendingLoads tries them again. ExpirePages drops pages without live slots,
 * and Shutdown puts reloadable records back on the waiting list. Archive loads need Init first. A
 * placed record and its page refer to each other until the slot is freed or the page released.
 */
#include "graphics/ui/sprites/SpriteCache.h"

#include "content/kx5/ByteBufferView.h"
#include "content/kx5/Kx5Client.h"
#include "graphics/ui/sprites/DecodeSpriteSet.h"

#include <algorithm>
#include <mutex>

namespace kor::graphics {
namespace {

constexpr std::int32_t kLargePageSize = 4096;
constexpr std::int32_t kIconPageSize = 1536;
constexpr std::int32_t kLowQualityPageSize = 2048;
// Lifetimes are in milliseconds while the clock counts nanoseconds; SpritePage::ExpireSlots
// converts them.
constexpr std::int32_t kDefaultLifetimeMs = 15'000;
constexpr std::int32_t kIconLifetimeMs = 600'000;

template <class... Args>
SpriteRef MakeSprite(Args&&... args)
{
    return ObjectPool<Sprite>::MakeShared(std::forward<Args>(args)...);
}

bool SamePage(const SpritePageRef& a, const SpritePageRef& b)
{
    return a.Get() == b.Get();
}

// A hint narrows the search to that one page, whatever its kind; without one, every page of the
// key's kind qualifies.
bool IsCandidate(const SpritePageRef& page, const SpritePageRef& pageHint, SpritePageKind kind)
{
    return pageHint ? SamePage(page, pageHint) : page->GetKind() == kind;
}

}  // namespace

SpriteCache::SpriteCache(SpriteTextures& textures, Clock clock) : m_textures(textures), m_clock(std::move(clock)) {}

SpriteCache::~SpriteCache()
{
    Clear();
}

void SpriteCache::Init(TextureManager* owner, Kx5Client* contentStore, const config::ArchiveDescriptor* archive)
{
    m_owner = owner;
    m_contentStore = contentStore;
    m_archive = archive;
    ResetDeadline();
}

void SpriteCache::ResetDeadline()
{
    m_deadline = m_clock() + kDeadlineNs;
}

// kNoSprite skips the pages because many slots may share it, so a match would be arbitrary. A
// waiting record matches only if its page equals the hint, so a search without a hint finds just
// the waiting records that have no page.
SpriteRef SpriteCache::FindSprite(std::uint64_t key, const SpritePageRef& pageHint) const
{
    const SpritePageKind kind = PageKindOf(key);
    if (key != kNoSprite) {
        for (const SpritePageRef& page : m_pages) {
            if (!IsCandidate(page, pageHint, kind))
                continue;
            const std::int32_t slot = page->FindLiveSlot(key);
            if (slot != -1)
                return page->GetSlotSprite(slot);
        }
    }
    for (const PendingLoad& pending : m_pending)
        if (pending.m_sprite->m_key == key && SamePage(pending.m_sprite->m_page, pageHint))
            return pending.m_sprite;
    return {};
}

SpriteRef SpriteCache::GetSprite(std::uint64_t key, const SpritePageRef& pageHint, std::int32_t mode)
{
    if (SpriteRef found = FindSprite(key, pageHint))
        return found;
    // Icon sprites are not loaded from the archive here, so one that was not found above gives an
    // empty handle.
    if (!IsNegativeSpriteKey(key) && (key & kIconSpriteBit))
        return {};
    SpriteRef sprite = MakeSprite();
    if (!sprite)
        return {};
    sprite->m_key = key;
    sprite->m_page = pageHint;
    sprite->m_pageIndex = pageHint ? pageHint->GetIndex() : -1;
    // Groups may have pinned this key before the record existed. Two groups holding it give a
    // starting count of 2, which UnpinGroup later takes back one at a time.
    for (const auto& [group, keys] : m_pins)
        sprite->m_pinCount += static_cast<std::int32_t>(std::count(keys.begin(), keys.end(), key));
    const bool wait = mode == 0 || mode == 2;
    LoadSprite(sprite, pageHint, wait);
    // Whatever kept the record from being ready, it is listed, so later requests share it through
    // FindSprite instead of asking the archive again.
    if (!sprite->IsReady())
        m_pending.push_back({sprite, wait});
    return sprite;
}

void SpriteCache::LoadSprite(const SpriteRef& sprite, const SpritePageRef& pageHint, bool wait)
{
    // A negative key names no archive group (-1 is "no sprite"); a refused picture stays refused.
    if (IsNegativeSpriteKey(sprite->m_key) || sprite->m_refused || sprite->m_fromImage)
        return;
    // This is no refusal: the record keeps waiting and a later try can succeed. Records carried
    // over a Shutdown rely on this until the next Init.
    if (!m_contentStore || !m_archive || !m_textures.IsContextReady())
        return;
    Kx5BufferRef bytes;
    const LoadResult& answer = m_contentStore->GetGroup(bytes, *m_archive, static_cast<std::uint32_t>(sprite->m_key & kSpriteIdMask),
                                                        0, 0, 1, false, wait);
    if (answer.IsFailed()) {
        // The archive has no such group: asking again gives the same answer, so the record is given up.
        sprite->m_refused = true;
        return;
    }
    // The data is still on its way, so the record is not refused and RetryPendingLoads will ask
    // again.
    if (!answer.IsReady())
        return;
    ByteBufferView view = ByteBufferView::Of(bytes);
    m_decoded.clear();
    if (!DecodeSpriteSet(m_decoded, view) || m_decoded.empty() || m_decoded.front().IsEmpty()) {
        // Nothing to place, now or later: an empty picture has no edges for its border.
        sprite->m_refused = true;
        m_decoded.clear();
        return;
    }
    // Only the first picture of the set is used. Its size is copied out because clearing m_decoded
    // ends this reference.
    const Image& first = m_decoded.front();
    const std::int32_t width = first.Width();
    const std::int32_t height = first.Height();
    // The one-pixel border repeats the edge colours, so sampling slightly past the content does
    // not pick up a neighbour on the page. A 30 x 20 picture takes a 32 x 22 rectangle, but the
    // record keeps 30 x 20 as its content size.
    const Image bordered = first.CopyWithBorder(1, false);
    m_decoded.clear();
    PlaceImage(sprite, bordered, 1, width, height, pageHint);
}

// Reserves a rectangle, uploads the pixels and ties the record to its slot. A failed reservation
// marks the record refused, which stops later loads. Without a page texture the upload is skipped
// and the record is still placed.
void SpriteCache::PlaceImage(const SpriteRef& sprite, const Image& image, std::int32_t border,
                             std::int32_t contentWidth, std::int32_t contentHeight, const SpritePageRef& pageHint)
{
    PagePlacement placed = UploadToAtlasPage(sprite->m_key, image.Width(), image.Height(), pageHint);
    if (!placed.m_placement.m_added) {
        sprite->m_refused = true;
        return;
    }
    SpritePage& page = *placed.m_page;
    const auto& rect = placed.m_placement.m_rect;
    if (page.GetTexture() && image.Pixels())
        page.GetTexture()->UpdateRegion(rect.x, rect.y, rect.width, rect.height, image.Pixels());
    page.SetSlot(placed.m_placement.m_allocationId, rect, placed.m_placement.m_slot, image.Margins(), border,
                 contentWidth, contentHeight);
    sprite->m_page = placed.m_page;
    sprite->m_pageIndex = page.GetIndex();
    sprite->m_slot = placed.m_placement.m_slot;
    page.SetSlotSprite(placed.m_placement.m_slot, sprite);
}

// Reserves space only; the pixels are sent by PlaceImage. Existing candidate pages are tried in
// order before a new page is made, even when a hint was given. Callers must test m_added, since a
// result can carry a page without a placement.
SpriteCache::PagePlacement SpriteCache::UploadToAtlasPage(std::uint64_t key, std::int32_t width, std::int32_t height,
                                                          const SpritePageRef& pageHint)
{
    PagePlacement result;
    const SpritePageKind kind = PageKindOf(key);
    for (const SpritePageRef& page : m_pages) {
        if (!IsCandidate(page, pageHint, kind))
            continue;
        SpritePage::Placement placement = page->TryAdd(key, width, height);
        if (placement.m_added) {
            result.m_page = page;
            result.m_placement = placement;
            return result;
        }
    }
    std::int32_t size = kind == SpritePageKind::Icon ? kIconPageSize : kLargePageSize;
    // Low quality takes a large page from 4096 to 2048 and leaves an icon page at 1536; the device
    // limit then applies to both.
    if (m_textures.GetTextureQualityLevel() < 1)
        size = std::min(size, kLowQualityPageSize);
    size = std::min(size, m_textures.GetMaxTextureSize());
    // A picture that even an empty page refuses gets no page: it would stay empty until expiry.
    if (width < 1 || height < 1 || width > size || height > size)
        return result;
    const std::int32_t lifetime = kind == SpritePageKind::Icon ? kIconLifetimeMs : kDefaultLifetimeMs;
    SpritePageRef page = ObjectPool<SpritePage>::MakeShared(m_nextPageIndex++, size, kind, lifetime, m_textures);
    if (!page)
        return result;
    m_pages.push_back(page);
    result.m_placement = page->TryAdd(key, width, height);
    result.m_page = page;
    return result;
}

SpriteRef SpriteCache::CreateFromImage(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                       std::int32_t border, const ImageMargins& margins, const SpritePageRef& pageHint)
{
    if (!m_owner)
        return {};
    Image image;
    if (!image.Resize(width, height, pixels))
        return {};
    image.SetMargins(margins);
    if (border != 0)
        image = image.CopyWithBorder(border, false);
    SpriteRef sprite = MakeSprite();
    if (!sprite)
        return {};
    // The counter gives each image its own key. m_fromImage keeps the record out of archive loads
    // and out of the reload groups, as its pixels cannot be fetched again.
    sprite->m_key = MakeImageKey(++m_imageCounter);
    sprite->m_fromImage = true;
    PlaceImage(sprite, image, border, width, height, pageHint);
    if (!sprite->IsReady())
        return {};
    return sprite;
}

// Reserves a borderless rectangle and returns its record at once. No pixels are uploaded here, so
// filling the area is up to the caller.
SpriteRef SpriteCache::GetSpriteRegion(std::uint64_t key, std::int32_t width, std::int32_t height)
{
    PagePlacement placed = UploadToAtlasPage(key, width, height, {});
    if (!placed.m_placement.m_added)
        return {};
    SpritePage& page = *placed.m_page;
    page.SetSlot(placed.m_placement.m_allocationId, placed.m_placement.m_rect, placed.m_placement.m_slot, {}, 0,
                 width, height);
    SpriteRef sprite = MakeSprite();
    if (!sprite)
        return {};
    sprite->m_key = key;
    sprite->m_page = placed.m_page;
    sprite->m_pageIndex = page.GetIndex();
    sprite->m_slot = placed.m_placement.m_slot;
    page.SetSlotSprite(placed.m_placement.m_slot, sprite);
    return sprite;
}

// Reaches waiting and placed records alike; a record made later takes its count from m_pins in
// GetSprite.
void SpriteCache::AdjustPins(std::uint64_t key, std::int32_t delta)
{
    for (PendingLoad& pending : m_pending)
        if (pending.m_sprite->m_key == key)
            pending.m_sprite->m_pinCount += delta;
    for (const SpritePageRef& page : m_pages) {
        for (const SpritePage::LiveEntry& entry : page->GetLiveEntries()) {
            const SpriteRef& sprite = page->GetSlotSprite(entry.m_slot);
            if (entry.m_key == key && sprite)
                sprite->m_pinCount += delta;
        }
    }
}

void SpriteCache::PinSprite(std::uint32_t group, std::int32_t spriteId, bool flag)
{
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::int64_t>(spriteId)) |
                              (flag ? 1ull << kPinFlagBit : 0);
    std::vector<std::uint64_t>& keys = m_pins[group];
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return;
    keys.push_back(key);
    // This must come before GetSprite. Existing records gain their pin here, while a new one
    // counts it from m_pins, which already holds the key; in the other order a new record would
    // end up with 2 pins instead of 1.
    AdjustPins(key, 1);
    GetSprite(key, {}, 2);
}

// Frees nothing itself: once a count is back to zero and nobody else holds the record, ExpirePages
// starts its lifetime.
void SpriteCache::UnpinGroup(std::uint32_t group)
{
    const auto found = m_pins.find(group);
    if (found == m_pins.end())
        return;
    for (std::uint64_t key : found->second)
        AdjustPins(key, -1);
    m_pins.erase(found);
}

// Compacts the list in place and keeps its order: if B of A, B, C becomes ready, C moves to index
// 1 and the list shrinks to 2.
void SpriteCache::RetryPendingLoads()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        PendingLoad& entry = m_pending[i];
        const SpriteRef& sprite = entry.m_sprite;
        // Only this list still holds the record and no group pins it, so nobody is waiting for the
        // picture.
        if (sprite.UseCount() == 1 && sprite->m_pinCount <= 0)
            continue;
        // A copy, because PlaceImage assigns m_page during the call and a reference would change
        // with it.
        const SpritePageRef hint = sprite->m_page;
        LoadSprite(sprite, hint, entry.m_wait);
        if (sprite->IsReady())
            continue;
        if (kept != i)
            m_pending[kept] = std::move(entry);
        ++kept;
    }
    m_pending.resize(kept);
}

void SpriteCache::ExpirePages()
{
    const std::int64_t now = m_clock();
    for (std::size_t i = 0; i < m_pages.size();) {
        // Hold the page while its slots expire: freeing the last record may drop the record's handle.
        const SpritePageRef page = m_pages[i];
        page->ExpireSlots(now);
        if (page->GetLiveEntries().empty())
            m_pages.erase(m_pages.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (m_deadline < now)
        m_deadline = now + kDeadlineNs;
}

// Releases the pages but keeps the pins and the waiting records, so sprites still held by others
// can load again after the next Init.
void SpriteCache::Shutdown()
{
    SpriteReloadGroups groups;
    for (const SpritePageRef& page : m_pages)
        page->Release(groups);
    m_pages.clear();
    m_nextPageIndex = 0;
    // The groups are keyed by area and walked from the back, so with ascending keys larger
    // pictures are queued first, such as 512 x 512 before 32 x 32.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group)
        for (SpriteRef& sprite : group->second)
            m_pending.push_back({std::move(sprite), true});
    m_owner = nullptr;
    m_contentStore = nullptr;
    m_archive = nullptr;
}

void SpriteCache::Clear()
{
    // Shutdown adds records to m_pending, so it has to run before that list is cleared.
    Shutdown();
    m_pins.clear();
    m_pending.clear();
    m_pages.clear();
}

}  // namespace kor::graphics
