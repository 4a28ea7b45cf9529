/*
 * Answers the world map's questions about fonts, definitions and sprites without waiting for any
 * of them: a caller that gets Pending or an empty result can simply ask again later. Definition
 * lookups pass through RunningManager and one shared template, which folds a missing or still
 * loading manager into the same Pending answer. Sprite references are the only thing kept between
 * calls. The last part reads variables for conditions and transforms: StoreOf picks a store by the
 * variable's domain, and the getters fall back to 0 when that finds nothing.
 */
#include "sk2client/services/WorldMapClientResources.h"

#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "ui/components/Visuals.h"

#include <cmath>

namespace kor {
namespace {

// A definition of the running manager by type and id: Ready with out set, Pending while it loads
// (and while the manager is not running), Failed without one.
template <class Def>
const LoadResult& FindWorldMapDefinition(config::DefinitionManager* manager, std::int32_t type, std::int32_t id,
                                         kor::shared_ptr<Def>& out)
{
    // Callers pass RunningManager(), so null here usually means loading has not finished, which a
    // caller must be able to tell from a definition that does not exist.
    if (!manager)
        return LoadResult::Pending();
    const LoadResult* status = nullptr;
    kor::shared_ptr<Def> found = config::FindDefinition<Def>(manager, type, id, status);
    if (status->IsPending())
        return LoadResult::Pending();
    // A ready status without an object still counts as a failure, so Ready guarantees a non-null
    // out, which the callers dereference without a further check. On Pending and Failed, out is
    // left as it was.
    if (!status->IsReady() || !found)
        return LoadResult::Failed();
    out = std::move(found);
    return LoadResult::Ready();
}

}  // namespace

config::DefinitionManager* ProgramWorldMapResources::RunningManager() const
{
    config::DefinitionManager* manager = m_sources.definitions ? m_sources.definitions() : nullptr;
    // A manager in any other state is hidden as null, so no lookup here reaches one that is still
    // loading.
    return manager && manager->GetState() == config::DefinitionManager::kLoaded ? manager : nullptr;
}

kor::shared_ptr<graphics::Font> ProgramWorldMapResources::GetFont(std::int32_t fontId)
{
    if (fontId < 0 || !m_sources.fonts)
        return {};
    return m_sources.fonts(fontId);
}

std::optional<std::int32_t> ProgramWorldMapResources::GetMapElementCount()
{
    config::DefinitionManager* manager = RunningManager();
    const config::DefinitionList* list = manager ? manager->GetList(kMapElementType) : nullptr;
    // An empty optional keeps "not known yet" apart from a real count of zero.
    if (!list)
        return std::nullopt;
    return list->GetDefinitionCount();
}

const LoadResult& ProgramWorldMapResources::GetMapElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out)
{
    return FindWorldMapDefinition(RunningManager(), kMapElementType, id, out);
}

// The answer is built in a local and copied to out only at the end, so a Pending or Failed result
// leaves the caller's value untouched.
const LoadResult& ProgramWorldMapResources::GetSceneryInfo(std::int32_t sceneryId, game::WorldMapSceneryInfo& out)
{
    config::DefinitionManager* manager = RunningManager();
    kor::shared_ptr<config::LocType> scenery;
    const LoadResult& found = FindWorldMapDefinition(manager, kSceneryType, sceneryId, scenery);
    if (!found.IsReady())
        return found;
    game::WorldMapSceneryInfo info;
    info.mapElementId = scenery->mapElement;
    info.mapIconId = scenery->mapScene;
    info.rotateMapIcon = scenery->flagM;
    info.mapIconRotationOffset = scenery->byteC;
    info.wallColour = static_cast<std::uint8_t>(scenery->interactable);
    info.mapIconFlag = scenery->flagN;
    // The element of the scenery shown now; without a result the scenery's own stays.
    if (!scenery->transforms.empty()) {
        // Dereferencing the manager relies on the Ready result above, because a null manager would
        // have come back as Pending.
        config::ManagerDefinitionSource source(*manager);
        kor::shared_ptr<config::LocType> shown;
        const LoadResult& resolved = scenery->ResolveTransform(shown, Variables(), source);
        // The whole answer is held back here; otherwise the caller would get the base scenery's
        // element while a different one may be about to replace it.
        if (resolved.IsPending())
            return LoadResult::Pending();
        // Only the map element follows the transform. Icon, rotation, wall colour and flag stay
        // those of the scenery that was asked for.
        if (resolved.IsReady() && shown)
            info.mapElementId = shown->mapElement;
    }
    out = info;
    return LoadResult::Ready();
}

// Ready does not promise an element here: when the transforms resolve to nothing, out becomes null
// and visible is false, so callers must check out. If the visibility test is still pending, out
// keeps its old value but visible has already been set to false.
const LoadResult& ProgramWorldMapResources::ResolveElement(std::int32_t id, kor::shared_ptr<config::MapElementType>& out,
                                                           bool& visible)
{
    config::DefinitionManager* manager = RunningManager();
    kor::shared_ptr<config::MapElementType> element;
    const LoadResult& found = FindWorldMapDefinition(manager, kMapElementType, id, element);
    if (!found.IsReady())
        return found;
    config::ManagerDefinitionSource source(*manager);
    kor::shared_ptr<config::MapElementType> shown =
        element->transforms.empty() ? element : element->ResolveTransform(Variables(), source);
    visible = false;
    if (shown) {
        bool test = false;
        const LoadResult& tested = shown->IsVisible(test, Variables(), source);
        if (tested.IsPending())
            return LoadResult::Pending();
        // A visibility test that fails hides the element instead of failing the call.
        visible = tested.IsReady() && test;
    }
    out = std::move(shown);
    return LoadResult::Ready();
}

