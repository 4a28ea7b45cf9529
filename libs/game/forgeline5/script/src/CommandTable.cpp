/*
 * Builds the table that maps an opcode to its handler, operand width and inline kind.
 * RegisterCommands copies the compile-time list into a table, lets an optional installer alter it,
 * and then announces the change. The list's order is checked during compilation, so a misplaced
 * entry stops the build.
 */
#include "game/forgeline5/script/CommandTable.h"

#include "game/forgeline5/script/src/Commands.h"
#include "game/forgeline5/script/src/InstructionBodies.h"

namespace kor::opcode {

CommandTable g_commandTable;

namespace {

CommandInstaller g_installer = nullptr;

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

// Together with the size check this rules out gaps and duplicates: swapping entries 3 and 4 fails
// at i = 3.
constexpr bool ListIsInOpcodeOrder()
{
    for (std::uint32_t i = 0; i < kOpcodeCount; ++i)
        if (kCommandList[i].opcode != i)
            return false;
    return true;
}
static_assert(ListIsInOpcodeOrder(), "the command list is indexed by opcode");

struct InlineHandler {
    CommandHandler handler;
    std::uint8_t kind;
};

constexpr InlineHandler kInlineHandlers[] = {
    {&instructions::PushIntLocal, bodies::kInlinePushIntLocal},
    {&instructions::PopIntLocal, bodies::kInlinePopIntLocal},
    {&instructions::PushConstantInt, bodies::kInlinePushConstantInt},
    {&instructions::Branch, bodies::kInlineBranch},
    {&instructions::BranchNot, bodies::kInlineBranchNot},
    {&instructions::BranchEquals, bodies::kInlineBranchEquals},
    {&instructions::BranchLessThan, bodies::kInlineBranchLessThan},
    {&instructions::BranchGreaterThan, bodies::kInlineBranchGreaterThan},
    {&instructions::BranchLessThanOrEquals, bodies::kInlineBranchLessThanOrEquals},
    {&instructions::BranchGreaterThanOrEquals, bodies::kInlineBranchGreaterThanOrEquals},
    {&instructions::BranchIfTrue, bodies::kInlineBranchIfTrue},
    {&instructions::BranchIfFalse, bodies::kInlineBranchIfFalse},
    {&instructions::Return, bodies::kInlineReturn},
    {&instructions::GosubWithParams, bodies::kInlineGosub},
};

// Matches by handler address, so opcodes sharing a handler share its kind; unlisted handlers get
// kNotInline.
std::uint8_t InlineKindOf(CommandHandler handler)
{
    for (const InlineHandler& known : kInlineHandlers)
        if (known.handler == handler)
            return known.kind;
    return bodies::kNotInline;
}

}  // namespace

void RegisterCommands(CommandTable& table)
{
    for (const ListedCommand& command : kCommandList)
        table.entries[command.opcode] =
            CommandEntry{command.handler, command.opcode, command.wideOperand, InlineKindOf(command.handler)};
    // Runs after the list is copied so that its entries win, and before the notification so that
    // the finished table is announced.
    if (g_installer)
        g_installer(table);
    NoteCommandsChanged(table);
}

// Takes effect at the next RegisterCommands call; null removes the installer.
void SetCommandInstaller(CommandInstaller installer) { g_installer = installer; }

bool IsPlaceholder(const CommandEntry& entry) { return entry.handler == &kor::game::commands::NotBuilt; }

}  // namespace kor::opcode
