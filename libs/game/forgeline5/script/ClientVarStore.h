#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/InlineIdTable.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kor::config {
class DefinitionManager;
class QuestType;
}  // namespace kor::config

namespace kor::game {

class ChangeTracker;
class ScriptDefinitions;

// The local player's variables (domain 0). A server value becomes visible on the next client tick
// (NextChanged); a local change by a script holds the server's values back until 500 ms after the
// server update that follows it. Room for 2,048 values in each value table and 128 pending
// deadlines inside the store. Main thread.
class ClientVarStore final : public VarDomainStorage {
public:
    static constexpr std::uint64_t kDueAtOnce = 1;
    static constexpr std::uint64_t kDelay = 500;
    static constexpr std::size_t kValueRoom = 2048;
    static constexpr std::size_t kDeadlineRoom = 128;

    // Milliseconds of the program-wide clock (kor::GetMilliseconds when empty).
    using Clock = std::function<std::uint64_t()>;
    // The requirement total of the quest definitions against this store, or nothing while the
    // definitions are not ready (then the store answers 0 and keeps nothing).
    using RequirementEvaluator = std::function<std::optional<std::int32_t>(ClientVarStore&)>;

    explicit ClientVarStore(Clock clock = {});
    ClientVarStore(const ClientVarStore&) = delete;
    ClientVarStore& operator=(const ClientVarStore&) = delete;

    // Where domain-0 definitions are looked up for server updates and the drain; set during
    // start-up once the definitions exist. Without it every server update is ignored.
    void SetDefinitions(ScriptDefinitions* definitions) { m_definitions = definitions; }
    void SetRequirementEvaluator(RequirementEvaluator evaluator) { m_requirementEvaluator = std::move(evaluator); }

    // Storage slots: the visible value, else the domain's default (nothing is inserted).
    const ScriptValue& GetValue(const shared_ptr<config::VarType>& definition) override;
    // A local change: visible at once, the total stale, the deadline {now + 500, local}.
    void SetValue(const shared_ptr<config::VarType>& definition, const ScriptValue& value) override;
    // The bit rule over GetValue, written back through SetValue even when the value did not fit.
    void SetVarbit(const shared_ptr<config::VarBitType>& varbit, std::int32_t value, bool* fitted) override;

    // A server value of the variable id. Kept even while the id has no definition yet (early
    // updates can precede the definitions; the drain waits for the definition).
    void Set(std::int32_t id, const ScriptValue& value);
    // A server varbit value: the bit rule over the server value (the base's default when the server
    // never sent one); a value that does not fit leaves it unchanged. An empty handle is ignored.
    void SetVarbitFromServer(const shared_ptr<config::VarBitType>& varbit, std::int32_t value);

    // Empties both value tables and the deadlines; the requirement total turns stale.
    void Clear()
    {
        m_server.Clear();
        m_visible.Clear();
        m_deadlines.Clear();
        m_requirementTotal = -1;
        m_walkFrom = 0;
    }

    // The id of the next variable whose server value just became visible, or -1. Local entries
    // that are due are dropped silently on the way; entries without a definition stay.
    std::int32_t NextChanged();

    // The client tick's drain: every id of NextChanged enters change ring 0; a definition with
    // client code 5 sets firstFlag to (value != 0), code 6 sets secondFlag to (value == 0) when the
    // visible value is an int. Answers how many ids entered the ring.
    std::uint32_t DrainChanged(ChangeTracker& changes, bool& firstFlag, bool& secondFlag);

    // The cached requirement total; computed when stale. 0 while the definitions are not ready,
    // and then not cached.
    std::int32_t GetRequirementTotal();

    // For tests and tools.
    const ScriptValue* FindServerValue(std::int32_t id) const { return m_server.Find(id); }
    const ScriptValue* FindVisibleValue(std::int32_t id) const { return m_visible.Find(id); }
    std::size_t GetPendingCount() const { return m_deadlines.GetSize(); }
    bool HasAllocated() const { return m_server.HasGrown() || m_visible.HasGrown() || m_deadlines.HasGrown(); }

private:
    struct Deadline {
        std::uint64_t at = 0;
        bool fromServer = false;
    };

    std::uint64_t Now() const;
    shared_ptr<config::VarType> FindDefinition(std::int32_t id) const;

    Clock m_clock;
    ScriptDefinitions* m_definitions = nullptr;
    RequirementEvaluator m_requirementEvaluator;
    InlineIdTable<ScriptValue, kValueRoom> m_server;
    InlineIdTable<ScriptValue, kValueRoom> m_visible;
    InlineIdTable<Deadline, kDeadlineRoom> m_deadlines;
    std::int32_t m_requirementTotal = -1;
    // Where the last NextChanged stopped, for the time it ran at: the buckets before it held nothing
    // due then, so the next call at the same time starts there. Any new or changed deadline drops it.
    std::size_t m_walkFrom = 0;
    std::uint64_t m_walkNow = 0;
};

// A quest's requirement test against the store: true as soon as one of its player-variable
// requirements (an int value), then one of its varbit requirements, is at or above its minimum;
// false when none is or it has none.
bool QuestRequirementsMet(const config::QuestType& quest, ClientVarStore& store, ScriptDefinitions& definitions);

// The store's requirement total over the quest list (config type 35) of manager: the points of each
// quest whose requirement test passes. Nothing while the manager is not loaded; 0 without a list.
ClientVarStore::RequirementEvaluator MakeQuestRequirementEvaluator(config::DefinitionManager& manager);

}  // namespace kor::game
