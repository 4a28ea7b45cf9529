// Client-wide input values scripts set: the game-view picking radius, the touch long-press time,
// the interface's default cursors and value pair, the console's snow flag; and the interface's
// margins within the window.
#include "graphics/ui/gui/UIScaler.h"
#include "hal/input/TouchMouse.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/InterfaceManager.h"

#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

const ScriptError& NoInterfaces() { return game::MakeScriptError("%s: no interface manager", "command"); }

const ScriptError& SetPickingRadius(Client&, ScriptState& state)
{
    std::int32_t radius = 0;
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !PopInt(state, radius))
        return StackFault();
    if (radius < 0)
        return game::MakeScriptError("%s: Radius value must be >= 0", "interface_setpickingradius");
    sides->pickingRadius = radius;
    return game::kScriptContinue;
}

const ScriptError& GetPickingRadius(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? PushIntResult(state, sides->pickingRadius) : StackFault();
}

// No range test: a negative time wraps to a press that never counts as long.
const ScriptError& SetLongPressTime(Client&, ScriptState& state)
{
    std::int32_t time = 0;
    if (!PopInt(state, time))
        return StackFault();
    hal::SetLongPressMilliseconds(static_cast<std::uint32_t>(time));
    return game::kScriptContinue;
}

// The whole back buffer taken to interface units: the margins are what the interface leaves on
// each side (all 0 when it fills the window exactly). Without a scaler yet, no margins.
const ScriptError& WindowMargins(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides || state.m_intCount + 4 > ScriptState::kStackSize)
        return StackFault();
    if (!sides->interfaces)
        return NoInterfaces();
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    if (const graphics::UIScaler* scaler = sides->interfaces->GetFrameContext().services.scaler) {
        const graphics::ScalerDisplay::Size buffer = scaler->GetDisplay().GetBackBufferSize();
        float left = 0.0f;
        float top = 0.0f;
        scaler->ScreenToInterface(left, top, true);
        std::int32_t right = buffer.width;
        std::int32_t bottom = buffer.height;
        scaler->ScreenToInterfaceRounded(right, bottom, true);
        x = static_cast<std::int32_t>(left);
        y = static_cast<std::int32_t>(top);
        w = scaler->GetScreenWidthInUiUnits() - right;
        h = scaler->GetScreenHeightInUiUnits() - bottom;
    }
    PushInt(state, x);
    PushInt(state, y);
    PushInt(state, w);
    PushInt(state, h);
    return game::kScriptContinue;
}

// No range test on either cursor id.
const ScriptError& SetDefaultCursors(Client&, ScriptState& state)
{
    std::int32_t entryCursor = 0;
    std::int32_t cursor = 0;
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !PopInts(state, entryCursor, cursor))
        return StackFault();
    if (!sides->interfaces)
        return NoInterfaces();
    sides->interfaces->m_defaultCursor = cursor;
    sides->interfaces->m_defaultEntryCursor = entryCursor;
    return game::kScriptContinue;
}

const ScriptError& SetValuePair(Client&, ScriptState& state)
{
    std::int32_t second = 0;
    std::int32_t first = 0;
    CommandSides* sides = GetCommandSides(state);
    if (!sides || !PopInts(state, second, first))
        return StackFault();
    if (!sides->interfaces)
        return NoInterfaces();
    sides->interfaces->m_valuePair = {first, second};
    return game::kScriptContinue;
}

const ScriptError& EnableConsoleSnow(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    if (!sides)
        return StackFault();
    if (sides->enableConsoleSnow)
        sides->enableConsoleSnow();
    return game::kScriptContinue;
}

}  // namespace

void RegisterPickingTouchCursorFixedAnswerCommands(CommandTable& table)
{
    Register(table, 2213, &SetPickingRadius);
    Register(table, 615, &GetPickingRadius);
    Register(table, 1083, &SetLongPressTime);
    Register(table, 799, &WindowMargins);
    Register(table, 341, &SetDefaultCursors);
    Register(table, 680, &SetValuePair);
    Register(table, 1128, &EnableConsoleSnow);
}

}  // namespace kor::opcode
