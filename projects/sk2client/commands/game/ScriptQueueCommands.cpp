// The delayed-script commands: a component schedules a script some client ticks ahead, removes
// and counts its entries. The queue's pass (ScriptQueue::Pass) runs once per client tick.
#include "game/forgeline5/requests/ScriptQueue.h"
#include "heap/Assert.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ComponentCommandList.h"
#include "sk2client/commands/opcodes/ComponentLookup.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptArguments.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// The queue; a command never runs inside a pass (the pass only queues hook requests), so a locked
// queue is a broken invariant.
game::ScriptQueue* QueueOf(ScriptState& state)
{
    // Both the command sides and their queue may be absent. Callers must test for null, and they
    // answer it with NoQueue.
    CommandSides* sides = GetCommandSides(state);
    game::ScriptQueue* queue = sides ? sides->scriptQueue : nullptr;
    // The lock is checked here so that each command gets the check along with the pointer.
    // Changing the entries while a pass holds the lock would change the list under it.
    if (queue && queue->m_queueLocked)
        core::FatalError("!m_queueLocked", "script/ScriptQueue", __LINE__, "%s", "!m_queueLocked");
    return queue;
}

// One error shared by all the queue commands, so its text carries the general name and not that of
// the command that failed.
const ScriptError& NoQueue() { return game::MakeScriptError("%s: the client has no script queue", "scriptqueue"); }

// Ownership is identity of the component object: the entry's handle is locked and its pointer
// compared, with no look at ids.
bool IsOwnedBy(const game::ScriptQueue::Entry& entry, const ui::Component* component)
{
    return entry.component.Lock().Get() == component;
}

// Takes the signature string, then the hook that the signature describes, then the delay, and
// pushes the new entry's id as a long. The order of the pops follows from the signature being
// needed to know which arguments lie on the stacks.
const ScriptError& Add(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::string signature;
    if (!PopString(state, signature))
        return StackFault();
    // The signature's int arguments need two more ints with them, one of which is the delay popped
    // further down. A signature with two ints therefore needs at least four. Checking first is why
    // the delay's pop goes untested.
    if (state.m_intCount < CountSignature(signature).ints + 2)
        return StackFault();
    ui::ScriptHook hook;
    if (!BuildScriptRequest(signature, state, hook))
        return StackFault();
    std::int32_t delay = 0;
    PopInt(state, delay);
    // A delay of 0 or less is refused before an id is taken, so a rejected call uses none up.
    if (delay <= 0)
        return game::MakeScriptError("%s: cannot add script, tick delay (%d) must be greater than 0",
                                     "cc_if_scriptqueue_add", delay);
    CommandSides* sides = GetCommandSides(state);
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    const std::int64_t id = queue->TakeNextId();
    // This tick's pass is still to come: it counts the entry down once more.
    const std::uint32_t now = sides->tickNumber ? sides->tickNumber() : 0;
    // With a delay of 3, a last pass at tick 99 and a current tick of 100, the entry is stored
    // with 4 and this tick's pass brings it back to 3. The largest int is left as it is, since
    // adding one would overflow.
    if (queue->m_lastPassTick < now && delay < std::numeric_limits<std::int32_t>::max())
        ++delay;
    game::ScriptReference reference;
    reference.scriptId = hook.scriptId;
    // The arguments are moved out, so the hook must not be used after this loop.
    for (Variant& argument : hook.arguments)
        reference.arguments.push_back(std::move(argument));
    queue->Append(component, id, reference, delay);
    // The id is what a script later hands to RemoveById or Contains. The entry is already queued
    // at this point, even if the push fails.
    return PushLong(state, id) ? game::kScriptContinue : StackFault();
}

