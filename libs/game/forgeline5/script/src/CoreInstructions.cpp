/*
 * Runs the basic instructions of a compiled script against a ScriptState that holds three separate
 * stacks (int, long, string), the locals of the running script, its arrays and its call frames. A
 * handler takes its operand from the script at m_pc, checks counts and indexes before it touches a
 * stack, then returns kScriptContinue or an error that names the instruction. Int branches, int
 * locals, int constants, calls and returns go through functions in the bodies namespace, while the
 * rest is worked out here. Gosub, at the end, moves the caller's script, position and locals into
 * a frame and sets up the callee, so handlers see just the current script's locals.
 */
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/ScriptState.h"
#include "game/forgeline5/script/src/Commands.h"
#include "game/forgeline5/script/src/InstructionBodies.h"

// The core instructions: constants, variables and varbits, locals, local arrays, branches,
// switches and calls. Compiled scripts are outside data, so every stack count, local index, array
// number, switch table and jump target is checked here; a breach fails the script (status 5).
//
// Sections: helpers; constants; variables; branches and switch; calls; locals; strings; arrays.
namespace kor::game::commands::instructions {

namespace {

// --- helpers ---

std::int32_t Operand(const ScriptState& state) { return state.m_script->GetOperands()[state.m_pc]; }

using bodies::Overflow;
using bodies::StringsOverBudget;
using bodies::Underflow;

// The bound handed to each jump, so that a target is checked against the script now running.
std::uint32_t Count(const ScriptState& state) { return state.m_script->GetInstructionCount(); }

// Takes an offset, not an absolute position. Branches and switch cases decided here pass through
// this one check.
const ScriptError& Jump(ScriptState& state, std::int32_t offset)
{
    return bodies::JumpWithin(state, offset, Count(state));
}

// Adds the current operand and the instruction count to the shared body; the name is there for the
// error text.
template <class Compare>
const ScriptError& IntBranch(ScriptState& state, const char* name, Compare compare)
{
    return bodies::IntBranch(state, Operand(state), Count(state), name, compare);
}

// Takes two longs off the stack whether or not the branch is taken. The one pushed first is a, the
// top is b: after pushing 3 and then 5, long_branch_less_than tests 3 < 5 and jumps.
template <class Compare>
const ScriptError& LongBranch(ScriptState& state, const char* name, Compare compare)
{
    if (state.m_longCount < 2)
        return Underflow(name);
    state.m_longCount -= 2;
    const std::int64_t a = state.m_longStack[state.m_longCount];
    const std::int64_t b = state.m_longStack[state.m_longCount + 1];
    return compare(a, b) ? Jump(state, Operand(state)) : kScriptContinue;
}

// Null when the state has no runner, so callers must test the result before a lookup.
ScriptDefinitions* Definitions(const ScriptState& state)
{
    return state.m_runner ? state.m_runner->GetDefinitions() : nullptr;
}

// The variable of a variable instruction: its constant, or, when that was decoded empty (the
// definitions were not ready), looked up again now.
shared_ptr<config::VarType> FindVariable(const ScriptState& state)
{
    // Two cases look alike here but differ: no constant of variable kind gives up at once, while a
    // constant holding an empty handle goes on to the second lookup.
    const ScriptOperand* constant = state.m_script->FindConstant(static_cast<std::uint32_t>(state.m_pc));
    const shared_ptr<config::VarType>* held = constant ? constant->GetVar() : nullptr;
    if (!held)
        return {};
    if (*held)
        return *held;
    // The key packs two numbers: 0x00020005 calls GetVar(2, 5). A negative key means there is
    // nothing to look up. The result is not written back to the constant, so an empty one is
    // looked up again on the next run of the instruction.
    const std::int32_t key = state.m_script->GetVarKey(static_cast<std::uint32_t>(state.m_pc));
    ScriptDefinitions* definitions = Definitions(state);
    return key >= 0 && definitions ? definitions->GetVar(key >> 16, key & 0xFFFF) : shared_ptr<config::VarType>();
}

// The same two steps as FindVariable, but the key is passed on whole, not split into halves.
shared_ptr<config::VarBitType> FindVarbit(const ScriptState& state)
{
    const ScriptOperand* constant = state.m_script->FindConstant(static_cast<std::uint32_t>(state.m_pc));
    const shared_ptr<config::VarBitType>* held = constant ? constant->GetVarBit() : nullptr;
    if (!held)
        return {};
    if (*held)
        return *held;
    const std::int32_t key = state.m_script->GetVarKey(static_cast<std::uint32_t>(state.m_pc));
    ScriptDefinitions* definitions = Definitions(state);
    return key >= 0 && definitions ? definitions->GetVarBit(key) : shared_ptr<config::VarBitType>();
}

// Accepts null, so callers can pass the result of a failed lookup straight in and test just the
// storage. A storage that is not null therefore also proves that the variable and its domain
// exist.
VarDomainStorage* FindStorage(ScriptState& state, const config::VarType* variable)
{
    return variable && variable->GetDomain() ? state.GetBindings().Find(variable->GetDomain()->GetId()) : nullptr;
}

// The base type id of a variable (0 int, 1 long, 2 string, 3 coordinate), or -1.
std::int32_t BaseTypeOf(const config::VarType& variable)
{
    const config::ScriptVarType* type = variable.GetScriptType();
    const BaseVarType* base = type ? type->GetBase() : nullptr;
    return base ? static_cast<std::int32_t>(base->GetId()) : -1;
}

// Returns kScriptContinue for a good index, so callers compare the code and pass anything else on.
// The negative test must come before the cast, which would turn -1 into a huge size.
const ScriptError& CheckLocal(std::int32_t index, std::size_t size, const char* name)
{
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        return MakeScriptError("%s: Invalid local index: %i", name, index);
    return kScriptContinue;
}

// The local array an array instruction names (operand), or null.
std::int32_t ArrayNumber(const ScriptState& state)
{
    // An operand out of range gives -1, which callers must test before they use the number as an
    // index.
    const std::int32_t number = Operand(state);
    return number >= 0 && number < static_cast<std::int32_t>(ScriptState::kArrayCount) ? number : -1;
}

// Measures against the size the script defined, not the length of the vector, which can be longer
// after an earlier, larger definition. The array number must already be valid.
bool IndexInArray(const ScriptState& state, std::int32_t array, std::int32_t index)
{
    return index >= 0 && index < state.m_arraySizes[static_cast<std::size_t>(array)];
}

// Does no checking of its own: call it only after IndexInArray has accepted the same array and
// index.
std::int32_t& Element(ScriptState& state, std::int32_t array, std::int32_t index)
{
    return state.m_arrays[static_cast<std::size_t>(array)].elements[static_cast<std::size_t>(index)];
}

}  // namespace

// --- constants ---

const ScriptError& PushConstantInt(Client&, ScriptState& state)
{
    return bodies::PushConstantInt(state, Operand(state));
}

// The value comes from the script's constant for this position, since a 64-bit number does not fit
// the 32-bit operand. A constant of another kind fails the script.
const ScriptError& PushConstantLong(Client&, ScriptState& state)
{
    const ScriptOperand* constant = state.m_script->FindConstant(static_cast<std::uint32_t>(state.m_pc));
    const std::int64_t* value = constant ? constant->GetLong() : nullptr;
    if (!value)
        return MakeScriptError("%s: Invalid constant", "push_constant_long");
    if (state.m_longCount >= ScriptState::kStackSize)
        return Overflow("push_constant_long");
    state.m_longStack[state.m_longCount++] = *value;
    return kScriptContinue;
}

const ScriptError& PushConstantString(Client&, ScriptState& state)
{
    const ScriptOperand* constant = state.m_script->FindConstant(static_cast<std::uint32_t>(state.m_pc));
    const std::string* text = constant ? constant->GetString() : nullptr;
    if (!text)
        return MakeScriptError("%s: Invalid constant", "push_constant_string");
    // This limit is one slot lower than in PushVar and PushStringLocal: with kStackSize - 1
    // strings on the stack the push is already refused.
    if (state.m_stringCount >= ScriptState::kStackSize - 1)
        return MakeScriptError("%s: Stack overflow", "push_constant_string");
    // A false result is reported as the string budget being used up, not as a full stack, which
    // was ruled out just above.
    if (!state.PushString(*text))
        return StringsOverBudget("push_constant_string");
    return kScriptContinue;
}

// --- variables ---

const ScriptError& PushVar(Client&, ScriptState& state)
{
    static constexpr const char* kName = "push_var";
    const shared_ptr<config::VarType> variable = FindVariable(state);
    VarDomainStorage* storage = FindStorage(state, variable.Get());
    if (!storage)
        return MakeScriptError("%s: Invalid variable", kName);
    const std::int32_t base = BaseTypeOf(*variable);
    // Coordinates (3) and variables without a base type (-1) have no stack to go to.
    if (base < 0 || base > 2)
        return MakeScriptError("%s: Unknown base var type", kName);
    const ScriptValue& value = storage->GetValue(variable);
    // The cast relies on Variant::Type numbering int, long and string as 0, 1 and 2, the same as
    // the base type ids. Renumbering either side would break this test.
    const auto expected = static_cast<Variant::Type>(base);
    // Must come before the switch, whose getters assume that the stored value has the type the
    // variable declares.
    if (value.GetType() != expected)
        return MakeScriptError("%s: Value of another kind than its variable", kName);
    switch (base) {
    case 0:
        if (state.m_intCount >= ScriptState::kStackSize)
            return Overflow(kName);
        state.m_intStack[state.m_intCount++] = value.GetInt32();
        break;
    case 1:
        if (state.m_longCount >= ScriptState::kStackSize)
            return Overflow(kName);
        state.m_longStack[state.m_longCount++] = value.GetInt64();
        break;
    default:
        if (state.m_stringCount >= ScriptState::kStackSize)
            return Overflow(kName);
        // This copies the value into the slot directly instead of through PushString, so the
        // budget has to be asked here first.
        if (!state.MayHoldString(value.GetString().size()))
            return StringsOverBudget(kName);
        state.m_stringStack[state.m_stringCount++] = value;
        break;
    }
    return kScriptContinue;
}

const ScriptError& PopVar(Client&, ScriptState& state)
{
    static constexpr const char* kName = "pop_var";
    const shared_ptr<config::VarType> variable = FindVariable(state);
    VarDomainStorage* storage = FindStorage(state, variable.Get());
    if (!storage)
        return MakeScriptError("%s: Invalid variable", kName);
    // The variable's declared type picks the stack to pop from, so the script must have pushed its
    // value on that same stack.
    const std::int32_t base = BaseTypeOf(*variable);
    ScriptValue value;
    switch (base) {
    case 0:
        if (state.m_intCount == 0)
            return Underflow(kName);
        value.SetInt32(state.m_intStack[--state.m_intCount]);
        break;
    case 1:
        if (state.m_longCount == 0)
            return Underflow(kName);
        value.SetInt64(state.m_longStack[--state.m_longCount]);
        break;
    case 2:
        if (state.m_stringCount == 0)
            return Underflow(kName);
        value = state.m_stringStack[--state.m_stringCount];
        break;
    default: return MakeScriptError("%s: Unknown base var type", kName);
    }
    constexpr std::int32_t kClientDomain = 2;
    // Runs before the value is stored. The marker gets 2 for a string variable and 1 for an int or
    // long one, along with the variable's id; without a runner or a marker the step is skipped.
    if (variable->GetDomain()->GetId() == kClientDomain && state.m_runner && state.m_runner->GetLocalChangeMarker())
        state.m_runner->GetLocalChangeMarker()(base == 2 ? 2 : 1, variable->GetId());
    storage->SetValue(variable, value);
    return kScriptContinue;
}

const ScriptError& PushVarbit(Client&, ScriptState& state)
{
    static constexpr const char* kName = "push_varbit";
    const shared_ptr<config::VarBitType> varbit = FindVarbit(state);
    // A varbit has no storage of its own: it is read from the storage of its base variable's
    // domain. A missing varbit gives null here and ends in the same error as a missing storage.
    VarDomainStorage* storage = varbit ? FindStorage(state, varbit->GetBaseVariable().Get()) : nullptr;
    if (!storage)
        return MakeScriptError("%s: Invalid variable", kName);
    if (state.m_intCount >= ScriptState::kStackSize)
        return Overflow(kName);
    state.m_intStack[state.m_intCount++] = storage->GetVarbit(varbit);
    return kScriptContinue;
}

// Writes an int into the bits of a base variable. The storage reports through a flag whether the
// value fitted, and what follows depends on which storage it was.
const ScriptError& PopVarbit(Client&, ScriptState& state)
{
    static constexpr const char* kName = "pop_varbit";
    const shared_ptr<config::VarBitType> varbit = FindVarbit(state);
    VarDomainStorage* storage = varbit ? FindStorage(state, varbit->GetBaseVariable().Get()) : nullptr;
    if (!storage)
        return MakeScriptError("Invalid variable");
    if (state.m_intCount == 0)
        return Underflow(kName);
    const std::int32_t value = state.m_intStack[--state.m_intCount];
    // Starts as true, so a storage that leaves the flag alone counts as success.
    bool fitted = true;
    storage->SetVarbit(varbit, value, &fitted);
    // A value that does not fit is let through for the runner's client store and fails the script
    // for other storages. SetVarbit has already been called by then.
    if (fitted || (state.m_runner && storage == state.m_runner->GetClientVarStore()))
        return kScriptContinue;
    // Both bit positions are inclusive: low 3 and high 5 give a width of 3 and a mask of 7.
    const std::int32_t width = varbit->GetHighBit() - varbit->GetLowBit() + 1;
    // Shifting a 64-bit value by 64 or more, or by a negative count, is undefined, so those widths
    // take the full mask instead.
    const std::uint64_t mask = width >= 64 || width < 0 ? ~0ull : (1ull << width) - 1;
    return MakeScriptError("%s: #%d failed setting mask %u (%08X) with value %d (%08X)", kName, varbit->GetId(),
                           mask, mask, value, value);
}

// --- branches and switch ---

const ScriptError& Branch(Client&, ScriptState& state) { return Jump(state, Operand(state)); }

// Means "not equal" for two ints, not the negation of one value.
const ScriptError& BranchNot(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_not", [](std::int32_t a, std::int32_t b) { return a != b; });
}
const ScriptError& BranchEquals(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_equals", [](std::int32_t a, std::int32_t b) { return a == b; });
}
const ScriptError& BranchLessThan(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_less_than", [](std::int32_t a, std::int32_t b) { return a < b; });
}
const ScriptError& BranchGreaterThan(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_greater_than", [](std::int32_t a, std::int32_t b) { return a > b; });
}
const ScriptError& BranchLessThanOrEquals(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_less_than_or_equals", [](std::int32_t a, std::int32_t b) { return a <= b; });
}
const ScriptError& BranchGreaterThanOrEquals(Client&, ScriptState& state)
{
    return IntBranch(state, "branch_greater_than_or_equals", [](std::int32_t a, std::int32_t b) { return a >= b; });
}

// This and BranchIfFalse share one body and differ in the value they hand it, 1 here and 0 there.
const ScriptError& BranchIfTrue(Client&, ScriptState& state)
{
    return bodies::BranchIfValue(state, Operand(state), Count(state), 1, "branch_if_true");
}

const ScriptError& BranchIfFalse(Client&, ScriptState& state)
{
    return bodies::BranchIfValue(state, Operand(state), Count(state), 0, "branch_if_false");
}

// The long branches mirror the int ones but read the long stack, so mixing the two kinds in a
// script compares the wrong operands or underflows.
const ScriptError& LongBranchNot(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_not", [](std::int64_t a, std::int64_t b) { return a != b; });
}
const ScriptError& LongBranchEquals(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_equals", [](std::int64_t a, std::int64_t b) { return a == b; });
}
const ScriptError& LongBranchLessThan(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_less_than", [](std::int64_t a, std::int64_t b) { return a < b; });
}
const ScriptError& LongBranchGreaterThan(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_greater_than", [](std::int64_t a, std::int64_t b) { return a > b; });
}
const ScriptError& LongBranchLessThanOrEquals(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_less_than_or_equals", [](std::int64_t a, std::int64_t b) { return a <= b; });
}
const ScriptError& LongBranchGreaterThanOrEquals(Client&, ScriptState& state)
{
    return LongBranch(state, "long_branch_greater_than_or_equals",
                      [](std::int64_t a, std::int64_t b) { return a >= b; });
}

// Looks up the popped int in one of the script's tables, which map case values to jump offsets.
// With a table {4: 10}, the value 4 jumps by 10 and the value 5 goes on to the next instruction.
const ScriptError& Switch(Client&, ScriptState& state)
{
    static constexpr const char* kName = "switch";
    const std::int32_t table = Operand(state);
    const auto& tables = state.m_script->m_switchTables;
    if (table < 0 || static_cast<std::size_t>(table) >= tables.size())
        return MakeScriptError("%s: Invalid switch table: %i", kName, table);
    if (state.m_intCount == 0)
        return Underflow(kName);
    // The value is popped even when no case matches, so code after the switch finds the stack
    // without it.
    const auto found = tables[static_cast<std::size_t>(table)].find(state.m_intStack[--state.m_intCount]);
    // The offset in the table is script data too and gets the same target check as a branch.
    return found == tables[static_cast<std::size_t>(table)].end() ? kScriptContinue : Jump(state, found->second);
}

// --- calls ---

const ScriptError& GosubWithParams(Client&, ScriptState& state) { return bodies::Gosub(state, Operand(state)); }

const ScriptError& Return(Client&, ScriptState& state) { return bodies::Return(state); }

// --- locals ---

const ScriptError& PushIntLocal(Client&, ScriptState& state) { return bodies::PushIntLocal(state, Operand(state)); }

const ScriptError& PopIntLocal(Client&, ScriptState& state) { return bodies::PopIntLocal(state, Operand(state)); }

const ScriptError& PushStringLocal(Client&, ScriptState& state)
{
    const std::int32_t index = Operand(state);
    // The locals vector is sized per call by Gosub, so its current size is the right bound for the
    // running script.
    const ScriptError& checked = CheckLocal(index, state.m_stringLocals.size(), "push_string_local");
    if (checked.code != ScriptError::kContinue)
        return checked;
    if (state.m_stringCount >= ScriptState::kStackSize)
        return Overflow("push_string_local");
    const ScriptValue& local = state.m_stringLocals[static_cast<std::size_t>(index)];
    // A local that holds no string costs no budget, and the type test also keeps GetString away
    // from such a value.
    if (local.GetType() == Variant::Type::String && !state.MayHoldString(local.GetString().size()))
        return StringsOverBudget("push_string_local");
    state.m_stringStack[state.m_stringCount++] = local;
    return kScriptContinue;
}

const ScriptError& PopStringLocal(Client&, ScriptState& state)
{
    const std::int32_t index = Operand(state);
    const ScriptError& checked = CheckLocal(index, state.m_stringLocals.size(), "pop_string_local");
    if (checked.code != ScriptError::kContinue)
        return checked;
    if (state.m_stringCount == 0)
        return Underflow("pop_string_local");
    // The popped slot keeps its copy until it is overwritten.
    const ScriptValue& top = state.m_stringStack[state.m_stringCount - 1];
    // The string will exist twice after the copy, in the slot and in the local, which is why a pop
    // has to ask the budget.
    if (top.GetType() == Variant::Type::String && !state.MayHoldString(top.GetString().size()))
        return StringsOverBudget("pop_string_local");
    state.m_stringLocals[static_cast<std::size_t>(index)] = state.m_stringStack[--state.m_stringCount];
    return kScriptContinue;
}

const ScriptError& PushLongLocal(Client&, ScriptState& state)
{
    const std::int32_t index = Operand(state);
    const ScriptError& checked = CheckLocal(index, state.m_longLocals.size(), "push_long_local");
    if (checked.code != ScriptError::kContinue)
        return checked;
    if (state.m_longCount >= ScriptState::kStackSize)
        return Overflow("push_long_local");
    state.m_longStack[state.m_longCount++] = state.m_longLocals[static_cast<std::size_t>(index)];
    return kScriptContinue;
}

const ScriptError& PopLongLocal(Client&, ScriptState& state)
{
    const std::int32_t index = Operand(state);
    const ScriptError& checked = CheckLocal(index, state.m_longLocals.size(), "pop_long_local");
    if (checked.code != ScriptError::kContinue)
        return checked;
    if (state.m_longCount == 0)
        return Underflow("pop_long_local");
    state.m_longLocals[static_cast<std::size_t>(index)] = state.m_longStack[--state.m_longCount];
    return kScriptContinue;
}

// --- strings ---

const ScriptError& JoinString(Client&, ScriptState& state)
{
    // Replaces the top n strings by one, joined in the order they were pushed; n is the operand,
    // not a stack value.
    static constexpr const char* kName = "join_string";
    const std::int32_t n = Operand(state);
    if (n < 0 || static_cast<std::uint32_t>(n) > state.m_stringCount)
        return Underflow(kName);
    // Joining nothing still pushes an empty string and so needs a free slot. With n of 1 or more
    // the result takes the place of the first string joined.
    if (n == 0 && state.m_stringCount >= ScriptState::kStackSize)
        return Overflow(kName);
    // With 5 strings on the stack and n = 3, first is 2: slots 2, 3 and 4 are joined and the count
    // ends at 3.
    const std::uint32_t first = state.m_stringCount - static_cast<std::uint32_t>(n);
    std::size_t length = 0;
    for (std::uint32_t i = first; i < state.m_stringCount; ++i) {
        // All pieces are checked in this first pass, so the second can read them without testing
        // again.
        if (state.m_stringStack[i].GetType() != Variant::Type::String)
            return MakeScriptError("%s: Expected a string", kName);
        length += state.m_stringStack[i].GetString().size();
    }
    // Before anything of that length is made.
    if (length > ScriptState::kMaxStringLength)
        return StringsOverBudget(kName);
    std::string joined;
    joined.reserve(length);
    for (std::uint32_t i = first; i < state.m_stringCount; ++i)
        joined += state.m_stringStack[i].GetString();
    // The pieces are dropped before the push so that the result lands in slot first. They were
    // copied into joined already.
    state.m_stringCount = first;
    if (!state.PushString(joined))
        return StringsOverBudget(kName);
    return kScriptContinue;
}

const ScriptError& PopStringDiscard(Client&, ScriptState& state)
{
    if (state.m_stringCount == 0)
        return Underflow("pop_string_discard");
    // Just the count goes down: the slot keeps its string until something overwrites it.
    --state.m_stringCount;
    return kScriptContinue;
}

const ScriptError& PopLongDiscard(Client&, ScriptState& state)
{
    if (state.m_longCount == 0)
        return Underflow("pop_long_discard");
    --state.m_longCount;
    return kScriptContinue;
}

// --- arrays ---

const ScriptError& DefineArray(Client&, ScriptState& state)
{
    static constexpr const char* kName = "define_array";
    // Unsigned, so the shift below brings in no sign bits and the array number can't be negative.
    // An operand of 0x00010000 means array 1 with element type 0.
    const auto operand = static_cast<std::uint32_t>(Operand(state));
    const std::int32_t array = static_cast<std::int32_t>(operand >> 16);
    const std::uint32_t elementType = operand & 0xFFFF;
    if (state.m_intCount == 0)
        return Underflow(kName);
    const std::int32_t size = state.m_intStack[--state.m_intCount];
    // The size is a value computed by the script, so it is bounded here before any memory is taken
    // for it.
    if (array >= static_cast<std::int32_t>(ScriptState::kArrayCount) || size < 0 || size > ScriptState::kMaxArraySize)
        return MakeScriptError("%s: Invalid array size: %i Local array: %i", kName, size, array);
    auto& elements = state.m_arrays[static_cast<std::size_t>(array)].elements;
    // The vector grows but never shrinks, so its storage is reused. After sizes 10 and then 4 it
    // still has 10 elements, and m_arraySizes is what makes index 4 invalid.
    if (elements.size() < static_cast<std::size_t>(size))
        elements.resize(static_cast<std::size_t>(size));
    state.m_arraySizes[static_cast<std::size_t>(array)] = size;
    // Defining an array again wipes what it held within the new size. Element type 0 starts at 0,
    // the others at -1.
    std::fill_n(elements.begin(), size, elementType == 0 ? 0 : -1);
    return kScriptContinue;
}

namespace {

// Callers pass the raw operand as the array, so the message shows the number the script used and
// not the -1 that ArrayNumber returns.
const ScriptError& BadIndex(const char* name, std::int32_t index, std::int32_t array)
{
    return MakeScriptError("%s: Invalid array index: %i Local array: %i", name, index, array);
}

}  // namespace

const ScriptError& PushArrayInt(Client&, ScriptState& state)
{
    static constexpr const char* kName = "push_array_int";
    const std::int32_t array = ArrayNumber(state);
    if (state.m_intCount == 0)
        return Underflow(kName);
    // Popping the index frees the slot that the element is pushed to, so no overflow test is
    // needed.
    const std::int32_t index = state.m_intStack[--state.m_intCount];
    if (array < 0 || !IndexInArray(state, array, index))
        return BadIndex(kName, index, Operand(state));
    state.m_intStack[state.m_intCount++] = Element(state, array, index);
    return kScriptContinue;
}

// Expects the index below the value: with 2 and then 7 pushed, element 2 becomes 7.
const ScriptError& PopArrayInt(Client&, ScriptState& state)
{
    static constexpr const char* kName = "pop_array_int";
    const std::int32_t array = ArrayNumber(state);
    if (state.m_intCount < 2)
        return Underflow(kName);
    state.m_intCount -= 2;
    const std::int32_t index = state.m_intStack[state.m_intCount];
    const std::int32_t value = state.m_intStack[state.m_intCount + 1];
    // Both ints are already off the stack when this fails. The test of array comes first because
    // IndexInArray would use -1 as a subscript.
    if (array < 0 || !IndexInArray(state, array, index))
        return BadIndex(kName, index, Operand(state));
    Element(state, array, index) = value;
    return kScriptContinue;
}

const ScriptError& PushArrayIntLeaveIndexOnStack(Client&, ScriptState& state)
{
    static constexpr const char* kName = "push_array_int_leave_index_on_stack";
    const std::int32_t array = ArrayNumber(state);
    if (state.m_intCount == 0)
        return Underflow(kName);
    // The index stays on the stack and the element is added, so the stack grows by one and can
    // overflow.
    if (state.m_intCount >= ScriptState::kStackSize)
        return Overflow(kName);
    // Read without popping: an index i on top becomes i, element, with the element on top.
    const std::int32_t index = state.m_intStack[state.m_intCount - 1];
    if (array < 0 || !IndexInArray(state, array, index))
        return BadIndex(kName, index, Operand(state));
    state.m_intStack[state.m_intCount++] = Element(state, array, index);
    return kScriptContinue;
}

// Leaves the same two values as the instruction above but the other way round: the element below
// and the index on top.
const ScriptError& PushArrayIntAndIndex(Client&, ScriptState& state)
{
    static constexpr const char* kName = "push_array_int_and_index";
    const std::int32_t array = ArrayNumber(state);
    if (state.m_intCount == 0)
        return Underflow(kName);
    // One value goes and two come back, so a slot must be free beforehand.
    if (state.m_intCount >= ScriptState::kStackSize)
        return Overflow(kName);
    const std::int32_t index = state.m_intStack[--state.m_intCount];
    if (array < 0 || !IndexInArray(state, array, index))
        return BadIndex(kName, index, Operand(state));
    state.m_intStack[state.m_intCount++] = Element(state, array, index);
    state.m_intStack[state.m_intCount++] = index;
    return kScriptContinue;
}

const ScriptError& PopArrayIntLeaveValueOnStack(Client&, ScriptState& state)
{
    static constexpr const char* kName = "pop_array_int_leave_value_on_stack";
    const std::int32_t array = ArrayNumber(state);
    if (state.m_intCount < 2)
        return Underflow(kName);
    state.m_intCount -= 2;
    const std::int32_t index = state.m_intStack[state.m_intCount];
    const std::int32_t value = state.m_intStack[state.m_intCount + 1];
    if (array < 0 || !IndexInArray(state, array, index))
        return BadIndex(kName, index, Operand(state));
    Element(state, array, index) = value;
    // Two ints were popped, so there is room for this one. It takes the slot where the index was.
    state.m_intStack[state.m_intCount++] = value;
    return kScriptContinue;
}

// --- the runner and references ---

const ScriptError& PushInstructionCount(Client&, ScriptState& state)
{
    if (state.m_intCount >= ScriptState::kStackSize)
        return Overflow("push_instruction_count");
    // Without a runner there is no count to report, and the script gets 0.
    state.m_intStack[state.m_intCount++] =
        state.m_runner ? static_cast<std::int32_t>(state.m_runner->m_instructionCount) : 0;
    return kScriptContinue;
}

const ScriptError& PushVarViaReference(Client&, ScriptState& state)
{
    if (state.m_intCount == 0)
        return Underflow("push_var_via_reference");
    // The int popped is a reference that the state resolves to a variable's value; the definitions
    // passed along may be null.
    const std::int32_t reference = state.m_intStack[--state.m_intCount];
    ScriptValue value;
    std::string error;
    // The error text goes in as an argument to "%s", so a percent sign inside it is not read as a
    // format.
    if (!state.GetVarValueViaReference(value, Definitions(state), reference, &error))
        return MakeScriptError("%s", error.c_str());
    // The stack is chosen by the type of the value that came back, so a script has to know which
    // kind of variable its reference names.
    return ScriptRunner::PushValueOfType(state, GetBaseVarType(value), value);
}

}  // namespace kor::game::commands::instructions

