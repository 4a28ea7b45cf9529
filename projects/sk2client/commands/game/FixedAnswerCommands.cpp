// Commands that only consume their arguments and answer a constant. The shared ones (nothing, drop
// an int, push 0, 1 or -1, replace the top int, drop two or three ints) are the machine's; these are
// the rest, one handler each, registered under every opcode of their row.
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

namespace kor::opcode {
namespace {

struct FixedAnswer {
    std::uint32_t intPops;
    std::uint32_t stringPops;
    std::uint32_t intPushCount;
    std::int32_t intPush;  // every int pushed has this value
    std::uint32_t emptyStrings;
    std::array<std::uint16_t, 2> opcodes;  // 0 for none
};

constexpr FixedAnswer kAnswers[] = {
    {0, 2, 1, -1, 0, {1449, 0}},  // two strings, -1
    {0, 1, 1, -1, 2, {358, 0}},   // a string, -1, two empty strings
    {0, 1, 1, 0, 0, {1673, 0}},   // a string, 0
    {0, 2, 0, 0, 0, {1618, 1758}},  // two strings
    {4, 0, 1, -1, 0, {2140, 0}},  // four ints, -1
    {2, 0, 1, -1, 0, {658, 0}},   // two ints, -1
    {2, 0, 2, -1, 0, {1690, 0}},  // two ints, -1 twice
    {1, 0, 1, -1, 2, {1691, 0}},  // an int, -1, two empty strings
    {0, 0, 1, -1, 4, {691, 1867}},  // -1, four empty strings
    {0, 0, 1, 100, 0, {1463, 0}},   // 100
    {2, 2, 1, 0, 0, {583, 0}},      // two strings and two ints, 0
    {3, 3, 1, 0, 0, {107, 0}},
    {2, 3, 1, 0, 0, {1048, 0}},
    {3, 4, 1, 0, 0, {307, 0}},
    {1, 3, 0, 0, 0, {880, 0}},      // three strings and an int
    {1, 4, 0, 0, 0, {1633, 0}},
    {0, 1, 1, -1, 0, {1649, 0}},    // a string, -1
    {2, 0, 1, 0, 7, {461, 0}},      // two ints, 0, seven empty strings
    {0, 0, 0, 0, 0, {231, 292}},    // nothing at all
};

template <std::size_t I>
const game::ScriptError& Answer(Client&, game::ScriptState& state)
{
    constexpr FixedAnswer answer = kAnswers[I];
    // Every string slot is checked before anything changes.
    if (!TopStringsAreStrings(state, answer.stringPops) || state.m_intCount < answer.intPops ||
        state.m_intCount - answer.intPops + answer.intPushCount > game::ScriptState::kStackSize ||
        state.m_stringCount - answer.stringPops + answer.emptyStrings > game::ScriptState::kStackSize)
        return StackFault();
    for (std::uint32_t i = 0; i < answer.stringPops; ++i)
        state.m_stringStack[--state.m_stringCount] = game::ScriptValue();
    state.m_intCount -= answer.intPops;
    for (std::uint32_t i = 0; i < answer.intPushCount; ++i)
        state.m_intStack[state.m_intCount++] = answer.intPush;
    for (std::uint32_t i = 0; i < answer.emptyStrings; ++i)
        state.PushString({});
    return game::kScriptContinue;
}

template <std::size_t... I>
void RegisterAnswers(CommandTable& table, std::index_sequence<I...>)
{
    auto one = [&table](const FixedAnswer& answer, CommandHandler handler) {
        for (std::uint16_t opcode : answer.opcodes)
            if (opcode != 0)
                Register(table, opcode, handler);
    };
    (one(kAnswers[I], &Answer<I>), ...);
}

}  // namespace

void RegisterFixedAnswerCommands(CommandTable& table)
{
    RegisterAnswers(table, std::make_index_sequence<std::size(kAnswers)>());
}

}  // namespace kor::opcode
