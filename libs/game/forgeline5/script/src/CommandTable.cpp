#include "game/forgeline5/script/CommandTable.h"

#include "game/forgeline5/script/src/Commands.h"

namespace kor::opcode {

CommandTable g_commandTable;

namespace {

struct ListedCommand {
    std::uint16_t opcode;
    bool wideOperand;
    CommandHandler handler;
};

using namespace kor::game::commands;

constexpr ListedCommand kCommandList[] = {
#define KOR_COMMAND(opcode, wide, handler) {opcode, wide, &handler},
#include "game/forgeline5/script/src/CommandList.inc"
#undef KOR_COMMAND
};
static_assert(std::size(kCommandList) == kOpcodeCount, "the command list names every opcode once");

constexpr bool ListIsInOpcodeOrder()
{
    for (std::uint32_t i = 0; i < kOpcodeCount; ++i)
        if (kCommandList[i].opcode != i)
            return false;
    return true;
}
static_assert(ListIsInOpcodeOrder(), "the command list is indexed by opcode");

}  // namespace

void RegisterCommands(CommandTable& table)
{
    for (const ListedCommand& command : kCommandList)
        table.entries[command.opcode] = CommandEntry{command.handler, command.opcode, command.wideOperand};
}

}  // namespace kor::opcode
