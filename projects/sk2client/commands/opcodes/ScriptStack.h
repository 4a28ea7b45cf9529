#pragma once

#include "game/forgeline5/script/ScriptError.h"
#include "game/forgeline5/script/ScriptState.h"

#include <cstdint>
#include <string>

// Checked stack operations of the commands: every pop and push tests the count first, and a string
// pop tests that the slot holds a string. A command that gets false returns StackFault() (status 5)
// and leaves the script to end; what it popped before no longer matters then.
namespace kor::opcode {

inline const game::ScriptError& StackFault() { return game::MakeScriptError("%s: Stack fault", "command"); }
// A string push the state refused for its length or its strings' memory.
inline const game::ScriptError& StringsOverBudget()
{
    return game::MakeScriptError("%s: String memory over the script's budget", "command");
}

inline bool HasInts(const game::ScriptState& state, std::uint32_t n) { return state.m_intCount >= n; }

inline bool PopInt(game::ScriptState& state, std::int32_t& out)
{
    if (state.m_intCount == 0)
        return false;
    out = state.m_intStack[--state.m_intCount];
    return true;
}

// Pops values in pop order: the first argument gets the top of the stack. Nothing is popped
// when fewer are there.
template <class... Ints>
bool PopInts(game::ScriptState& state, Ints&... out)
{
    if (state.m_intCount < sizeof...(Ints))
        return false;
    ((out = state.m_intStack[--state.m_intCount]), ...);
    return true;
}

inline bool PushInt(game::ScriptState& state, std::int32_t value)
{
    if (state.m_intCount >= game::ScriptState::kStackSize)
        return false;
    state.m_intStack[state.m_intCount++] = value;
    return true;
}

inline bool PopLong(game::ScriptState& state, std::int64_t& out)
{
    if (state.m_longCount == 0)
        return false;
    out = state.m_longStack[--state.m_longCount];
    return true;
}

inline bool PushLong(game::ScriptState& state, std::int64_t value)
{
    if (state.m_longCount >= game::ScriptState::kStackSize)
        return false;
    state.m_longStack[state.m_longCount++] = value;
    return true;
}

// The top string slot, taken out (the slot is left empty); false for an empty stack or a slot of
// another kind.
inline bool PopString(game::ScriptState& state, std::string& out)
{
    if (state.m_stringCount == 0)
        return false;
    game::ScriptValue& slot = state.m_stringStack[state.m_stringCount - 1];
    if (slot.GetType() != game::ScriptValue::Type::String)
        return false;
    out = slot.GetString();
    slot = game::ScriptValue();
    --state.m_stringCount;
    return true;
}

// Whether the n top string slots all hold strings.
inline bool TopStringsAreStrings(const game::ScriptState& state, std::uint32_t n)
{
    if (state.m_stringCount < n)
        return false;
    for (std::uint32_t i = 1; i <= n; ++i)
        if (state.m_stringStack[state.m_stringCount - i].GetType() != game::ScriptValue::Type::String)
            return false;
    return true;
}

// False, pushing nothing, for a full stack or a string the state may not hold (longer than its
// length cap, or past its memory cap).
inline bool PushString(game::ScriptState& state, std::string_view text)
{
    if (state.m_stringCount >= game::ScriptState::kStackSize)
        return false;
    return state.PushString(text);
}
// A command's last push of its int result: continue, or the stack fault when the stack is full.
inline const game::ScriptError& PushIntResult(game::ScriptState& state, std::int32_t value)
{
    return PushInt(state, value) ? game::kScriptContinue : StackFault();
}
// A command's last push of its string result: continue, or the budget fault when the state refused it.
inline const game::ScriptError& PushStringResult(game::ScriptState& state, std::string_view text)
{
    return PushString(state, text) ? game::kScriptContinue : StringsOverBudget();
}

// The top string slot as a coordinate value, popped; false (nothing popped) for any other kind.
inline bool PopCoordinate(game::ScriptState& state, game::ScriptValue::Coordinate& out)
{
    if (state.m_stringCount == 0)
        return false;
    game::ScriptValue& slot = state.m_stringStack[state.m_stringCount - 1];
    if (slot.GetType() != game::ScriptValue::Type::Coordinate)
        return false;
    out = slot.GetCoordinate();
    slot = game::ScriptValue();
    --state.m_stringCount;
    return true;
}

inline bool PushCoordinate(game::ScriptState& state, const game::ScriptValue::Coordinate& value)
{
    if (state.m_stringCount >= game::ScriptState::kStackSize)
        return false;
    state.m_stringStack[state.m_stringCount++].SetCoordinate(value);
    return true;
}

}  // namespace kor::opcode
