#pragma once

#include "game/forgeline5/script/ScriptState.h"

// The hot core instructions as inline bodies over (state, operand): the command handlers call them,
// and the interpreter loop runs them in place without a call. Each checks the counts it uses.
namespace kor::game::commands::bodies {

// The instructions the interpreter runs in place: the table's kinds (CommandEntry::inlineKind) up to
// return, then the kinds only the interpreter's cells carry: a command with an int function, the
// end cell after the last instruction, and the fused runs of instructions, each decided when the
// cells are made and counted as the instructions it stands for.
enum InlineKind : std::uint8_t {
    kNotInline = 0,
    kInlinePushIntLocal,
    kInlinePopIntLocal,
    kInlinePushConstantInt,
    kInlineBranch,
    kInlineBranchNot,
    kInlineBranchEquals,
    kInlineBranchLessThan,
    kInlineBranchGreaterThan,
    kInlineBranchLessThanOrEquals,
    kInlineBranchGreaterThanOrEquals,
    kInlineBranchIfTrue,
    kInlineBranchIfFalse,
    kInlineReturn,
    kInlineGosub,
    kCellIntBinary,
    kCellEnd,
    // push_int_local, push_int_local, an int branch (six kinds, in the branch order above).
    kCellLocalsBranchNot,
    kCellLocalsBranchEquals,
    kCellLocalsBranchLessThan,
    kCellLocalsBranchGreaterThan,
    kCellLocalsBranchLessThanOrEquals,
    kCellLocalsBranchGreaterThanOrEquals,
    // push_int_local, push_constant_int, an int branch.
    kCellLocalConstantBranchNot,
    kCellLocalConstantBranchEquals,
    kCellLocalConstantBranchLessThan,
    kCellLocalConstantBranchGreaterThan,
    kCellLocalConstantBranchLessThanOrEquals,
    kCellLocalConstantBranchGreaterThanOrEquals,
    // push_int_local, push_constant_int, an int function.
    kCellLocalConstantBinary,
    // push_int_local, push_constant_int, an int function, pop_int_local.
    kCellLocalConstantBinaryPop,
    // push_int_local, push_int_local, an int function, pop_int_local.
    kCellLocalsBinaryPop,
    kCellKindCount,
};

[[gnu::cold, gnu::noinline]] inline const ScriptError& Underflow(const char* name)
{
    return MakeScriptError("%s: Stack underflow", name);
}

[[gnu::cold, gnu::noinline]] inline const ScriptError& Overflow(const char* name)
{
    return MakeScriptError("%s: Stack overflow", name);
}

// A string longer than the state takes, or more than its strings may hold in all.
[[gnu::cold, gnu::noinline]] inline const ScriptError& StringsOverBudget(const char* name)
{
    return MakeScriptError("%s: String memory over the script's budget", name);
}

// Moves the pc by offset when the next instruction (pc + 1) exists among count instructions.
inline const ScriptError& JumpWithin(ScriptState& state, std::int32_t offset, std::uint32_t count)
{
    const std::int64_t target = static_cast<std::int64_t>(state.m_pc) + offset;
    if (target < -1 || target > static_cast<std::int64_t>(count) - 2) [[unlikely]]
        return MakeScriptError("Invalid branch");
    state.m_pc = static_cast<std::int32_t>(target);
    return kScriptContinue;
}

template <class Compare>
inline const ScriptError& IntBranch(ScriptState& state, std::int32_t offset, std::uint32_t count, const char* name,
                                    Compare compare)
{
    if (state.m_intCount < 2) [[unlikely]]
        return Underflow(name);
    state.m_intCount -= 2;
    const std::int32_t a = state.m_intStack[state.m_intCount];
    const std::int32_t b = state.m_intStack[state.m_intCount + 1];
    return compare(a, b) ? JumpWithin(state, offset, count) : kScriptContinue;
}

inline const ScriptError& BranchIfValue(ScriptState& state, std::int32_t offset, std::uint32_t count,
                                        std::int32_t value, const char* name)
{
    if (state.m_intCount == 0) [[unlikely]]
        return Underflow(name);
    return state.m_intStack[--state.m_intCount] == value ? JumpWithin(state, offset, count) : kScriptContinue;
}

[[gnu::cold, gnu::noinline]] inline const ScriptError& BadLocal(const char* name, std::int32_t index)
{
    return MakeScriptError("%s: Invalid local index: %i", name, index);
}

inline const ScriptError& PushIntLocal(ScriptState& state, std::int32_t index)
{
    if (static_cast<std::uint32_t>(index) >= state.m_intLocals.size()) [[unlikely]]
        return BadLocal("push_int_local", index);
    if (state.m_intCount >= ScriptState::kStackSize) [[unlikely]]
        return Overflow("push_int_local");
    state.m_intStack[state.m_intCount++] = state.m_intLocals[static_cast<std::size_t>(index)];
    return kScriptContinue;
}

inline const ScriptError& PopIntLocal(ScriptState& state, std::int32_t index)
{
    if (static_cast<std::uint32_t>(index) >= state.m_intLocals.size()) [[unlikely]]
        return BadLocal("pop_int_local", index);
    if (state.m_intCount == 0) [[unlikely]]
        return Underflow("pop_int_local");
    state.m_intLocals[static_cast<std::size_t>(index)] = state.m_intStack[--state.m_intCount];
    return kScriptContinue;
}

inline const ScriptError& PushConstantInt(ScriptState& state, std::int32_t value)
{
    if (state.m_intCount >= ScriptState::kStackSize) [[unlikely]]
        return Overflow("push_constant_int");
    state.m_intStack[state.m_intCount++] = value;
    return kScriptContinue;
}

// The call instruction: calls script id with its arguments popped into its fresh locals; the caller's
// script, pc and locals go into the next frame.
const ScriptError& Gosub(ScriptState& state, std::int32_t id);

// Exchanges two locals vectors; two that never held storage stay as they are.
template <class T>
inline void ExchangeLocals(std::vector<T>& a, std::vector<T>& b)
{
    if (a.data() != nullptr || b.data() != nullptr)
        a.swap(b);
}

// The return instruction at a depth above 0: the caller's script, pc and locals come back.
inline const ScriptError& Return(ScriptState& state)
{
    if (state.m_depth == 0)
        return kScriptContinue;
    ScriptCallFrame& frame = state.m_frames[--state.m_depth];
    if (!frame.sameScript)
        state.m_script = std::move(frame.script);
    state.m_pc = frame.pc;
    ExchangeLocals(state.m_intLocals, frame.intLocals);
    ExchangeLocals(state.m_stringLocals, frame.stringLocals);
    ExchangeLocals(state.m_longLocals, frame.longLocals);
    return kScriptContinue;
}

}  // namespace kor::game::commands::bodies
