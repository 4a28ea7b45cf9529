#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <optional>

namespace kor::config {
class AchievementType;
class DefinitionManager;
class QuestType;
}  // namespace kor::config

namespace kor::game {
class ClientVarStore;
class VarDomainStorage;
struct PlayerStats;
}  // namespace kor::game

namespace kor::opcode {

// What the quest and achievement commands test of the player while one command runs: the player's
// variables (domain 0; their defaults without a store), stat levels (0 without stats), the loaded
// definitions and today's game day number. Main thread; lives for one command.
class PlayerProgress final : public config::VariableProvider {
public:
    explicit PlayerProgress(game::ScriptState& state);

    // The definitions while they are loaded; null before.
    config::DefinitionManager* GetDefinitions() const { return m_definitions; }
    config::DefinitionSource& GetSource();
    game::VarDomainStorage& GetVars() { return *m_vars; }
    const game::PlayerStats& GetStats() const { return *m_stats; }
    // Days since 2002-02-27 by the client's clock and offset; 0 without a clock.
    std::int32_t GetDay() const { return m_day; }
    // Whether the signed-in account lifts the stats' level caps.
    bool HasExtendedLimits() const { return m_extendedLimits; }

    // The integer of the player variable or varbit of id; 0 without a definition, and for a
    // variable that holds another kind.
    std::int32_t VarpValue(std::int32_t id) const;
    std::int32_t VarbitValue(std::int32_t id) const;
    // The level the stat's experience gives; 0 outside the stat table.
    std::int32_t StatLevel(std::int32_t id) const;

    // The definitions by id, each type's empty one where none is loaded.
    shared_ptr<config::AchievementType> Achievement(std::int32_t id) const;
    shared_ptr<config::QuestType> Quest(std::int32_t id) const;
    // The achievement's evaluation for today.
    std::int32_t Evaluate(const config::AchievementType& achievement);
    // Whether some progress variable of the quest (then some varbit) reached its finished value.
    bool QuestFinished(const config::QuestType& quest);

    // VariableProvider over the store; the quest points are the store's cached total.
    Variant GetVariable(const config::VarType* type) const override;
    std::int32_t GetVarbit(const config::VarBitType* varbit) const override;
    std::int32_t GetQuestPointTotal() const override;

private:
    config::DefinitionManager* m_definitions = nullptr;
    game::ClientVarStore* m_store = nullptr;
    game::VarDomainStorage* m_vars = nullptr;
    const game::PlayerStats* m_stats = nullptr;
    std::int32_t m_day = 0;
    bool m_extendedLimits = false;
    std::optional<config::ManagerDefinitionSource> m_source;
};

}  // namespace kor::opcode
