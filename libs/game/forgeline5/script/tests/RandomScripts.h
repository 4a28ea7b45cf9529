/*
 * Builds random script texts, assembles them to bytes, breaks some of those bytes, then loads and
 * runs the results under an instruction budget. The generator and the run loop share two
 * conventions: script ids stay within 0 to 17, and variable ids 0 to 3 live in domain 2. A script
 * that fails to decode is skipped, and one that ends in an error still counts as run, because the
 * checks look only at the budget and at the stack and call depth limits.
 */
#pragma once

#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include <random>

namespace kor::game::testing {

// Random compiled scripts for robustness runs: instruction streams drawn mostly from the core
// instructions and shared commands with random operands, jump offsets and switch tables, then
// sometimes mutated byte-wise (flips, cuts, insertions) so the decoder sees broken files too.
inline std::vector<std::uint8_t> MakeRandomScript(std::mt19937& random)
{
    // Entries written as numbers are opcodes given directly. They go out as "opcode operand" lines
    // just like the named ones.
    static const char* const kOps[] = {
        "push_int_local",     "pop_int_local",   "push_string_local",  "pop_string_local", "push_long_local",
        "pop_long_local",     "branch",          "branch_not",         "branch_less_than", "branch_if_true",
        "long_branch_equals", "join_string",     "pop_string_discard", "pop_long_discard", "define_array",
        "push_array_int",     "pop_array_int",   "push_array_int_and_index",
        "pop_array_int_leave_value_on_stack",    "push_array_int_leave_index_on_stack",
        "push_instruction_count",                "push_var_via_reference", "gosub_with_params", "return",
        "1842",               "8",               "22",                 "51",               "1019"};
    // Both ends are inclusive, hence the "- 1" wherever an index is drawn. Several draws sit
    // inside one + expression, whose operand order the language leaves open, so the same seed may
    // give other scripts under another compiler or library.
    auto pick = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    // Counts rounds, not instructions: a round of case 7 writes three or four lines. It also
    // bounds the branch offsets, so a jump can land before the start or past the end.
    const std::int32_t count = pick(0, 40);
    // The arguments are drawn independently of the locals, so a script may declare more arguments
    // than it has locals to hold them.
    std::string text = ".locals " + std::to_string(pick(0, 4)) + " " + std::to_string(pick(0, 3)) + " " +
                       std::to_string(pick(0, 3)) + "\n.args " + std::to_string(pick(0, 2)) + " " +
                       std::to_string(pick(0, 1)) + " " + std::to_string(pick(0, 1)) + "\n";
    for (std::int32_t i = 0; i < count; ++i) {
        // Cases 0 to 7 take one draw in ten each, and the default takes the remaining two (8 and
        // 9).
        switch (pick(0, 9)) {
        case 0: text += "const_int " + std::to_string(pick(-3, 6000)) + "\n"; break;
        case 1: text += "const_long " + std::to_string(pick(-3, 3)) + "\n"; break;
        case 2: text += "const_string s" + std::to_string(pick(0, 9)) + "\n"; break;
        case 3: text += "const_kind " + std::to_string(pick(3, 9)) + "\n"; break;
        case 4:
            text += (pick(0, 1) ? "push_var 2 " : "pop_var 2 ") + std::to_string(pick(0, 3)) + " " +
                    std::to_string(pick(0, 1)) + "\n";
            break;
        case 5: text += "switch " + std::to_string(pick(0, 3)) + ":" + std::to_string(pick(-50, 50)) + "\n"; break;
        case 6: text += std::to_string(pick(0, 2235)) + " " + std::to_string(pick(0, 255)) + "\n"; break;
        case 7: {
            // A run the interpreter fuses: a local, a local or a constant, a branch or the int function
            // (opcode 4), sometimes a pop.
            static const char* const kRunBranches[] = {"branch_not", "branch_equals", "branch_less_than",
                                                       "branch_greater_than", "branch_less_than_or_equals",
                                                       "branch_greater_than_or_equals"};
            // At most four int locals are declared, so -1 and 4 are out of range in these scripts.
            text += "push_int_local " + std::to_string(pick(-1, 4)) + "\n";
            text += pick(0, 1) ? "push_int_local " + std::to_string(pick(-1, 4)) + "\n"
                               : "const_int " + std::to_string(pick(-3, 3)) + "\n";
            if (pick(0, 1))
                text += std::string(kRunBranches[pick(0, 5)]) + " " + std::to_string(pick(-count, count)) + "\n";
            else
                text += "4\n";
            if (pick(0, 1))
                text += "pop_int_local " + std::to_string(pick(-1, 4)) + "\n";
            break;
        }
        default: {
            const char* op = kOps[pick(0, static_cast<std::int32_t>(std::size(kOps)) - 1)];
            std::int32_t operand = pick(-3, 8);
            // The general range of -3 to 8 would waste these operands: calls must reach ids 0 to
            // 17, and an array packs two numbers, so 3 and 1 give 3 << 16 | 1 = 196609.
            if (std::string_view(op) == "gosub_with_params")
                operand = pick(0, 17);
            else if (std::string_view(op) == "define_array")
                operand = pick(0, 6) << 16 | pick(0, 1);
            else if (std::string_view(op).find("branch") != std::string_view::npos)
                operand = pick(-count, count);
            text += std::string(op) + " " + std::to_string(operand) + "\n";
            break;
        }
        }
    }
    // One script in four gets no closing return and may run off its end.
    if (pick(0, 3) != 0)
        text += "return\n";
    std::vector<std::uint8_t> bytes = AssembleScript(text).bytes;
    // Draws 3 to 5 leave the bytes whole, so at least half of the scripts reach the decoder as
    // assembled.
    switch (pick(0, 5)) {
    case 0:
        // The mask is never 0, so each flip changes its byte, though a second flip on the same
        // byte can undo it.
        for (std::int32_t flips = pick(1, 4); flips > 0 && !bytes.empty(); --flips)
            bytes[static_cast<std::size_t>(pick(0, static_cast<std::int32_t>(bytes.size()) - 1))] ^=
                static_cast<std::uint8_t>(pick(1, 255));
        break;
    case 1:
        bytes.resize(static_cast<std::size_t>(pick(0, static_cast<std::int32_t>(bytes.size()))));
        break;
    case 2:
        bytes.insert(bytes.begin() + pick(0, static_cast<std::int32_t>(bytes.size())),
                     static_cast<std::uint8_t>(pick(0, 255)));
        break;
    default: break;
    }
    return bytes;
}

// Opcode 4 in the random scripts: an int add with its int function.
inline std::int32_t RandomScriptAddValues(std::int32_t a, std::int32_t b)
{
    // Adding as unsigned makes overflow wrap instead of being undefined: 2147483647 + 1 gives
    // -2147483648. The handler below uses the same function, so fused and plain runs agree.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline const ScriptError& RandomScriptAdd(Client&, ScriptState& state)
{
    // Checked before the count changes, so an underflow leaves the stack as it was.
    if (state.m_intCount < 2)
        return MakeScriptError("%s: Stack underflow", "add");
    --state.m_intCount;
    // The count has already dropped, so the old top sits at index m_intCount: with two values,
    // slot 0 becomes slot 0 plus slot 1.
    state.m_intStack[state.m_intCount - 1] =
        RandomScriptAddValues(state.m_intStack[state.m_intCount - 1], state.m_intStack[state.m_intCount]);
    return kScriptContinue;
}

// Decodes and runs count random scripts (ids 0 to 17 in rotation, so calls reach each other) under a
// 10,000-instruction budget with the variables of domain 2 bound and opcode 4 an int add.
inline void RunRandomScripts(std::vector<Kx5BufferRef>& scriptBytes, ScriptCache& cache,
                             ScriptRunner& runner, ScriptRunner::ExecutionContext& context,
                             FakeScriptDefinitions& definitions, std::uint32_t count, std::uint32_t seed,
                             std::uint32_t& ran)
{
    std::mt19937 random(seed);
    ScopedCommandHandler add(4, &RandomScriptAdd, false, &RandomScriptAddValues);
    // Id 1 is a string, id 2 a long, and ids 0 and 3 are ints.
    for (std::int32_t id = 0; id < 4; ++id)
        definitions.AddVar(2, id, id == 1 ? 36 : id == 2 ? 110 : 0);
    PlainVarStore store;
    scriptBytes.resize(18);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t id = i % 18;
        scriptBytes[id] = MakeKx5Buffer(MakeRandomScript(random));
        // Emptied after each replacement so that no script decoded from a slot's earlier bytes is
        // run again.
        cache.Clear();
        const LoadResult* status = nullptr;
        const shared_ptr<ClientScript> script = cache.Get(status, id);
        if (!script)
            continue;
        // One context serves all rounds, so whatever a failed run left on its stacks or call depth
        // must be cleared here. The program counter starts at -1, just before the first
        // instruction.
        context.m_inUse = true;
        context.SizeLocals(*script);
        context.m_script = script;
        context.m_intCount = context.m_stringCount = context.m_longCount = 0;
        context.m_depth = 0;
        context.m_pc = -1;
        context.m_bindings[0].Bind(2, &store);
        context.m_bindings[1].Bind(2, &store);
        const ScriptError& result = runner.Execute(context, 10000);
        // The count may pass the budget by one, on the instruction at which the runner stops.
        ASSERT_LE(runner.m_instructionCount, 10001u);
        ASSERT_LE(context.m_intCount, ScriptState::kStackSize);
        ASSERT_LE(context.m_stringCount, ScriptState::kStackSize);
        ASSERT_LE(context.m_longCount, ScriptState::kStackSize);
        ASSERT_LE(context.m_depth, ScriptState::kMaxDepth);
        if (result.code == ScriptError::kSuspend)
            FAIL() << "nothing here suspends";
        ++ran;
    }
}

}  // namespace kor::game::testing
