// The tick's keyboard modifiers, mouse buttons and mouse position, the window's focus, and three
// commands without effect.
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Pushes one int read from the input state.
template <std::int32_t (*Read)(const InputState&)>
const ScriptError& InputValue(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    // The order of the tests matters: Read runs only after the sides and their input callback are
    // known to exist. A missing callback and a failed push end in the same stack fault.
    if (!sides || !sides->inputState || !PushInt(state, Read(sides->inputState())))
        return StackFault();
    return game::kScriptContinue;
}

// Shifting before masking gives 0 or 1 and not the bit's weight: with modifiers at 4, bit 2 yields
// 1 and bit 0 yields 0.
template <std::uint32_t Bit>
std::int32_t ModifierBit(const InputState& input)
{
    return static_cast<std::int32_t>((input.modifiers >> Bit) & 1u);
}
std::int32_t MouseX(const InputState& input) { return math::TruncateToInt(input.mouseX); }
std::int32_t MouseY(const InputState& input) { return math::TruncateToInt(input.mouseY); }

const ScriptError& MouseButtons(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    // Room for three ints is checked up front, so the pushes below can ignore their results. This
    // relies on the button array holding three entries.
    if (!sides || !sides->inputState || state.m_intCount + 3 > ScriptState::kStackSize)
        return StackFault();
    // One copy serves the whole loop, so the three answers come from a single read.
    const InputState input = sides->inputState();
    for (std::uint8_t held : input.buttons)
        PushInt(state, held != 0 ? 1 : 0);
    return game::kScriptContinue;
}

// A missing focus callback counts as not focused and pushes 0; only a failed push is a fault.
const ScriptError& HasFocus(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const bool focused = sides && sides->windowHasFocus && sides->windowHasFocus();
    if (!PushInt(state, focused ? 1 : 0))
        return StackFault();
    return game::kScriptContinue;
}

const ScriptError& Nothing(Client&, ScriptState&) { return game::kScriptContinue; }

const ScriptError& PushZero(Client&, ScriptState& state)
{
    return PushInt(state, 0) ? game::kScriptContinue : StackFault();
}

// Two ints and one string value, discarded.
const ScriptError& DropStringAndTwoInts(Client&, ScriptState& state)
{
    // Both stacks are tested before either is changed, so a fault discards nothing.
    if (!HasInts(state, 2) || !TopStringsAreStrings(state, 1))
        return StackFault();
    state.m_intCount -= 2;
    // The vacated slot is overwritten with an empty value so that it keeps no hold on the old one.
    // Plain ints need only the lower count.
    state.m_stringStack[--state.m_stringCount] = game::ScriptValue();
    return game::kScriptContinue;
}

}  // namespace

void RegisterInputStateWindowFocusCommands(CommandTable& table)
{
    Register(table, 582, &HasFocus);
    Register(table, 1986, &InputValue<ModifierBit<0>>);
    Register(table, 1949, &InputValue<ModifierBit<1>>);
    Register(table, 68, &InputValue<ModifierBit<2>>);
    Register(table, 1792, &MouseButtons);
    Register(table, 1682, &InputValue<MouseX>);
    Register(table, 896, &InputValue<MouseY>);
    Register(table, 855, &Nothing);
    Register(table, 1531, &PushZero);
    Register(table, 2071, &DropStringAndTwoInts);
}

}  // namespace kor::opcode