std::optional<game::WorldMapSprite> ProgramWorldMapResources::GetSprite(std::int32_t spriteId)
{
    ui::SpriteRequester* sprites = m_sources.sprites ? m_sources.sprites() : nullptr;
    // This check comes before the map is indexed, so a negative id or a missing requester leaves
    // no empty entry behind.
    if (spriteId < 0 || !sprites)
        return std::nullopt;
    // The reference stays in the map, so later calls poll the same request. One that came back
    // empty is requested again at the next call.
    graphics::SpriteRef& held = m_sprites[spriteId];
    if (!held)
        held = sprites->RequestSprite(static_cast<std::uint64_t>(spriteId), kSpriteFlags);
    ui::SpriteImage image;
    if (!held || sprites->GetSpriteForDraw(held, image) != ui::SpriteLoad::Ready || !image.texture.handle)
        return std::nullopt;
    // The rect's third and fourth values are fractions of the texture's sides: 0.25 of a 256 wide
    // texture gives 64. Rounding keeps a product such as 63.999 from being cut to 63.
    const auto width = static_cast<std::int32_t>(std::lround(image.rect[2] * static_cast<float>(image.texture.width)));
    const auto height =
        static_cast<std::int32_t>(std::lround(image.rect[3] * static_cast<float>(image.texture.height)));
    // The last value adds two of the trims to the drawn height: height 20 with trims 3 and 5 gives
    // 28.
    return game::WorldMapSprite{spriteId, width, height, height + image.trim[1] + image.trim[3]};
}

bool ProgramWorldMapResources::GetMapIcon(std::int32_t mapIconId, std::int32_t& spriteId, bool& scaleToScenery)
{
    kor::shared_ptr<config::MapSceneType> icon;
    // Negative, pending and failed ids all end in false with both outputs untouched, so the caller
    // cannot tell a loading icon from a missing one.
    if (mapIconId < 0 || !FindWorldMapDefinition(RunningManager(), kMapIconType, mapIconId, icon).IsReady())
        return false;
    spriteId = icon->sprite;
    scaleToScenery = icon->sizeToFootprint;
    return true;
}

bool ProgramWorldMapResources::GetScenerySize(std::int32_t sceneryId, std::int32_t& sizeX, std::int32_t& sizeY)
{
    kor::shared_ptr<config::LocType> scenery;
    if (sceneryId < 0 || !FindWorldMapDefinition(RunningManager(), kSceneryType, sceneryId, scenery).IsReady())
        return false;
    sizeX = scenery->sizeX;
    // The definition's z size is handed out as the y size, since the map is a flat view of the
    // ground.
    sizeY = scenery->sizeZ;
    return true;
}

// ---- The client's variables ------------------------------------------------------------------

namespace {

constexpr std::int32_t kStorePlayerDomain = 0;
constexpr std::int32_t kStoreClientDomain = 2;

}  // namespace

game::VarDomainStorage* ClientStoreVariables::StoreOf(const config::VarType* type) const
{
    const config::VarDomain* domain = type ? type->GetDomain() : nullptr;
    if (!domain)
        return nullptr;
    if (domain->GetId() == kStorePlayerDomain)
        return m_playerStore ? m_playerStore() : nullptr;
    if (domain->GetId() == kStoreClientDomain)
        return m_clientStore ? m_clientStore() : nullptr;
    // Variables of other domains have no store here and therefore read as 0.
    return nullptr;
}

Variant ClientStoreVariables::GetVariable(const config::VarType* type) const
{
    game::VarDomainStorage* store = StoreOf(type);
    // The store takes a shared pointer while this interface hands over a raw one, so the owner is
    // recovered from the object itself.
    const shared_ptr<config::Definition> self = type ? type->SharedFromThis() : shared_ptr<config::Definition>();
    if (!store || !self)
        return Variant(std::int32_t{0});
    // This pointer shares ownership with self but points at the variable type, which avoids a
    // second, independent owner of the same object. The const_cast is there only to fit the
    // store's parameter type.
    return store->GetValue(shared_ptr<config::VarType>(self, const_cast<config::VarType*>(type)));
}

std::int32_t ClientStoreVariables::GetVarbit(const config::VarBitType* varbit) const
{
    const shared_ptr<config::Definition> self = varbit ? varbit->SharedFromThis() : shared_ptr<config::Definition>();
    if (!self)
        return 0;
    // A null varbit has already returned through the empty self above. The base variable, not the
    // varbit, decides which store is read.
    game::VarDomainStorage* store = StoreOf(varbit->GetBaseVariable().Get());
    return store ? store->GetVarbit(shared_ptr<config::VarBitType>(self, const_cast<config::VarBitType*>(varbit))) : 0;
}

std::int32_t ClientStoreVariables::GetQuestPointTotal() const
{
    game::ClientVarStore* store = m_playerStore ? m_playerStore() : nullptr;
    return store ? store->GetRequirementTotal() : 0;
}

}  // namespace kor
