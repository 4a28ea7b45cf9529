#pragma once

#include "content/assets/ModelBuildTask.h"
#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/ItemModels.h"
#include "game/forgeline5/config/ItemType.h"
#include "graphics/ui/sprites/Sprite.h"
#include "ui/components/models/ModelSprite.h"

#include <cstdint>

namespace kor::graphics {
class SpriteCache;
}

namespace kor::config {

// What one component keeps of the icon it shows.
struct ItemIconSettings {
    static constexpr std::uint8_t kThroughOwner = 0x20;  // build through the caller's model cache
    static constexpr std::uint8_t kDirect = 0x40;        // no sprite; the caller's size; no outline

    std::uint32_t shadowColour = 0;
    std::uint8_t outlineMode = 0;
    std::uint8_t flags = 0;
    std::uint64_t lastKey = 0;
    graphics::SpriteRef sprite;
};

// The items and their models as the icon renderer asks for them.
class IconItemSource {
public:
    virtual ~IconItemSource() = default;
    // The stack variant of amount of the item: Ready with variant set, Pending while the item loads,
    // Failed when it is not available.
    virtual const LoadResult& GetVariant(std::int32_t itemId, std::int64_t amount, const ItemType*& variant) = 0;
    // The item's interface model into slot (through the caller's model cache when throughOwner).
    virtual const LoadResult& BuildModel(const ItemType& item, util::AsyncModel& slot, bool throughOwner) = 0;
};

// The item list and the item model builder behind IconItemSource.
class ItemListIconSource final : public IconItemSource {
public:
    ItemListIconSource(ItemTypeList& items, const ModelBuildContext& context, const ItemModelOwner* owner)
        : m_items(items), m_context(context), m_owner(owner)
    {
    }
    const LoadResult& GetVariant(std::int32_t itemId, std::int64_t amount, const ItemType*& variant) override;
    const LoadResult& BuildModel(const ItemType& item, util::AsyncModel& slot, bool throughOwner) override;

private:
    ItemTypeList& m_items;
    ModelBuildContext m_context;
    const ItemModelOwner* m_owner;
};

// The sprite-cache key of an icon: the variant's id (sign-extended), 0x20000 for an id other than
// -1, the outline's low two bits << 18, 0x100000 through a cache owner, 0x200000 in direct rendering,
// the shadow colour's low 24 bits << 22.
std::uint64_t ItemIconKey(std::int32_t variantId, std::uint8_t outlineMode, bool throughOwner, bool direct,
                          std::uint32_t shadowColour);

// Renders item icons into the sprite atlas (or, in direct rendering, into icon target 2). Main
// thread only.
class ItemIconRenderer {
public:
    static constexpr std::int32_t kIconWidth = 36;
    static constexpr std::int32_t kIconHeight = 32;

    ItemIconRenderer(ui::ModelRenderOwner& owner, graphics::SpriteCache* sprites) : m_owner(owner), m_sprites(sprites) {}

    // Ready once the settings hold the icon's sprite (direct: the icon is in target 2); Pending while
    // models or textures load or targets cannot be made; Failed when the item is not available, a
    // model record is missing, or a direct icon has no area. changed: the key differs from lastKey.
    const LoadResult& Render(util::AsyncModel& mainSlot, util::AsyncModel& linkSlot, ItemIconSettings& settings,
                             std::int32_t itemId, std::int64_t amount, IconItemSource& items, bool cacheOwner,
                             std::int32_t width, std::int32_t height, bool& changed);

    // One model into target (see the header of the cpp); true when its group textures were ready.
    bool RenderItem(const ItemType& item, util::AsyncModel& slot, std::int32_t width, std::int32_t height,
                    std::uint8_t outlineMode, std::uint32_t colour, bool scaleDown, ui::ModelTarget& target,
                    bool postProcess);
    // Makes or grows icon target index to at least width x height (powers of two).
    bool EnsureTarget(std::int32_t index, std::int32_t width, std::int32_t height);

    // The icon camera of an item: the view matrix and the projection.
    static math::Matrix4 IconView(const ItemType& item, float top, std::uint8_t outlineMode, bool scaleDown);
    static math::Matrix4 IconProjection(float near, float far);

private:
    bool IsModelReady(const util::AsyncModel& slot);

    ui::ModelRenderOwner& m_owner;
    graphics::SpriteCache* m_sprites;
};

}  // namespace kor::config
