#pragma once

#include "ui/components/ItemViews.h"
#include "ui/components/models/ModelSprite.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kor::config {
class DefinitionManager;
struct ModelBuildContext;
}  // namespace kor::config
namespace kor::graphics {
class SpriteCache;
}

namespace kor {

// What the program's graphics, texts and buttons show of an item: menu names and short amount texts
// from the definition manager's item list in the client's language, the amount font from the
// gameplay defaults' standard font slots, and icons through the item icon renderer. The icons' models
// build with the given build context (the program's model builds; none: no model builds) and draw
// with what the render owner source gives (the interface drawing's model programs). An icon answers
// Pending while its item is defined or its model builds or waits for a renderer, and Failed once the
// item list says it is not or its model record does not exist; a failed holder is not asked again. Icon uses go to the use sink (the item-icon cache) when there is one. Main thread; each
// getter may answer null (no manager, no sprite cache).
class ProgramItemViews final : public ui::ItemViewSide {
public:
    using ManagerSource = std::function<config::DefinitionManager*()>;
    using LanguageSource = std::function<std::int32_t()>;
    using SpriteSource = std::function<graphics::SpriteCache*()>;
    using IconUseSink = std::function<void(std::uint64_t)>;
    // What the icons' models draw with (null while there is nothing to draw with).
    using RenderOwnerSource = std::function<ui::ModelRenderOwner*()>;

    ProgramItemViews(ManagerSource manager, LanguageSource language, SpriteSource sprites, IconUseSink uses = {},
                     const config::ModelBuildContext* models = nullptr, RenderOwnerSource renderers = {});

    // The standard font slots: the thirteen ids of the gameplay defaults' id block, in order.
    static constexpr std::size_t kStandardFontSlots = 13;

    bool GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out) override;
    bool RequestItemIcon(ui::ItemIconHolder& holder, std::int32_t itemId, std::int64_t amount, std::int32_t width,
                         std::int32_t height, bool playerAppearance) override;
    void CancelItemIcon(ui::ItemIconHolder& holder) override { holder.request.reset(); }
    void RecordIconUse(std::int64_t iconKey) override;
    void GetShortAmountText(std::int32_t itemId, std::int64_t amount, std::uint8_t mode, std::string& out) override;
    std::int32_t GetStandardFontId(std::size_t slot) const override;

private:
    ManagerSource m_manager;
    LanguageSource m_language;
    SpriteSource m_sprites;
    IconUseSink m_uses;
    const config::ModelBuildContext* m_models;
    RenderOwnerSource m_renderers;
    // Stands in while the source answers none: nothing draws.
    ui::ModelRenderOwner m_renderOwner;
};

}  // namespace kor
