/*
 * Connects the item icon preload to the running program and drives it one step per call. The cache
 * exists only if the stored list loads; without it the part stays idle. Step waits for loaded
 * definitions, runs updates until the preload completes, and from that same call on checks whether
 * the list needs saving. Drawing and pinning both use the program's sprite cache.
 */
#include "sk2client/services/ItemIconCachePart.h"

#include "content/kx5/LoadResult.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "sk2client/services/ItemIconCache.h"
#include "sk2client/services/ItemViewSide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <memory>
#include <optional>
#include <string>

namespace kor {
namespace {

constexpr std::int32_t kIconCacheItemListType = 10;

// Null while the program has no fonts, since the sprite cache belongs to them.
graphics::SpriteCache* IconCacheSprites()
{
    ProgramFonts* fonts = GetProgramFonts();
    return fonts ? &fonts->sprites : nullptr;
}

config::DefinitionManager* IconCacheDefinitions(ShellHost& host)
{
    auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return definitions ? definitions->GetManager() : nullptr;
}

// The pin count of an icon's sprite record, when the sprite cache has one.
class SpritePinCounts final : public IconPreloadCounts {
public:
    std::int32_t* GetPreloadCount(std::uint64_t key) override
    {
        graphics::SpriteCache* sprites = IconCacheSprites();
        if (!sprites)
            return nullptr;
        // The result points into the sprite's own record, so a caller that raises the count pins
        // the sprite itself.
        const graphics::SpriteRef sprite = sprites->GetSprite(key, {}, 2);
        return sprite ? &sprite->m_pinCount : nullptr;
    }
};

// The preload draws through the program's item views, as the interfaces' item graphics do.
class ProgramIconPreloadGraphics final : public IconPreloadGraphics {
public:
    // The views are given functions, not pointers, so they can be built before the definition
    // manager or the fonts exist.
    explicit ProgramIconPreloadGraphics(ShellHost& host)
        : m_host(host), m_views([this] { return IconCacheDefinitions(m_host); },
                                [this] { return m_host.GetLanguageIndex(); }, &IconCacheSprites)
    {
    }

    // A false answer makes the preload delete the key from the saved list, so definitions that are
    // not loaded yet must count as defined.
    bool IsItemDefined(std::int32_t itemId) override
    {
        config::DefinitionManager* manager = IconCacheDefinitions(m_host);
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return true;  // nothing can be said yet
        auto* items = dynamic_cast<config::ItemTypeList*>(manager->GetList(kIconCacheItemListType));
        if (!items)
            return false;
        // Only a failed load status makes the item undefined; a lookup that leaves the status null
        // does not.
        const LoadResult* status = nullptr;
        items->Get(itemId, &status);
        return !(status && status->IsFailed());
    }

    ui::SpriteLoad DrawIcon(ui::Graphic& graphic) override { return graphic.RenderItemIcon(m_views); }

private:
    ShellHost& m_host;
    ProgramItemViews m_views;
};

class ProgramItemIconCache final : public ItemIconCachePart {
public:
    explicit ProgramItemIconCache(ShellHost& host) : m_host(host), m_graphics(host)
    {
        // Beside the client's settings (the store of the shader programs' list too).
        if (m_list.Load("client"))
            m_cache.emplace(m_list, m_graphics, &m_pins);
    }

    ItemIconCache* GetCache() override { return m_cache ? &*m_cache : nullptr; }

    void Step(std::uint64_t nowMs) override
    {
        if (!m_cache)
            return;
        if (!m_cache->IsComplete()) {
            config::DefinitionManager* manager = IconCacheDefinitions(m_host);
            // Waiting here also keeps the 30-second limit of the icons from starting before their
            // items can be looked up.
            if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
                return;
            m_cache->Update(nowMs);
            if (!m_cache->IsComplete())
                return;
            // The size is read from the list because the cache has already emptied its snapshot.
            // The frame count covers update steps, not the calls spent waiting for definitions.
            core::Logger::Get().Write("item icons: " + std::to_string(m_list.GetSize()) + " listed, preloaded in " +
                                          std::to_string(m_cache->GetFramesRun()) + " frames",
                                      kLogInfo);
        }
        // The flag is read on both sides of the check: a change from true to false is how a save
        // is noticed and logged.
        const bool changed = m_list.IsChanged();
        m_cache->SaveCheck(nowMs);
        if (changed && !m_list.IsChanged())
            core::Logger::Get().Write("item icons: list of " + std::to_string(m_list.GetSize()) + " saved", kLogInfo);
    }

private:
    ShellHost& m_host;
    // Declaration order matters. Members are destroyed from the last up, so the cache goes before
    // the list and graphics it refers to, and the pin counts are still there during the list's
    // final save.
    SpritePinCounts m_pins;
    ProgramIconPreloadGraphics m_graphics;
    ItemIconPreloadList m_list{&m_pins};  // saved once more when the part goes
    std::optional<ItemIconCache> m_cache;
};

}  // namespace

SubsystemHandle MakeItemIconCachePart(ShellHost& host) { return std::make_unique<ProgramItemIconCache>(host); }

}  // namespace kor
