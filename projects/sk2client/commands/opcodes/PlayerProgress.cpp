#include "sk2client/commands/opcodes/PlayerProgress.h"

#include "game/forgeline5/config/AchievementType.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "sk2client/commands/opcodes/CommandSides.h"

namespace kor::opcode {

namespace {

// These three type numbers go to DefinitionOrEmpty beside a class, and each must stay paired with
// its own: 35 with QuestType, 69 with VarBitType, 85 with AchievementType.
constexpr std::int32_t kProgressQuestType = 35;
constexpr std::int32_t kProgressVarbitType = 69;
constexpr std::int32_t kProgressAchievementType = 85;
constexpr std::int64_t kProgressSecondsPerDay = 86400;
constexpr std::int64_t kProgressFirstUnixDay = 11745;

// The store of a client without player variables: every variable reads its domain's default and
// nothing is kept.
class DefaultsOnlyVars final : public game::VarDomainStorage {
public:
    const game::ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override
    {
        const config::VarDomain* domain = definition ? definition->GetDomain() : nullptr;
        return domain ? domain->GetDefaultValue(*definition) : m_none;
    }
    void SetValue(const shared_ptr<config::VarType>&, const game::ScriptValue&) override {}

private:
    // A member, because GetValue returns a reference that must outlive the call.
    game::ScriptValue m_none{std::int32_t{0}};
};

// The source of a client whose definitions have not loaded: nothing is there.
class NoProgressDefinitions final : public config::DefinitionSource {
public:
    shared_ptr<config::VarType> GetVarType(std::int32_t, std::int32_t) override { return {}; }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t) override { return {}; }
    shared_ptr<config::QuestType> GetQuest(std::int32_t) override { return {}; }
    shared_ptr<config::OverheadMarkType> GetOverheadMark(std::int32_t) override { return {}; }
};

// Plain division truncates towards zero and would put second -1 in day 0; the negative branch
// gives -((1 + 86399) / 86400) = -1, and second -86400 stays in day -1 as well.
std::int32_t ProgressDay(const CommandSides& sides)
{
    // The 0 given without a clock is also the number of the first day, so callers can't tell the
    // two apart.
    if (!sides.clockSeconds)
        return 0;
    const std::int64_t seconds = sides.clockSeconds() + sides.clockOffsetMs / 1000;
    // Whole days, rounded down before 1970 too.
    const std::int64_t unixDay =
        seconds >= 0 ? seconds / kProgressSecondsPerDay : -((-seconds + kProgressSecondsPerDay - 1) / kProgressSecondsPerDay);
    // Unix day 11746 gives 1; days before 11745 come out negative.
    return static_cast<std::int32_t>(unixDay - kProgressFirstUnixDay);
}

}  // namespace

PlayerProgress::PlayerProgress(game::ScriptState& state)
{
    // One instance serves every PlayerProgress without a store; that works because its SetValue
    // keeps nothing.
    static DefaultsOnlyVars s_defaultsOnly;
    static const game::PlayerStats s_noStats;
    CommandSides* sides = GetCommandSides(state);
    if (sides) {
        // A manager in any other state counts as none, so a null m_definitions covers both cases
        // below.
        if (sides->definitions && sides->definitions->GetState() == config::DefinitionManager::kLoaded)
            m_definitions = sides->definitions;
        m_store = sides->playerVars;
        m_stats = sides->stats;
        m_day = ProgressDay(*sides);
        m_extendedLimits = sides->extendedLimits && sides->extendedLimits();
    }
    // The cast gives both branches one type, the base pointer. m_store itself stays null without a
    // store, which GetQuestPointTotal relies on.
    m_vars = m_store ? static_cast<game::VarDomainStorage*>(m_store) : &s_defaultsOnly;
    if (!m_stats)
        m_stats = &s_noStats;
    // m_source is filled exactly when m_definitions is set; GetSource picks its fallback by that.
    if (m_definitions)
        m_source.emplace(*m_definitions);
}

config::DefinitionSource& PlayerProgress::GetSource()
{
    static NoProgressDefinitions s_none;
    return m_source ? static_cast<config::DefinitionSource&>(*m_source) : s_none;
}

std::int32_t PlayerProgress::VarpValue(std::int32_t id) const
{
    if (!m_definitions)
        return 0;
    const shared_ptr<config::VarType>& definition = m_definitions->GetVarType(config::VarDomain::ById(0), id);
    if (!definition)
        return 0;
    const game::ScriptValue& value = m_vars->GetValue(definition);
    // The type is tested first, so a variable holding another kind reads as 0.
    return value.GetType() == Variant::Type::Int32 ? value.GetInt32() : 0;
}

std::int32_t PlayerProgress::VarbitValue(std::int32_t id) const
{
    // Without definitions the storage is still asked, with the empty varbit.
    return m_vars->GetVarbit(config::DefinitionOrEmpty<config::VarBitType>(m_definitions, kProgressVarbitType, id));
}

std::int32_t PlayerProgress::StatLevel(std::int32_t id) const { return m_stats->GetLevel(id); }

shared_ptr<config::AchievementType> PlayerProgress::Achievement(std::int32_t id) const
{
    return config::DefinitionOrEmpty<config::AchievementType>(m_definitions, kProgressAchievementType, id);
}

shared_ptr<config::QuestType> PlayerProgress::Quest(std::int32_t id) const
{
    return config::DefinitionOrEmpty<config::QuestType>(m_definitions, kProgressQuestType, id);
}

std::int32_t PlayerProgress::Evaluate(const config::AchievementType& achievement)
{
    return achievement.EvaluateRequirements(*m_stats, *m_vars, m_day);
}

// Passing *this makes the quest's variable reads come back through GetVariable and GetVarbit.
bool PlayerProgress::QuestFinished(const config::QuestType& quest) { return quest.IsCompleted(*this, GetSource()); }

Variant PlayerProgress::GetVariable(const config::VarType* type) const
{
    // The interface hands over a raw pointer while the storage wants a shared one, so ownership is
    // recovered from the definition. A null type, or one without a shared owner, answers the
    // integer 0.
    const shared_ptr<config::Definition> self = type ? type->SharedFromThis() : shared_ptr<config::Definition>();
    if (!self)
        return Variant(std::int32_t{0});
    // The new pointer shares self's ownership but has the derived type; const is cast away only to
    // fit the storage's signature.
    return m_vars->GetValue(shared_ptr<config::VarType>(self, const_cast<config::VarType*>(type)));
}

std::int32_t PlayerProgress::GetVarbit(const config::VarBitType* varbit) const
{
    const shared_ptr<config::Definition> self = varbit ? varbit->SharedFromThis() : shared_ptr<config::Definition>();
    if (!self)
        return 0;
    return m_vars->GetVarbit(shared_ptr<config::VarBitType>(self, const_cast<config::VarBitType*>(varbit)));
}

std::int32_t PlayerProgress::GetQuestPointTotal() const { return m_store ? m_store->GetRequirementTotal() : 0; }

}  // namespace kor::opcode
