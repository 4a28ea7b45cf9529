// The hook setters: one body per hook slot (both forms), the two typed setters and the clearing of
// a component's whole record; the argument signature reader they share with the script queue.
#include "sk2client/commands/opcodes/ComponentForms.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptArguments.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace kor::opcode {

// Takes a script call off the script stacks, as a signature string describes it, and stores it in
// one slot of a component's hook table. SetHook drives this: it pops the signature and any watched
// ids, checks every count, then lets BuildScriptRequest pop the arguments and the script id. The
// slot handlers differ in slot number, watched list and type check. Registration walks a table of
// slots at compile time and gives each handler a by-id and an active command.
SignatureNeeds CountSignature(std::string_view signature)
{
    SignatureNeeds needs;
    for (char c : signature) {
        // Letters other than 's' and 'l' count as ints, so "isl" needs one of each kind and "iix"
        // needs three ints.
        if (c == 's')
            ++needs.strings;
        else if (c == 'l')
            ++needs.longs;
        else
            ++needs.ints;
    }
    return needs;
}

bool BuildScriptRequest(std::string_view signature, game::ScriptState& state, ui::ScriptHook& out)
{
    const SignatureNeeds needs = CountSignature(signature);
    // The extra int is the script id, which lies beneath the int arguments. Nothing is popped
    // until this check passes, so a false return leaves the stacks and out as they were.
    if (state.m_intCount < needs.ints + 1 || state.m_longCount < needs.longs ||
        !TopStringsAreStrings(state, needs.strings))
        return false;
    std::vector<Variant> arguments(signature.size());
    // The last argument was pushed last, so walking the signature backwards puts each value at its
    // own index.
    for (std::size_t i = signature.size(); i-- > 0;) {
        if (signature[i] == 's') {
            game::ScriptValue& slot = state.m_stringStack[--state.m_stringCount];
            arguments[i] = std::move(slot);
            // The popped slot is reset so that it does not keep a moved-from value above the new
            // stack top.
            slot = game::ScriptValue();
        } else if (signature[i] == 'l') {
            arguments[i] = Variant(state.m_longStack[--state.m_longCount]);
        } else {
            arguments[i] = Variant(state.m_intStack[--state.m_intCount]);
        }
    }
    const std::int32_t scriptId = state.m_intStack[--state.m_intCount];
    // An id of -1 yields an empty hook. The arguments are popped by then, so the stacks end
    // balanced in this case too.
    if (scriptId == -1) {
        out = ui::ScriptHook{};
        return true;
    }
    out.scriptId = scriptId;
    out.arguments = std::move(arguments);
    return true;
}

