#include "sk2client/commands/opcodes/ProgramCommands.h"

namespace kor::opcode {

void RegisterProgramCommands(CommandTable& table)
{
    RegisterGeometryCommands(table);
    RegisterHookCommands(table);
    RegisterScriptQueueCommands(table);
    RegisterFixedAnswerCommands(table);
    RegisterIntegerArithmeticCommands(table);
    RegisterLongArithmeticCommands(table);
    RegisterArraySortStylesheetDeepLinkErrorReportCommands(table);
    RegisterInputStateWindowFocusCommands(table);
    RegisterCoordinateCommands(table);
    RegisterDateTimeCommands(table);
    RegisterStatSlotTableMemberTableCommands(table);
    RegisterStringCharacterCommands(table);
    RegisterEasingCommandsCurves(table);
}

void InstallProgramCommands() { SetCommandInstaller(&RegisterProgramCommands); }

bool PushPackedBytes(std::uint32_t value, game::ScriptState& state)
{
    if (state.m_intCount + 4 > game::ScriptState::kStackSize)
        return false;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t byte = (value >> shift) & 0xff;
        state.m_intStack[state.m_intCount++] = byte == 255 ? -1 : static_cast<std::int32_t>(byte);
    }
    return true;
}

}  // namespace kor::opcode
