/*
 * Answers what the interface asks about an item: its menu name, its short amount text, its
 * standard font ids and its icon. Nothing is cached here: each call asks the manager, language,
 * sprite and renderer sources again, so a reload or a language change shows at the next call. Icon
 * requests are polled. The holder keeps the settings and the two model slots between calls, and
 * RequestItemIcon moves it from Pending to Ready or Failed.
 */
#include "sk2client/services/ItemViewSide.h"

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemText.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/ModelBuilding.h"
#include "game/forgeline5/config/icons/ItemIconRenderer.h"

#include <array>

namespace kor {
namespace {

constexpr std::int32_t kIconItemType = 10;
constexpr std::int32_t kFontDefaultsFile = 3;

// The renderer's record of one holder: its settings and the two model slots it builds into.
struct IconRequest final : ui::ItemIconRequest {
    config::ItemIconSettings settings;
    util::AsyncModel main;
    util::AsyncModel link;
};

// Null covers three cases alike: no manager, definitions not yet in the loaded state, and a list
// of another type under this number. RequestItemIcon treats them all as "ask again later".
config::ItemTypeList* LoadedItems(config::DefinitionManager* manager)
{
    if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
        return nullptr;
    return dynamic_cast<config::ItemTypeList*>(manager->GetList(kIconItemType));
}

}  // namespace

ProgramItemViews::ProgramItemViews(ManagerSource manager, LanguageSource language, SpriteSource sprites,
                                   IconUseSink uses, const config::ModelBuildContext* models,
                                   RenderOwnerSource renderers)
    : m_manager(std::move(manager)), m_language(std::move(language)), m_sprites(std::move(sprites)),
      m_uses(std::move(uses)), m_models(models), m_renderers(std::move(renderers))
{
}

void ProgramItemViews::RecordIconUse(std::int64_t iconKey)
{
    // Key -1 stands for "no icon", and the sink takes unsigned keys, so it must be dropped before
    // the cast would turn it into the largest 64-bit value.
    if (m_uses && iconKey != -1)
        m_uses(static_cast<std::uint64_t>(iconKey));
}

bool ProgramItemViews::GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out)
{
    return config::ItemText::MenuName(out, itemId, static_cast<std::uint64_t>(amount), m_manager(), m_language());
}

void ProgramItemViews::GetShortAmountText(std::int32_t itemId, std::int64_t amount, std::uint8_t mode,
                                          std::string& out)
{
    // A failed lookup empties the caller's string, so text left from an earlier item is not shown.
    if (!config::ItemText::ShortAmountText(out, itemId, amount, mode, m_manager(), m_language()))
        out.clear();
}

std::int32_t ProgramItemViews::GetStandardFontId(std::size_t slot) const
{
    config::DefinitionManager* manager = m_manager();
    const auto* defaults =
        manager ? dynamic_cast<const config::GameplayDefaults*>(manager->GetDefaultsRecord(kFontDefaultsFile))
                : nullptr;
    // The slot is checked before the array is indexed; slots 0 to 12 are valid, and 13 or above
    // gives -1 just as missing defaults do.
    if (!defaults || slot >= kStandardFontSlots)
        return -1;
    const config::GameplayDefaults& d = *defaults;
    // The position in this array is the slot number, so the order must stay: slots 0 to 5 come
    // from markerIds, 6 is the single markerId, 7 to 10 come from markerIds4 and 11 to 12 from
    // markerIds2. Slot 8, for instance, gives markerIds4[1].
    const std::array<std::int32_t, kStandardFontSlots> ids{
        d.markerIds[0],  d.markerIds[1],  d.markerIds[2],  d.markerIds[3],  d.markerIds[4],
        d.markerIds[5],  d.markerId,      d.markerIds4[0], d.markerIds4[1], d.markerIds4[2],
        d.markerIds4[3], d.markerIds2[0], d.markerIds2[1]};
    return ids[slot];
}

bool ProgramItemViews::RequestItemIcon(ui::ItemIconHolder& holder, std::int32_t itemId, std::int64_t amount,
                                       std::int32_t width, std::int32_t height, bool)
{
    // Until the definitions are loaded nothing can be said of the item: it is asked for again.
    config::ItemTypeList* items = LoadedItems(m_manager());
    if (!items) {
        holder.state = ui::SpriteLoad::Pending;
        return false;
    }
    if (!holder.request)
        holder.request = std::make_unique<IconRequest>();
    // The unchecked cast holds because line of creation above is the one place here that fills the
    // request, and with this type.
    auto& request = static_cast<IconRequest&>(*holder.request);
    // Without a build context models never build: defined items stay Pending.
    config::ItemListIconSource source(*items, m_models ? *m_models : config::ModelBuildContext{}, nullptr);
    ui::ModelRenderOwner* owner = m_renderers ? m_renderers() : nullptr;
    config::ItemIconRenderer renderer(owner ? *owner : m_renderOwner, m_sprites ? m_sprites() : nullptr);
    bool changed = false;
    const LoadResult& answer = renderer.Render(request.main, request.link, request.settings, itemId, amount, source,
                                               false, width, height, changed);
    // A ready answer without a sprite does not count as Ready; it falls through to Pending and the
    // holder is asked again.
    if (answer.IsReady() && request.settings.sprite) {
        holder.sprite = request.settings.sprite;
        holder.iconKey = static_cast<std::int64_t>(request.settings.lastKey);
        holder.state = ui::SpriteLoad::Ready;
        return changed;
    }
    holder.state = answer.IsFailed() ? ui::SpriteLoad::Failed : ui::SpriteLoad::Pending;
    // Failure is final, so the settings and model slots are released now; a Pending holder must
    // keep them, as the build goes on in them.
    if (holder.state == ui::SpriteLoad::Failed)
        holder.request.reset();
    return false;
}

}  // namespace kor