namespace {

using game::ScriptError;
using game::ScriptState;
using ComponentHandle = shared_ptr<ui::Component>;

// The shared body of the setters: the signature, a "Y" list, the invocation stored in slot.
const ScriptError& SetHook(game::HookProperties& hooks, std::uint8_t slot, std::vector<std::int32_t>* list,
                           ScriptState& state)
{
    std::string signature;
    if (!PopString(state, signature))
        return StackFault();
    std::int32_t count = 0;
    // A trailing 'Y' is a marker, not an argument, and must go before the letters are counted. For
    // "iY" with two ids the int stack holds, from the top: the count 2, two ids, one argument, the
    // script id.
    const bool hasList = !signature.empty() && signature.back() == 'Y';
    if (hasList) {
        signature.pop_back();
        if (!PopInt(state, count))
            return StackFault();
    }
    // Every count is checked before a list changes or a value is taken.
    const SignatureNeeds needs = CountSignature(signature);
    // A negative count is taken as zero. The 64-bit type keeps the sum below from wrapping when a
    // script passes a huge count.
    const std::uint64_t ids = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    if (state.m_intCount < ids + needs.ints + 1 || state.m_longCount < needs.longs ||
        !TopStringsAreStrings(state, needs.strings))
        return StackFault();
    if (ids > 0) {
        // A slot without a watched list drops the ids.
        if (list) {
            // The last id is on top, so filling from the back keeps the order in which the script
            // pushed them.
            list->resize(ids);
            for (std::size_t i = ids; i-- > 0;)
                (*list)[i] = state.m_intStack[--state.m_intCount];
        } else {
            state.m_intCount -= static_cast<std::uint32_t>(ids);
        }
    }
    ui::ScriptHook hook;
    if (!BuildScriptRequest(signature, state, hook))
        return StackFault();
    hooks.m_table.Set(slot, hook);
    return game::kScriptContinue;
}

// The list is chosen at compile time, so m_watched is never indexed by a slot outside the watched
// range.
template <std::uint8_t Slot>
const ScriptError& SetSlot(const ComponentHandle&, game::HookProperties* hooks, Client&, ScriptState& state)
{
    std::vector<std::int32_t>* list = nullptr;
    if constexpr (Slot >= game::HookProperties::kFirstWatchedEvent &&
                  Slot < game::HookProperties::kFirstWatchedEvent + game::HookProperties::kWatchedListCount)
        list = &hooks->m_watched[Slot - game::HookProperties::kFirstWatchedEvent];
    return SetHook(*hooks, Slot, list, state);
}

constexpr std::uint8_t kMessageCardType = 18;
constexpr std::uint8_t kCutsceneLayerType = 7;

// The type is checked before anything is popped. Slot 53 has no watched list, so ids given with a
// 'Y' signature are dropped.
const ScriptError& SetMessageCardUpdated(const ComponentHandle& component, game::HookProperties* hooks, Client&,
                                         ScriptState& state)
{
    if (component->GetType() != kMessageCardType)
        return game::MakeScriptError("%s: attempting to call function on a non-CRMView object",
                                     "cc_if_crmview_setonupdated");
    return SetHook(*hooks, 53, nullptr, state);
}

const ScriptError& SetCutsceneFinished(const ComponentHandle& component, game::HookProperties* hooks, Client&,
                                       ScriptState& state)
{
    if (component->GetType() != kCutsceneLayerType)
        return game::MakeScriptError("%s: attempting to call function on a non-Cutscene Layer object",
                                     "cc_if_cutscenelayer_setoncutscenefinished");
    return SetHook(*hooks, 54, nullptr, state);
}

// Drops the component's hook record as a whole instead of slot by slot, and takes nothing off the
// stacks.
const ScriptError& ClearHooks(const ComponentHandle& component, game::HookProperties*, Client&, ScriptState&)
{
    component->m_hooks.reset();
    return game::kScriptContinue;
}

// One slot with its two command ids: row {43, 721, 241} makes 721 the by-id form and 241 the
// active form of slot 43.
struct HookSetter {
    std::uint8_t slot;
    std::uint16_t byId;
    std::uint16_t active;
};

// Slots 17, 29, 35 and 36 have no setter; 53 and 54 check their class.
constexpr HookSetter kSetters[] = {
    {0, 1961, 1606}, {1, 1943, 1285}, {2, 622, 2012},   {3, 1666, 1376}, {4, 1117, 142},   {5, 1820, 1202},
    {6, 1297, 1698}, {7, 1561, 48},   {8, 1632, 1689},  {9, 322, 688},   {10, 1969, 212},  {11, 1939, 254},
    {12, 390, 2006}, {13, 250, 1299}, {14, 898, 1144},  {15, 993, 915},  {16, 810, 1781},  {18, 345, 1213},
    {19, 1646, 1523}, {20, 2103, 2011}, {21, 1407, 1841}, {22, 1086, 1078}, {23, 1816, 375}, {24, 76, 1615},
    {25, 1510, 1030}, {26, 519, 1971}, {27, 1459, 479}, {28, 1608, 516}, {30, 37, 1805}, {31, 1230, 2004},
    {32, 542, 199},  {33, 2232, 1361}, {34, 938, 2128}, {37, 1114, 873}, {38, 176, 1766}, {39, 648, 1732},
    {40, 2151, 708}, {41, 554, 1163}, {42, 281, 1487}, {43, 721, 241},  {44, 549, 592},   {45, 2113, 930},
    {46, 712, 1251}, {47, 992, 412},  {48, 2118, 1131}, {49, 153, 2196}, {50, 1983, 1476}, {51, 1677, 1899},
    {52, 236, 2124},
};

template <std::size_t I>
void RegisterSetter(CommandTable& table)
{
    Register(table, kSetters[I].byId, &HookByIdForm<&SetSlot<kSetters[I].slot>>);
    Register(table, kSetters[I].active, &HookActiveForm<&SetSlot<kSetters[I].slot>>);
}

// The slot is a template argument, so an index pack expands the table where a run-time loop could
// not.
template <std::size_t... I>
void RegisterSetters(CommandTable& table, std::index_sequence<I...>)
{
    (RegisterSetter<I>(table), ...);
}

}  // namespace

void RegisterHookCommands(CommandTable& table)
{
    // The sequence takes its length from the table, so a new row is registered without a change
    // here.
    RegisterSetters(table, std::make_index_sequence<std::size(kSetters)>());
    Register(table, 262, &HookByIdForm<&SetMessageCardUpdated>);
    Register(table, 464, &HookActiveForm<&SetMessageCardUpdated>);
    Register(table, 487, &HookByIdForm<&SetCutsceneFinished>);
    Register(table, 1785, &HookActiveForm<&SetCutsceneFinished>);
    Register(table, 2029, &HookByIdForm<&ClearHooks>);
    Register(table, 935, &HookActiveForm<&ClearHooks>);
}

}  // namespace kor::opcode
