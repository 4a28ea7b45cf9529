/*
 * Holds hitsplats and health bars in one marker store, built when the first mark or bar is added.
 * Additions pair that store with the type lookup; removal uses the store alone. Both the store's
 * sizes and the lookup depend on the definition manager, which is fetched through the host at the
 * time of use.
 */
#include "sk2client/services/EntityOverheadMarks.h"

#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

namespace kor {
namespace {

constexpr std::int32_t kOverheadGameplayDefaultsFile = 3;

}  // namespace

config::DefinitionManager* EntityOverheadMarks::GetManager() const
{
    auto* part = m_host ? m_host->PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager) : nullptr;
    return part ? part->GetManager() : nullptr;
}

game::OverheadTypeLookup& EntityOverheadMarks::GetTypes()
{
    if (m_testTypes)
        return *m_testTypes;
    config::DefinitionManager* manager = GetManager();
    // The lookup is tied to one manager, so a different pointer, null included, replaces it and
    // ends references returned earlier.
    if (!m_managerTypes || m_managerTypes->GetManager() != manager)
        m_managerTypes = std::make_unique<game::ManagerOverheadTypes>(manager);
    return *m_managerTypes;
}

game::OverheadMarkers& EntityOverheadMarks::Ensure()
{
    // Sizes are read only while building; a manager that appears later does not resize an existing
    // store.
    if (!m_markers) {
        std::int32_t slots = kDefaultMarkSlots;
        std::int32_t tracks = kDefaultTrackCount;
        std::int32_t limit = kDefaultTrackLimit;
        config::DefinitionManager* manager = GetManager();
        // No manager, a null record or one of another type all give null here, keeping the three
        // default sizes.
        if (const auto* defaults = manager ? dynamic_cast<const config::GameplayDefaults*>(
                                                 manager->GetDefaultsRecord(kOverheadGameplayDefaultsFile))
                                           : nullptr) {
            slots = defaults->markSlotCount;
            tracks = defaults->settingJ2;
            limit = defaults->settingG2;
        }
        m_markers = std::make_unique<game::OverheadMarkers>(slots, tracks, limit);
    }
    return *m_markers;
}

void EntityOverheadMarks::AddHitsplat(std::int32_t type1, std::int32_t amount1, std::int32_t type2,
                                      std::int32_t amount2, std::int32_t cycle, std::int32_t delay)
{
    // The cast wraps a negative cycle: -1 becomes 4294967295.
    Ensure().AddMarker(GetTypes(), type1, amount1, type2, amount2, static_cast<std::uint32_t>(cycle), delay);
}

void EntityOverheadMarks::SetHealthBar(const game::HealthBarUpdate& bar)
{
    Ensure().AddBarState(GetTypes(), bar.type, bar.s, bar.startCycle, bar.start, bar.end, bar.secondStart,
                         bar.secondEnd, bar.duration);
}

void EntityOverheadMarks::RemoveHealthBar(std::int32_t type)
{
    // Without a store there is no bar to remove, so none is built.
    if (m_markers)
        m_markers->RemoveBarTrack(type);
}

}  // namespace kor
