#pragma once

#include "content/kx5/ArchiveDescriptor.h"
#include "graphics/ui/sprites/Image.h"
#include "graphics/ui/sprites/Sprite.h"
#include "graphics/ui/sprites/SpritePage.h"
#include "graphics/ui/sprites/SpriteTextures.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::graphics {

class TextureManager;

// Turns sprite keys into shared records whose pictures live in atlas pages: loads sprite sets from
// the sprite archive (first image, one-pixel edge border), takes pictures the caller already has
// and reserves blank rectangles for item icons. Pending loads are retried once per frame, released
// slots linger and empty pages go once per tick. Main thread only; no lock.
class SpriteCache {
public:
    // Steady clock in nanoseconds.
    using Clock = std::function<std::int64_t()>;

    struct PendingLoad {
        SpriteRef m_sprite;
        bool m_wait = false;
    };
    struct PagePlacement {
        SpritePageRef m_page;
        SpritePage::Placement m_placement;
    };

    static constexpr std::int64_t kDeadlineNs = 300'000'000'000;

    SpriteCache(SpriteTextures& textures, Clock clock);
    ~SpriteCache();
    SpriteCache(const SpriteCache&) = delete;
    SpriteCache& operator=(const SpriteCache&) = delete;

    // Attaches the cache; the client and archive must outlive it or the next Shutdown.
    void Init(TextureManager* owner, Kx5Client* contentStore, const config::ArchiveDescriptor* archive);
    // The record for key: existing, else (not for icon keys) a new one loaded now or left pending;
    // empty for an icon key without a record. mode 1: do not wait for a disk read under way.
    SpriteRef GetSprite(std::uint64_t key, const SpritePageRef& pageHint, std::int32_t mode);
    SpriteRef FindSprite(std::uint64_t key, const SpritePageRef& pageHint) const;
    // One load attempt; the caller tests readiness.
    void LoadSprite(const SpriteRef& sprite, const SpritePageRef& pageHint, bool wait);
    // Puts image into a page and attaches the record; a picture no page can take marks the record
    // refused and leaves it not ready.
    void PlaceImage(const SpriteRef& sprite, const Image& image, std::int32_t border, std::int32_t contentWidth,
                    std::int32_t contentHeight, const SpritePageRef& pageHint);
    // A new ready sprite of the caller's width x height RGBA pixels under a generated key; empty
    // before Init, after Shutdown, or when the picture cannot be placed.
    SpriteRef CreateFromImage(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                              std::int32_t border, const ImageMargins& margins, const SpritePageRef& pageHint);
    // A new record owning a blank width x height rectangle; empty when it cannot be placed.
    SpriteRef GetSpriteRegion(std::uint64_t key, std::int32_t width, std::int32_t height);
    // Page choice and slot reservation for a picture of width x height (border included).
    PagePlacement UploadToAtlasPage(std::uint64_t key, std::int32_t width, std::int32_t height,
                                    const SpritePageRef& pageHint);
    void PinSprite(std::uint32_t group, std::int32_t spriteId, bool flag);
    void UnpinGroup(std::uint32_t group);
    void RetryPendingLoads();
    void ExpirePages();
    // Releases every page: loadable placed records are queued again (largest first), the others detached.
    void Shutdown();
    void Clear();
    void ResetDeadline();

    const std::vector<SpritePageRef>& GetPages() const { return m_pages; }
    const std::vector<PendingLoad>& GetPending() const { return m_pending; }
    std::int64_t GetDeadline() const { return m_deadline; }

private:
    void AdjustPins(std::uint64_t key, std::int32_t delta);

    SpriteTextures& m_textures;
    Clock m_clock;
    TextureManager* m_owner = nullptr;
    Kx5Client* m_contentStore = nullptr;
    const config::ArchiveDescriptor* m_archive = nullptr;
    std::vector<SpritePageRef> m_pages;
    std::int32_t m_nextPageIndex = 0;
    std::vector<PendingLoad> m_pending;
    std::uint64_t m_imageCounter = 0;
    std::map<std::uint32_t, std::vector<std::uint64_t>> m_pins;
    std::int64_t m_deadline = 0;
    std::vector<Image> m_decoded;
};

}  // namespace kor::graphics