// Goes by id alone: the component is not looked at, so a script can remove an entry that another
// component added. Pushes 1 if an entry went and 0 if none had the id.
const ScriptError& RemoveById(const ComponentHandle&, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int64_t id = 0;
    if (!PopLong(state, id))
        return StackFault();
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    auto& entries = queue->GetEntries();
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
    const bool removed = found != entries.end();
    // Erase takes a half-open range of indexes, so the entry at index 4 goes as 4 to 5.
    if (removed)
        queue->Erase(static_cast<std::size_t>(found - entries.begin()), static_cast<std::size_t>(found - entries.begin()) + 1);
    return PushInt(state, removed ? 1 : 0) ? game::kScriptContinue : StackFault();
}

// Removes the component's entries that match (keeping the others' order); how many went.
template <class Match>
std::size_t RemoveOwned(game::ScriptQueue& queue, const ui::Component* component, Match&& match)
{
    auto& entries = queue.GetEntries();
    const std::size_t before = entries.size();
    std::erase_if(entries, [&](const auto& e) { return IsOwnedBy(e, component) && match(e); });
    return before - entries.size();
}

// Drops everything the component has queued and pushes nothing, so the script gets no word of
// whether there was anything to drop.
const ScriptError& Clear(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    RemoveOwned(*queue, component.Get(), [](const auto&) { return true; });
    return game::kScriptContinue;
}

// Removes all of the component's entries for the script, not just the first. The result is a flag:
// three removed entries still push 1.
const ScriptError& RemoveScript(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t scriptId = 0;
    if (!PopInt(state, scriptId))
        return StackFault();
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    const std::size_t removed =
        RemoveOwned(*queue, component.Get(), [scriptId](const auto& e) { return e.scriptId == scriptId; });
    return PushInt(state, removed > 0 ? 1 : 0) ? game::kScriptContinue : StackFault();
}

// The reading counterpart of RemoveOwned: the same ownership test joined with a caller's match,
// leaving the queue as it was.
template <class Match>
std::int32_t CountOwned(const game::ScriptQueue& queue, const ui::Component* component, Match&& match)
{
    std::int32_t count = 0;
    for (const auto& entry : queue.GetEntries())
        if (IsOwnedBy(entry, component) && match(entry))
            ++count;
    return count;
}

// Unlike RemoveById this asks for the owner too, so the id of an entry queued by another component
// reads as 0.
const ScriptError& Contains(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int64_t id = 0;
    if (!PopLong(state, id))
        return StackFault();
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    const std::int32_t count = CountOwned(*queue, component.Get(), [id](const auto& e) { return e.id == id; });
    return PushInt(state, count > 0 ? 1 : 0) ? game::kScriptContinue : StackFault();
}

const ScriptError& Count(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    const std::int32_t count = CountOwned(*queue, component.Get(), [](const auto&) { return true; });
    return PushInt(state, count) ? game::kScriptContinue : StackFault();
}

// Pushes the number of entries and not a flag, so a script queued twice by the component reads 2.
const ScriptError& CountScript(const ComponentHandle& component, const InterfaceHandle&, Client&, ScriptState& state)
{
    std::int32_t scriptId = 0;
    if (!PopInt(state, scriptId))
        return StackFault();
    game::ScriptQueue* queue = QueueOf(state);
    if (!queue)
        return NoQueue();
    const std::int32_t count =
        CountOwned(*queue, component.Get(), [scriptId](const auto& e) { return e.scriptId == scriptId; });
    return PushInt(state, count) ? game::kScriptContinue : StackFault();
}

// Each row ties two command numbers to one handler. The table has to stay a constexpr object at
// namespace scope, because it is passed as a template argument on registration.
constexpr ComponentCommandRow kQueueCommands[] = {
    {1054, 321, &Add},          {1080, 190, &RemoveById}, {861, 1155, &Clear},        {1165, 108, &RemoveScript},
    {1309, 1588, &Contains},    {55, 54, &Count},         {1814, 739, &CountScript},
};

}  // namespace

void RegisterScriptQueueCommands(CommandTable& table)
{
    RegisterComponentCommands<kQueueCommands>(table);
}

}  // namespace kor::opcode
