#pragma once

#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/OverheadMarkers.h"

#include <cstdint>
#include <memory>

namespace kor::config {
class DefinitionManager;
}

namespace kor {

class ShellHost;

// The hit marks and health bars the update blocks give a client NPC or player. The markers are
// made on the first block that needs them, sized by the gameplay defaults (mark slot count, bar
// track count, bar track limit); the mark and bar types come from the definition manager's lists.
// Main thread.
class EntityOverheadMarks {
public:
    // The defaults record's values when the definitions give none.
    static constexpr std::int32_t kDefaultMarkSlots = 4;
    static constexpr std::int32_t kDefaultTrackCount = 3;
    static constexpr std::int32_t kDefaultTrackLimit = 2;

    // host: null leaves every type unknown and the default sizes.
    explicit EntityOverheadMarks(ShellHost* host) : m_host(host) {}

    void AddHitsplat(std::int32_t type1, std::int32_t amount1, std::int32_t type2, std::int32_t amount2,
                     std::int32_t cycle, std::int32_t delay);
    void SetHealthBar(const game::HealthBarUpdate& bar);
    void RemoveHealthBar(std::int32_t type);

    // Null until a block brought a mark or a bar.
    game::OverheadMarkers* Get() { return m_markers.get(); }
    game::OverheadTypeLookup& GetTypes();
    // Tests hand their own types (null: back to the definition manager's).
    void UseTypes(game::OverheadTypeLookup* types) { m_testTypes = types; }

private:
    config::DefinitionManager* GetManager() const;
    game::OverheadMarkers& Ensure();

    ShellHost* m_host;
    game::OverheadTypeLookup* m_testTypes = nullptr;
    std::unique_ptr<game::ManagerOverheadTypes> m_managerTypes;
    std::unique_ptr<game::OverheadMarkers> m_markers;
};

}  // namespace kor