namespace kor::game::commands::bodies {

namespace {

// The callee's fresh int or long locals: the arguments first, then 0.
template <class T>
void FillCalleeLocals(T* locals, std::size_t count, const T* args, std::uint32_t argCount)
{
    // Needs argCount to be no more than count, which Gosub checks before calling. Every element
    // gets written, because reused storage still holds numbers from an earlier call.
    std::size_t i = 0;
    for (; i < argCount; ++i)
        locals[i] = args[i];
    for (; i < count; ++i)
        locals[i] = 0;
}

}  // namespace

// Calls another script: finds it, checks its arguments, pops them, saves the caller in a frame,
// then fills fresh locals and switches scripts. The order matters, since the popped arguments are
// read from the stacks after their counts went down.
const ScriptError& Gosub(ScriptState& state, std::int32_t id)
{
    static constexpr const char* kName = "gosub_with_params";
    ScriptCache* cache = state.m_runner ? state.m_runner->GetCache() : nullptr;
    const LoadResult* found = nullptr;
    // The cache's handle (empty when the lookup failed); it does not change before the copy below.
    const shared_ptr<ClientScript>* callee = nullptr;
    if (cache && id >= 0)
        callee = &cache->Get(found, static_cast<std::uint32_t>(id));
    // No runner, no cache, a negative id and a failed lookup all end in this one error.
    if (!callee || !*callee)
        return MakeScriptError("%s: Could not find client script %d for gosub", kName, id);
    const ClientScript& script = **callee;
    // The locals are sized by the local count and then receive the arguments, so more arguments
    // than locals would write past the end.
    if (script.m_intArgCount > script.m_intLocalCount || script.m_stringArgCount > script.m_stringLocalCount ||
        script.m_longArgCount > script.m_longLocalCount)
        return MakeScriptError("%s: Script %d takes more arguments than it has locals", kName, id);
    const auto intArgs = static_cast<std::uint32_t>(script.m_intArgCount);
    const auto stringArgs = static_cast<std::uint32_t>(script.m_stringArgCount);
    const auto longArgs = static_cast<std::uint32_t>(script.m_longArgCount);
    // All three stacks are checked before any is popped, so an underflow leaves them as they were.
    if (state.m_intCount < intArgs || state.m_stringCount < stringArgs || state.m_longCount < longArgs)
        return Underflow(kName);
    // The callee's string locals are copies of its arguments (their slots keep theirs).
    std::size_t argumentBytes = 0;
    for (std::uint32_t i = state.m_stringCount - stringArgs; i < state.m_stringCount; ++i)
        if (state.m_stringStack[i].GetType() == Variant::Type::String)
            argumentBytes += state.m_stringStack[i].GetString().size();
    // The budget is asked once for the sum of all string arguments, and not at all when they add
    // up to nothing.
    if (argumentBytes != 0 && !state.MayHoldBytes(argumentBytes))
        return StringsOverBudget(kName);
    // Lowering the counts leaves the arguments in place just above the new tops. Nothing may push
    // until they are copied into the locals below.
    state.m_intCount -= intArgs;
    state.m_stringCount -= stringArgs;
    state.m_longCount -= longArgs;
    // Must come before the frame is taken, as m_depth is the index into m_frames.
    if (state.m_depth >= ScriptState::kMaxDepth)
        return MakeScriptError("%s: More than maximum nested gosubs reached!", kName);

    ScriptCallFrame& frame = state.m_frames[state.m_depth];
    // A script calling itself keeps its one handle in the state (held there until the return):
    // no reference count changes for the call.
    frame.sameScript = state.m_script.Get() == callee->Get();
    // The move leaves the state without its script until the end of this function, so the code
    // between uses the callee reference instead. The other branch drops a handle that an earlier
    // call at this depth left in the frame.
    if (!frame.sameScript)
        frame.script = std::move(state.m_script);
    else if (frame.script)
        frame.script = {};
    // The position saved is that of the gosub itself, not of the instruction after it.
    frame.pc = state.m_pc;
    // The caller's locals go into the frame, and the state gets whatever vectors the frame had,
    // with their old contents. Each slot must therefore be written before the callee runs.
    bodies::ExchangeLocals(frame.intLocals, state.m_intLocals);
    bodies::ExchangeLocals(frame.stringLocals, state.m_stringLocals);
    bodies::ExchangeLocals(frame.longLocals, state.m_longLocals);
    ++state.m_depth;

    // Fresh locals for the callee (the storage the frame held before is reused): arguments first,
    // the rest 0 or empty.
    state.m_intLocals.resize(static_cast<std::size_t>(script.m_intLocalCount));
    // With ints 9, 5, 6 on the stack, 2 arguments and 4 locals, the count is now 1 and the locals
    // become 5, 6, 0, 0.
    FillCalleeLocals(state.m_intLocals.data(), state.m_intLocals.size(), state.m_intStack.data() + state.m_intCount,
                     intArgs);
    // (Scripts without string or long locals leave those vectors as they are: empty.)
    if (script.m_stringLocalCount != 0 || !state.m_stringLocals.empty()) {
        // Resizing keeps the elements that were there, so slots beyond the arguments are reset one
        // by one below.
        state.m_stringLocals.resize(static_cast<std::size_t>(script.m_stringLocalCount));
        for (std::uint32_t i = 0; i < state.m_stringLocals.size(); ++i) {
            if (i < stringArgs)
                state.m_stringLocals[i] = state.m_stringStack[state.m_stringCount + i];
            else
                state.m_stringLocals[i].Reset();
        }
    }
    // Also entered when the callee has no long locals but the reused vector is not empty, which
    // then shrinks to 0.
    if (script.m_longLocalCount != 0 || !state.m_longLocals.empty()) {
        state.m_longLocals.resize(static_cast<std::size_t>(script.m_longLocalCount));
        FillCalleeLocals(state.m_longLocals.data(), state.m_longLocals.size(),
                         state.m_longStack.data() + state.m_longCount, longArgs);
    }
    // A script calling itself never gave up its handle, so there is nothing to set.
    if (!frame.sameScript)
        state.m_script = *callee;
    // One before the first instruction: the position has to be advanced before the next operand is
    // read, and that step lands on 0.
    state.m_pc = -1;
    return kScriptContinue;
}

}  // namespace kor::game::commands::bodies
