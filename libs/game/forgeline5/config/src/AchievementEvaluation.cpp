/*
 * Works out how far a player has come with an achievement, as a status code or as progress in
 * ten-thousandths, from stats, variables, quests and other achievements. The public methods gather
 * what a call reads into an AchievementEvaluation; Evaluate then marks the id in the memo, lets
 * EvaluateBody add up the requirement groups and stores the result. References to other
 * achievements recurse through Evaluate with the same memo, which ends cycles and saves repeated
 * work. The memo is keyed by id alone, so one memo must serve only one combination of stats,
 * variable store and day.
 */
#include "game/forgeline5/config/AchievementType.h"

#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionLists.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/config/PlayerStats.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "heap/Memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

// Sections: the memo; what an evaluation reaches; entry values; EvaluateRequirementsImpl;
// prerequisites; TotalCompletedPoints and GetTrackedValue.
//
// Data outside the limits the evaluation divides by (groups required 0, a group of size 0) gives
// quotient 0; a definition that cannot be had (the manager not loaded, a list not made, an absent id)
// makes its entry not met and adds nothing; a stat id outside the table reads 0.
namespace kor::config {

// ---- The memo

namespace {

// Must be a power of two, because m_mask is the slot count less one and selects slots by a bitwise
// and. Grow keeps this true by doubling.
constexpr std::size_t kMemoInitialSlots = 16384;  // 8,192 ids at half load

// The last memo's block of the first size, kept per thread for the next memo: script commands make
// one memo per call, and a fresh block of this size costs page faults each time.
struct SpareMemoBlock {
    // Null while a live memo has taken the block or before one was given back; what is left is
    // freed when the thread ends.
    void* block = nullptr;
    ~SpareMemoBlock() { memory::Deallocate(block); }
};
// Being per thread, the block changes hands without a lock.
thread_local SpareMemoBlock t_spareMemoBlock;

}  // namespace

// Takes the spare block out of the thread's holder, so a second memo alive on the same thread
// finds none and allocates its own.
AchievementMemo::AchievementMemo()
{
    void* block = std::exchange(t_spareMemoBlock.block, nullptr);
    if (!block)
        block = memory::AllocateAligned(kMemoInitialSlots * sizeof(Slot), alignof(Slot));
    m_slots = static_cast<Slot*>(block);
    m_mask = kMemoInitialSlots - 1;
    // A reused block still holds the previous memo's entries, so every id has to be cleared. The
    // results can stay, since they are read only where the id matches.
    for (std::size_t slot = 0; slot <= m_mask; ++slot)
        m_slots[slot].id = kEmptyId;
}

AchievementMemo::~AchievementMemo()
{
    // Only a block of the first size may be kept, because the constructor takes that size for
    // granted. A grown table, or a block when a spare is already held, is freed.
    if (m_mask + 1 == kMemoInitialSlots && !t_spareMemoBlock.block)
        t_spareMemoBlock.block = m_slots;
    else
        memory::Deallocate(m_slots);
}

// Returns the slot that holds the id, or the empty slot where it belongs. With 16384 slots, id 1
// starts at slot 14769 and id 2 at 13154.
std::size_t AchievementMemo::SlotOf(std::int32_t id) const
{
    // Fibonacci hashing spreads neighbouring ids; linear probing from there.
    std::size_t slot = (static_cast<std::uint32_t>(id) * 0x9E3779B1u) & m_mask;
    // The loop ends because Set keeps at least half of the slots empty; a full table would make it
    // run forever for an absent id.
    while (m_slots[slot].id != id && m_slots[slot].id != kEmptyId)
        slot = (slot + 1) & m_mask;
    return slot;
}

// The pointer goes into the table, so a later Set that grows the table leaves it dangling; copy
// the value before evaluating further.
const std::int32_t* AchievementMemo::Find(std::int32_t id) const
{
    // The empty marker would match an unused slot and return a result that was never written.
    if (id == kEmptyId) [[unlikely]]
        return nullptr;
    const Slot& slot = m_slots[SlotOf(id)];
    return slot.id == id ? &slot.result : nullptr;
}

void AchievementMemo::Set(std::int32_t id, std::int32_t result)
{
    if (id == kEmptyId) [[unlikely]]
        return;
    Slot* slot = &m_slots[SlotOf(id)];
    if (slot->id != id) {
        // Only a new id counts towards the load. With 16384 slots the 8192nd id still fits (16384
        // > 16384 is false), and the 8193rd makes the table grow.
        if ((m_count + 1) * 2 > m_mask + 1) {
            Grow();
            // Growing moves the entries to a new block, so the slot found before is no longer
            // valid.
            slot = &m_slots[SlotOf(id)];
        }
        slot->id = id;
        ++m_count;
    }
    slot->result = result;
}

void AchievementMemo::Grow()
{
    Slot* old = m_slots;
    const std::size_t oldSlots = m_mask + 1;
    m_slots = static_cast<Slot*>(memory::AllocateAligned(oldSlots * 2 * sizeof(Slot), alignof(Slot)));
    m_mask = oldSlots * 2 - 1;
    for (std::size_t slot = 0; slot <= m_mask; ++slot)
        m_slots[slot].id = kEmptyId;
    // The new block and mask are already in place, so SlotOf looks for the free slot in the new
    // table. Entries must be placed afresh because the larger mask changes their start slots.
    for (std::size_t slot = 0; slot < oldSlots; ++slot)
        if (old[slot].id != kEmptyId)
            m_slots[SlotOf(old[slot].id)] = old[slot];
    memory::Deallocate(old);
}

// ---- What an evaluation reaches

namespace {

// A test set by a caller in place of the quest's own completion check; null: the quest's own.
QuestRequirementTest g_questRequirementTest = nullptr;

// The variable store as the quest checks read it.
class StoreVariables final : public VariableProvider {
public:
    explicit StoreVariables(game::VarDomainStorage& store) : m_store(store) {}

    // The interface passes a raw pointer while the store wants a shared one. The result shares
    // ownership with the definition's own owner and points at the derived type; without such an
    // owner the variable reads 0.
    Variant GetVariable(const VarType* type) const override
    {
        const shared_ptr<Definition> self = type ? type->SharedFromThis() : shared_ptr<Definition>();
        if (!self)
            return Variant(std::int32_t{0});
        return m_store.GetValue(shared_ptr<VarType>(self, const_cast<VarType*>(type)));
    }
    std::int32_t GetVarbit(const VarBitType* varbit) const override
    {
        const shared_ptr<Definition> self = varbit ? varbit->SharedFromThis() : shared_ptr<Definition>();
        if (!self)
            return 0;
        return m_store.GetVarbit(shared_ptr<VarBitType>(self, const_cast<VarBitType*>(varbit)));
    }
    // Completion reads progress variables only.
    std::int32_t GetQuestPointTotal() const override { return 0; }

private:
    game::VarDomainStorage& m_store;
};

// A result that adds nothing and meets nothing: a reference that cannot be had.
constexpr std::int32_t kUnavailableResult = AchievementMemo::kInProgress;

// Everything one top-level call reads, resolved once through the achievement's owner list.
struct AchievementEvaluation {
    const game::PlayerStats& stats;
    game::VarDomainStorage& store;
    std::int32_t day = 0;
    AchievementMemo* memo = nullptr;
    DefinitionManager* manager = nullptr;
    DefinitionCachePolicy<AchievementType>* achievements = nullptr;
    DefinitionCachePolicy<VarBitType>* varbits = nullptr;
    DefinitionCachePolicy<QuestType>* quests = nullptr;
    const VarDomain* playerDomain = nullptr;

    // Pointers that cannot be resolved stay null, and the readers below test them before use. A
    // call therefore still runs, with the affected entries not met.
    AchievementEvaluation(const game::PlayerStats& s, game::VarDomainStorage& v, std::int32_t d, AchievementMemo* m,
                          DefinitionList* list)
        : stats(s), store(v), day(d), memo(m)
    {
        if (!list)
            return;
        // Set before the manager is checked, so references to other achievements work even when
        // variables and quests cannot be read.
        achievements = list->GetPolicyOf<AchievementType>();
        if (const auto* owner = dynamic_cast<const OwnerHoldingList*>(list))
            manager = owner->GetManager();
        if (!manager || manager->GetState() != DefinitionManager::kLoaded)
            return;
        if (DefinitionList* varbitList = manager->GetList(69))
            varbits = varbitList->GetPolicyOf<VarBitType>();
        if (DefinitionList* questList = manager->GetList(35))
            quests = questList->GetPolicyOf<QuestType>();
        // Stays null while the manager is not loaded, which is why ReadVarp tests it as well as
        // the manager.
        playerDomain = VarDomain::ById(0);
    }
};

// ---- Entry values

struct EntrySum {
    // Wide enough that adding up many 32-bit values does not overflow.
    std::int64_t sum = 0;
    bool available = true;
};

bool ReadVarp(AchievementEvaluation& e, std::int32_t id, std::int32_t& out)
{
    if (!e.manager || !e.playerDomain)
        return false;
    const shared_ptr<VarType>& definition = e.manager->GetVarType(e.playerDomain, id);
    if (!definition)
        return false;
    const game::ScriptValue& value = e.store.GetValue(definition);
    // A variable that holds something other than an integer counts as 0 but still as available, so
    // its entry can be compared.
    out = value.GetType() == Variant::Type::Int32 ? value.GetInt32() : 0;
    return true;
}

bool ReadVarbit(AchievementEvaluation& e, std::int32_t id, std::int32_t& out)
{
    if (!e.varbits)
        return false;
    const shared_ptr<VarBitType> varbit = e.varbits->Get(id);
    if (!varbit)
        return false;
    out = e.store.GetVarbit(varbit);
    return true;
}

enum class SumKind : std::uint8_t { Stat, Varp, Varbit };

// Adds up the values of all ids of the entry. One unreadable id marks the whole sum unavailable,
// yet the rest are still added, because GetTrackedValue uses the sum regardless. An entry without
// ids gives 0 and is available.
EntrySum SumOf(AchievementEvaluation& e, const AchievementRequirement& entry, SumKind kind)
{
    EntrySum result;
    for (const std::int32_t id : entry.ids) {
        std::int32_t value = 0;
        switch (kind) {
        case SumKind::Stat: value = e.stats.GetLevel(id); break;
        case SumKind::Varp: result.available &= ReadVarp(e, id, value); break;
        case SumKind::Varbit: result.available &= ReadVarbit(e, id, value); break;
        }
        result.sum += value;
    }
    return result;
}

// The tested bit of the entry's variable, or -1 when the variable cannot be had.
std::int32_t TestedBit(AchievementEvaluation& e, const AchievementRequirement& entry, bool varbit)
{
    if (entry.ids.empty())
        return -1;
    std::int32_t value = 0;
    if (!(varbit ? ReadVarbit(e, entry.ids[0], value) : ReadVarp(e, entry.ids[0], value)))
        return -1;
    // Masking with 31 keeps the shift within the width of the value, and the unsigned cast keeps
    // the sign out of it. For the value 10, bit 3 gives 1, and so does bit 35, since 35 & 31 is 3.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(value) >> (entry.bit & 31)) & 1u);
}

bool QuestMet(AchievementEvaluation& e, const AchievementRequirement& entry)
{
    if (!e.quests || entry.ids.empty())
        return false;
    const shared_ptr<QuestType> quest = e.quests->Get(entry.ids[0]);
    if (!quest)
        return false;
    // When set, the test replaces the quest's own check entirely, and the provider below is not
    // built.
    if (g_questRequirementTest)
        return g_questRequirementTest(*quest, e.store);
    // A quest entry is met once the quest is completed.
    StoreVariables variables(e.store);
    // The manager cannot be null here, because the quest list is resolved only from a loaded
    // manager.
    ManagerDefinitionSource source(*e.manager);
    return quest->IsCompleted(variables, source);
}

// Declared ahead because evaluation is mutually recursive: EvaluateBody and the prerequisite walk
// reach Evaluate again through ReferenceResult.
std::int32_t Evaluate(const AchievementType& achievement, AchievementEvaluation& e);

// The referenced achievement's result: the memo's, else its evaluation (which the memo then holds).
std::int32_t ReferenceResult(AchievementEvaluation& e, const AchievementRequirement& entry)
{
    if (entry.ids.empty())
        return kUnavailableResult;
    const std::int32_t id = entry.ids[0];
    // The memo comes first: it holds finished results and also the in-progress marker that stops a
    // cycle from recursing.
    if (const std::int32_t* known = e.memo->Find(id))
        return *known;
    if (!e.achievements)
        return kUnavailableResult;
    const shared_ptr<AchievementType> referenced = e.achievements->Get(id);
    if (!referenced)
        return kUnavailableResult;
    return Evaluate(*referenced, e);
}

// ---- EvaluateRequirementsImpl

// Per-group arrays in the call's own storage up to kInline groups, on the heap beyond.
template <class T, std::size_t kInline>
class GroupArray {
public:
    // Only the first count elements are set to zero, so the inline part beyond them is
    // uninitialised and must not be read.
    explicit GroupArray(std::size_t count) : m_count(count)
    {
        if (count > kInline) {
            m_heap.assign(count, T{});
            m_data = m_heap.data();
        } else {
            std::fill_n(m_inline.begin(), count, T{});
            m_data = m_inline.data();
        }
    }
    // A copy's m_data would still point into the storage of the original object.
    GroupArray(const GroupArray&) = delete;
    GroupArray& operator=(const GroupArray&) = delete;
    T& operator[](std::size_t i) { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }

private:
    std::array<T, kInline> m_inline;
    std::vector<T> m_heap;
    T* m_data = nullptr;
    std::size_t m_count = 0;
};

constexpr std::size_t kInlineRequirementGroups = 127;
constexpr std::size_t kInlinePrerequisiteGroups = 32;

bool PrerequisitesMet(const AchievementType& achievement, AchievementEvaluation& e);

// Visits the requirements group by group and returns complete as soon as enough groups are done.
// Only when that fails do pending groups, the release day and the prerequisites decide, in that
// order, and after them the progress sum. An achievement whose requirements are met is thus
// complete whatever its day or prerequisites.
std::int32_t EvaluateBody(const AchievementType& a, AchievementEvaluation& e)
{
    const std::vector<std::int32_t>& counts = a.GetReqGroupCounts();
    const std::vector<std::int32_t>& sizes = a.GetReqGroupSizes();
    const std::size_t groups = counts.size();
    const std::int32_t required = a.GetReqGroupsRequired();
    // The full 10000 is shared out over the required groups and then over each group's size,
    // rounding down both times: 3 groups give 3333 each, and a group of size 2 gives 1666 per
    // entry.
    const std::int32_t base = required > 0 ? 10000 / required : 0;

    GroupArray<std::uint8_t, kInlineRequirementGroups> done(groups);
    GroupArray<std::uint8_t, kInlineRequirementGroups> donePending(groups);
    GroupArray<std::int64_t, kInlineRequirementGroups> progress(groups);
    std::int32_t doneCount = 0;

    for (std::size_t g = 0; g < groups; ++g) {
        const std::int32_t groupRequired = counts[g];
        // The sizes may be fewer than the counts; a group without a size has weight 0 but can
        // still be done.
        const std::int32_t size = g < sizes.size() ? sizes[g] : 0;
        const std::int64_t w = size > 0 ? base / size : 0;
        const auto group = static_cast<std::int32_t>(g);
        std::int32_t met = 0;
        std::int32_t pending = 0;

        // A met entry; true when that completes the achievement.
        auto countMet = [&](bool atLeast) {
            ++met;
            // Under the at-least test the condition stays true for later entries, so done[g] keeps
            // the group from being counted twice.
            const bool reached = atLeast ? met >= groupRequired : met == groupRequired;
            if (reached && !done[g]) {
                done[g] = 1;
                if (++doneCount == required)
                    return true;
            }
            progress[g] += w;
            return false;
        };
        auto sumEntries = [&](const FlatRequirements& list, SumKind kind) {
            for (const AchievementRequirement& entry : list) {
                // The flat lists mix the entries of all groups, so each pass picks out its own.
                if (entry.group != group)
                    continue;
                const EntrySum s = SumOf(e, entry, kind);
                if (!s.available)
                    continue;
                // An entry that falls short earns a share of its weight: a sum of 30 towards 40
                // with weight 2500 adds 30 * 2500 / 40 = 1875.
                if (s.sum < entry.value) {
                    // 0 <= sum < value: the divisor is positive; a negative sum adds nothing.
                    if (s.sum > 0)
                        progress[g] += s.sum * w / entry.value;
                } else if (countMet(false)) {
                    return true;
                }
            }
            return false;
        };
        auto bitEntries = [&](const FlatRequirements& list, bool varbit) {
            for (const AchievementRequirement& entry : list) {
                if (entry.group != group)
                    continue;
                const std::int32_t bit = TestedBit(e, entry, varbit);
                // The first test rejects the -1 of an unreadable variable, which a small enough
                // entry value would otherwise accept. A bit earns no partial progress.
                if (bit >= 0 && bit >= entry.value && countMet(false))
                    return true;
            }
            return false;
        };

        // The chain stops at the first list that completes the achievement, so the later lists are
        // not read.
        if (sumEntries(a.GetStatReqs(), SumKind::Stat) || sumEntries(a.GetVarpReqs(), SumKind::Varp) ||
            sumEntries(a.GetVarbitReqs(), SumKind::Varbit) || bitEntries(a.GetVarpTestbitReqs(), false) ||
            bitEntries(a.GetVarbitTestbitReqs(), true))
            return AchievementType::kComplete;
        for (const AchievementRequirement& entry : a.GetQuestReqs())
            if (entry.group == group && QuestMet(e, entry) && countMet(false))
                return AchievementType::kComplete;
        for (const AchievementRequirement& entry : a.GetAchievementReqs()) {
            if (entry.group != group)
                continue;
            // May evaluate the other achievement in full, with everything that one refers to in
            // turn.
            const std::int32_t r = ReferenceResult(e, entry);
            if (r == AchievementType::kComplete) {
                if (countMet(true))
                    return AchievementType::kComplete;
            } else if (r == AchievementType::kNotYetAvailable) {
                ++pending;
            } else if (r > 0) {
                // The other achievement's progress scales the weight: 5000 of 10000 with weight
                // 2500 adds 1250.
                progress[g] += r * w / 10000;
            }
        }
        // The group would be done if its pending references were: with 3 required, 1 met and 2
        // pending are enough.
        if (!a.GetAchievementReqs().empty() && pending > 0 && met + pending >= groupRequired)
            donePending[g] = 1;
    }

    std::int32_t doneOrPending = 0;
    // A group that is both done and pending counts once.
    for (std::size_t g = 0; g < groups; ++g)
        doneOrPending += (done[g] || donePending[g]) ? 1 : 0;
    if (doneOrPending == required)
        return AchievementType::kNotYetAvailable;
    if (e.day < a.GetReleaseDay())
        return AchievementType::kNotYetAvailable;
    if (!PrerequisitesMet(a, e)) {
        e.memo->Set(a.GetId(), AchievementType::kPrerequisitesNotMet);
        return AchievementType::kPrerequisitesNotMet;
    }

    std::int64_t total = 0;
    // When every group is needed the order does not matter, so the sort is skipped. The sign test
    // matters because a negative count turns into a huge one in the cast.
    if (static_cast<std::size_t>(required) == groups && required >= 0) {
        for (const std::int64_t value : progress)
            total += value;
    } else if (required > 0) {
        // The best R groups; with fewer groups than R, all there are.
        std::sort(progress.begin(), progress.end(), std::greater<>());
        // With 2 groups required and progress of 5000, 1250 and 3000, the sorted array gives 5000
        // + 3000 = 8000. Sorting loses the group numbers, which are not needed any more.
        const std::size_t take = std::min(groups, static_cast<std::size_t>(required));
        for (std::size_t g = 0; g < take; ++g)
            total += progress[g];
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
}

std::int32_t Evaluate(const AchievementType& achievement, AchievementEvaluation& e)
{
    const std::int32_t id = achievement.GetId();
    // A disabled achievement is settled before any requirement is read, so it never recurses.
    if (achievement.IsDisabled()) {
        e.memo->Set(id, AchievementType::kDisabled);
        return AchievementType::kDisabled;
    }
    // A reference back to this achievement while it is evaluated finds it in progress: cycles end.
    e.memo->Set(id, AchievementMemo::kInProgress);
    const std::int32_t result = EvaluateBody(achievement, e);
    // Replaces the in-progress marker, so later references within the same memo get the final
    // result without another evaluation.
    e.memo->Set(id, result);
    return result;
}

// ---- Prerequisites

// Walks the prerequisite entries of one group list by list, counting met entries; when the count
// reaches required, calls reached() (true stops the walk with true) and skips the rest of that list.
template <class Reached>
bool WalkPrerequisiteGroup(const AchievementType& a, AchievementEvaluation& e, std::size_t g, std::int32_t required,
                           Reached&& reached)
{
    // Shared by all the lists of the group, so entries of different kinds add up to one count.
    std::int32_t met = 0;
    // The met entries of one list; true when the walk is to stop.
    auto walk = [&](const GroupedRequirements& list, auto&& isMet) {
        // A list may hold fewer groups than the achievement has; a missing group simply has no
        // entries of that kind.
        if (g >= list.size())
            return false;
        for (const AchievementRequirement& entry : list[g]) {
            if (!isMet(entry))
                continue;
            // The count only rises, so it equals the required number once at most, and reached()
            // runs no more than once per group even though later lists are still walked.
            if (++met == required)
                return reached();
        }
        return false;
    };
    auto sumMet = [&e](SumKind kind) {
        // The kind is captured by value because the returned lambda outlives the call that made
        // it.
        return [&e, kind](const AchievementRequirement& entry) {
            const EntrySum s = SumOf(e, entry, kind);
            return s.available && s.sum >= entry.value;
        };
    };
    auto bitMet = [&e](bool varbit) {
        return [&e, varbit](const AchievementRequirement& entry) {
            const std::int32_t bit = TestedBit(e, entry, varbit);
            // The bit must equal the value exactly, so a prerequisite with value 0 asks for a
            // clear bit, whereas a requirement with value 0 accepts either state.
            return bit >= 0 && bit == entry.value;
        };
    };
    auto questMet = [&e](const AchievementRequirement& entry) { return QuestMet(e, entry); };
    auto achievementMet = [&e](const AchievementRequirement& entry) {
        const std::int32_t r = ReferenceResult(e, entry);
        // A referenced achievement that is not yet available satisfies a prerequisite, while among
        // the requirements it only counts as pending.
        return r == AchievementType::kComplete || r == AchievementType::kNotYetAvailable;
    };
    return walk(a.GetStatPrereqs(), sumMet(SumKind::Stat)) || walk(a.GetVarpPrereqs(), sumMet(SumKind::Varp)) ||
           walk(a.GetVarbitPrereqs(), sumMet(SumKind::Varbit)) || walk(a.GetVarpTestbitPrereqs(), bitMet(false)) ||
           walk(a.GetVarbitTestbitPrereqs(), bitMet(true)) || walk(a.GetQuestPrereqs(), questMet) ||
           walk(a.GetAchievementPrereqs(), achievementMet);
}

bool PrerequisitesMet(const AchievementType& a, AchievementEvaluation& e)
{
    if (a.IsDisabled())
        return false;
    const std::int32_t groupsRequired = a.GetPrereqGroupsRequired();
    // With no groups required there is nothing to satisfy, whatever entries are present.
    if (groupsRequired <= 0)
        return true;
    const std::vector<std::int32_t>& counts = a.GetPrereqGroupCounts();
    GroupArray<std::int32_t, kInlinePrerequisiteGroups> groupMet(counts.size());
    std::int32_t metGroups = 0;
    for (std::size_t g = 0; g < counts.size(); ++g) {
        const bool allMet = WalkPrerequisiteGroup(a, e, g, counts[g], [&] {
            groupMet[g] = 1;
            // Returning true ends the walk and the loop over the groups at once; for 2 required
            // groups, the first returns false and the second true.
            return ++metGroups == groupsRequired;
        });
        if (allMet)
            return true;
    }
    return false;
}

}  // namespace

// Returns the test it replaces, so a caller can put that one back afterwards.
QuestRequirementTest SetQuestRequirementTest(QuestRequirementTest test)
{
    const QuestRequirementTest previous = g_questRequirementTest;
    g_questRequirementTest = test;
    return previous;
}

std::int32_t AchievementType::EvaluateRequirements(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                                   std::int32_t day) const
{
    // A fresh memo per call means that changes to stats or variables between calls are seen.
    AchievementMemo memo;
    return EvaluateRequirementsImpl(stats, varStore, day, memo);
}

std::int32_t AchievementType::EvaluateRequirementsImpl(const game::PlayerStats& stats,
                                                       game::VarDomainStorage& varStore, std::int32_t day,
                                                       AchievementMemo& memo) const
{
    // The owner list is where the evaluation finds the manager and, through it, the variables and
    // quests.
    AchievementEvaluation e(stats, varStore, day, &memo, GetOwner());
    return Evaluate(*this, e);
}

bool AchievementType::ArePrerequisitesMet(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                          std::int32_t day, AchievementMemo& memo) const
{
    // This path does not mark the achievement itself as in progress. A prerequisite that refers
    // back to it evaluates it once through Evaluate, which sets the marker and ends the cycle.
    AchievementEvaluation e(stats, varStore, day, &memo, GetOwner());
    return PrerequisitesMet(*this, e);
}

bool AchievementType::IsPrerequisiteGroupMet(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                             std::int32_t day, std::int32_t group) const
{
    if (m_disabled)
        return false;
    // Comes before the range check, so without required groups even a group number out of range
    // gives true.
    if (m_prereqGroupsRequired <= 0)
        return true;
    if (group < 0 || static_cast<std::size_t>(group) >= m_prereqGroupCounts.size())
        return false;
    AchievementMemo memo;
    AchievementEvaluation e(stats, varStore, day, &memo, GetOwner());
    // The callback returns true, so the walk ends with true as soon as the group's own count is
    // reached, without regard to the other groups.
    return WalkPrerequisiteGroup(*this, e, static_cast<std::size_t>(group),
                                 m_prereqGroupCounts[static_cast<std::size_t>(group)], [] { return true; });
}

// ---- TotalCompletedPoints and GetTrackedValue

std::int32_t AchievementType::TotalCompletedPoints(const game::PlayerStats& stats, game::VarDomainStorage& varStore,
                                                   DefinitionList& list)
{
    DefinitionCachePolicy<AchievementType>* policy = list.GetPolicyOf<AchievementType>();
    if (!policy)
        return 0;
    AchievementMemo memo;
    // Day 0 does not change the total: completion is decided before the day is read, and only
    // complete achievements add points.
    AchievementEvaluation e(stats, varStore, 0, &memo, &list);
    for (std::int32_t id = 0; id < list.GetIdLimit(); ++id) {
        // An earlier achievement may already have evaluated this one as a reference.
        if (memo.Find(id))
            continue;
        const LoadResult* status = nullptr;
        const shared_ptr<AchievementType> achievement = policy->Get(id, &status);
        // Achievements worth no points are not evaluated for their own sake. They can still enter
        // the memo as references, where they add 0.
        if (status->IsReady() && achievement && achievement->GetPoints() != 0)
            memo.Set(id, Evaluate(*achievement, e));
    }
    std::int64_t total = 0;
    // Totals are taken from the memo after the loop, so each id counts once however many
    // achievements refer to it.
    memo.ForEach([&](std::int32_t id, std::int32_t result) {
        if (result != kComplete)
            return;
        if (const shared_ptr<AchievementType> achievement = policy->Get(id))
            total += achievement->GetPoints();
    });
    return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

std::int32_t AchievementType::GetTrackedValue(const game::PlayerStats& stats, game::VarDomainStorage& varStore) const
{
    const FlatRequirements* list = nullptr;
    SumKind kind = SumKind::Stat;
    switch (m_trackedKind) {
    case 0: list = &m_statReqs; kind = SumKind::Stat; break;
    case 1: list = &m_varpReqs; kind = SumKind::Varp; break;
    case 2: list = &m_varbitReqs; kind = SumKind::Varbit; break;
    default: return -1;
    }
    std::int32_t seen = 0;
    for (const AchievementRequirement& entry : *list) {
        if (entry.group != m_trackedGroup)
            continue;
        // The index counts only entries of the tracked group: index 1 picks the second entry of
        // that group, wherever it stands in the list.
        if (seen++ == m_trackedIndex) {
            // The memo can be null because SumOf reads only stats and variables and does not
            // follow references.
            AchievementEvaluation e(stats, varStore, 0, nullptr, GetOwner());
            // Availability is ignored here, so a variable that cannot be read counts as 0 in the
            // tracked value.
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(SumOf(e, entry, kind).sum, INT32_MIN, INT32_MAX));
        }
    }
    // The group has no entry at the tracked index; an unknown kind gives the same -1.
    return -1;
}

}  // namespace kor::config
