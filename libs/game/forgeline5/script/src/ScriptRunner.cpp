#include "game/forgeline5/script/ScriptRunner.h"

#include "core/log/Logger.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/src/InstructionBodies.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace kor {

using game::ScriptError;

namespace {

namespace bodies = game::commands::bodies;

constexpr std::size_t kMaxTraceLength = 4095;
constexpr std::uint32_t kNoOpcode = opcode::kOpcodeCount;

// The cells of no script: the guard and the end cell.
const game::ScriptCell kNoScriptCells[2] = {{bodies::kCellEnd, 0, 0, nullptr}, {bodies::kCellEnd, 0, 0, nullptr}};

// How instruction i of the script runs by the table alone. An int local index beyond the script's
// int locals, or a jump leaving the script, goes to the handler (which reports it if it runs): in
// place, the indexes and targets of the cells need no check.
std::uint8_t PlainKind(const opcode::CommandEntry& entry, const game::ClientScript& script, std::size_t i)
{
    const std::int32_t operand = script.GetOperands()[i];
    const std::uint32_t count = script.GetInstructionCount();
    switch (entry.inlineKind) {
    case bodies::kNotInline: return entry.intBinary ? bodies::kCellIntBinary : bodies::kNotInline;
    case bodies::kInlinePushIntLocal:
    case bodies::kInlinePopIntLocal:
        return static_cast<std::uint32_t>(operand) < static_cast<std::uint32_t>(script.m_intLocalCount)
                   ? entry.inlineKind
                   : static_cast<std::uint8_t>(bodies::kNotInline);
    case bodies::kInlinePushConstantInt:
    case bodies::kInlineReturn:
    case bodies::kInlineGosub: return entry.inlineKind;
    default: {
        // The branches: the target (pc + offset) must be -1 .. count - 2.
        const std::int64_t target = static_cast<std::int64_t>(i) + operand;
        const bool inside = target >= -1 && target <= static_cast<std::int64_t>(count) - 2;
        return inside ? entry.inlineKind : static_cast<std::uint8_t>(bodies::kNotInline);
    }
    }
}

bool IsIntBranch(std::uint8_t kind)
{
    return kind >= bodies::kInlineBranchNot && kind <= bodies::kInlineBranchGreaterThanOrEquals;
}

// The kind of the fused run starting at cells[i] (of count instructions, still plain from i on), or
// the cell's own kind.
std::uint8_t FusedKind(const game::ScriptCell* cells, std::size_t i, std::size_t count)
{
    const std::uint8_t kind = cells[i].kind;
    if (kind != bodies::kInlinePushIntLocal || i + 2 >= count)
        return kind;
    const std::uint8_t second = cells[i + 1].kind;
    const std::uint8_t third = cells[i + 2].kind;
    const bool popAfter = i + 3 < count && cells[i + 3].kind == bodies::kInlinePopIntLocal;
    const auto offset = static_cast<std::uint8_t>(third - bodies::kInlineBranchNot);
    if (second == bodies::kInlinePushIntLocal) {
        if (IsIntBranch(third))
            return static_cast<std::uint8_t>(bodies::kCellLocalsBranchNot + offset);
        if (third == bodies::kCellIntBinary && popAfter)
            return bodies::kCellLocalsBinaryPop;
    } else if (second == bodies::kInlinePushConstantInt) {
        if (IsIntBranch(third))
            return static_cast<std::uint8_t>(bodies::kCellLocalConstantBranchNot + offset);
        if (third == bodies::kCellIntBinary)
            return popAfter ? bodies::kCellLocalConstantBinaryPop : bodies::kCellLocalConstantBinary;
    }
    return kind;
}

// The script's cells for the program's table, made again when the table changed since they were:
// the first instruction's cell, with a guard cell before it (the position of pc -1) and the end
// cell after the last.
const game::ScriptCell* CellsOf(const game::ClientScript& script, const void* const* labels)
{
    const opcode::CommandTable& table = opcode::g_commandTable;
    if (script.m_cellStamp == table.stamp) [[likely]]
        return script.m_cells.data() + 1;
    const std::vector<std::uint16_t>& opcodes = script.GetOpcodes();
    const std::vector<std::int32_t>& operands = script.GetOperands();
    const std::size_t count = opcodes.size();
    std::vector<game::ScriptCell>& all = script.m_cells;
    all.assign(count + 2, game::ScriptCell{bodies::kCellEnd, 0, 0, nullptr});
    game::ScriptCell* const cells = all.data() + 1;
    for (std::size_t i = 0; i < count; ++i)
        cells[i] = {PlainKind(table.entries[opcodes[i]], script, i), opcodes[i], operands[i],
                    table.entries[opcodes[i]].intBinary};
    // A jump into the middle of a run finds the plain kinds there (or a run of its own). A run with
    // an int function keeps it in its first cell.
    for (std::size_t i = 0; i < count; ++i) {
        cells[i].kind = FusedKind(cells, i, count);
        if (cells[i].kind >= bodies::kCellLocalConstantBinary)
            cells[i].function = cells[i + 2].function;
    }
    for (game::ScriptCell& cell : all)
        cell.label = labels[cell.kind];
    script.m_cellStamp = table.stamp;
    return cells;
}

void AppendTrace(std::string& text, const char* format, std::uint32_t value)
{
    char number[16];
    std::snprintf(number, sizeof number, format, value);
    text += number;
}

}  // namespace

ScriptRunner::ScriptRunner(Client& client, game::ScriptCache* cache, game::ScriptDefinitions* definitions)
    : m_client(client), m_cache(cache), m_definitions(definitions),
      m_contexts(std::make_unique<ExecutionContext[]>(kContextCount))
{
    m_suspended.reserve(kContextCount);
    m_suspendedPartner.reserve(kContextCount);
    m_hookQueue.reserve(kContextCount);
    m_hookQueuePartner.reserve(kContextCount);
    m_plainTriggerQueue.reserve(kContextCount);
    m_plainTriggerQueuePartner.reserve(kContextCount);
    m_triggerQueue.reserve(kContextCount);
    m_triggerQueuePartner.reserve(kContextCount);
    opcode::RegisterCommands();
}

ScriptRunner::~ScriptRunner() = default;

ScriptRunner::ExecutionContext::~ExecutionContext()
{
    // The context's own objects go before the state's fields.
    m_dbFilters.clear();
    m_subject = {};
    m_subjectScenery = {};
    m_subjectGroundItem = {};
    m_pileQueue.clear();
    m_activeClanChannel = {};
    m_activeClanSettings = {};
}

void ScriptRunner::ExecutionContext::Reset()
{
    m_subject = {};
    m_subjectScenery = {};
    m_subjectGroundItem = {};
    m_pileQueue.clear();
    m_pileQueueNext = 0;
    m_activeClanChannel = {};
    m_activeClanSettings = {};
    m_dbFilters.clear();
    game::ScriptState::Reset();
}

const ScriptError& ScriptRunner::Run(ExecutionContext& context, std::uint32_t budget)
{
    game::ScriptState& state = context;
    state.m_runner = this;
    const opcode::CommandEntry* const entries = opcode::g_commandTable.entries.data();
    constexpr std::uint32_t kStackSize = game::ScriptState::kStackSize;

    // The hot part of the state lives in locals while instructions run in place: the budget left,
    // the current cell (the pc), the int stack count, the script's cells and the int locals. Sync
    // writes them back (with the operand flag and the fetched entry) before any handler runs and
    // at every end, where they can be seen; after a handler they are taken again (it may call,
    // return or push).
    // What only the ends, the handler path and the taking up of the state read lives in memory
    // (volatile): the registers an int function's call must keep are then the hot values' alone
    // (the cell, the two counts, the state and the int locals; the int stack is the state's).
    ScriptRunner* volatile self = this;
    volatile std::uint32_t budgetSlot = budget;
    // Instructions the budget still allows (budget - count; wraps below 0 when it runs out).
    std::uint32_t left = budget;
    std::uint32_t ints = 0;
    const game::ClientScript* volatile script = nullptr;
    // The cell of pc 0; the guard before it stands for pc -1.
    const game::ScriptCell* volatile code = nullptr;
    volatile std::uint32_t size = 0;
    std::int32_t* locals = nullptr;
    std::uint32_t localCount = 0;
    // The instruction fetched last (the last of a fused run), which is also the pc while
    // instructions run in place.
    const game::ScriptCell* cell = nullptr;
    // The instruction fetched last where cell is not it: when the state is taken up again (at the
    // start, after a handler or a return; null before the first fetch) and after a jump.
    const game::ScriptCell* fetched = nullptr;
    std::int32_t pc = 0;

    auto sync = [&] {
        self->m_instructionCount = budgetSlot - left;
        state.m_pc = static_cast<std::int32_t>(cell - code);
        state.m_intCount = ints;
        state.m_secondary = cell->operand == 1;
        self->m_currentCommand = &entries[cell->opcode];
    };

    // An end before anything ran in place since the state was taken up: its pc stays, and the entry is
    // that of the instruction fetched last (none at the start).
    auto syncOnResume = [&] {
        self->m_instructionCount = budgetSlot - left;
        state.m_intCount = ints;
        state.m_secondary = fetched && fetched->operand == 1;
        if (fetched)
            self->m_currentCommand = &entries[fetched->opcode];
    };

    // Threaded dispatch: every in-place instruction ends by fetching the next one itself. The
    // table follows bodies::InlineKind.
    static const void* const kLabels[32] = {
        &&handler,
        &&pushIntLocal,
        &&popIntLocal,
        &&pushConstantInt,
        &&branch,
        &&branchNot,
        &&branchEquals,
        &&branchLessThan,
        &&branchGreaterThan,
        &&branchLessThanOrEquals,
        &&branchGreaterThanOrEquals,
        &&branchIfTrue,
        &&branchIfFalse,
        &&returnInstruction,
        &&gosub,
        &&intBinary,
        &&endCell,
        &&localsBranchNot,
        &&localsBranchEquals,
        &&localsBranchLessThan,
        &&localsBranchGreaterThan,
        &&localsBranchLessThanOrEquals,
        &&localsBranchGreaterThanOrEquals,
        &&localConstantBranchNot,
        &&localConstantBranchEquals,
        &&localConstantBranchLessThan,
        &&localConstantBranchGreaterThan,
        &&localConstantBranchLessThanOrEquals,
        &&localConstantBranchGreaterThanOrEquals,
        &&localConstantBinary,
        &&localConstantBinaryPop,
        &&localsBinaryPop};
    static_assert(bodies::kCellKindCount == 32, "the label table follows the cell kinds");
#define KOR_SCRIPT_NEXT()                                                                                     \
    do {                                                                                                      \
        if (left-- == 0) [[unlikely]]                                                                         \
            goto budgetExceeded;                                                                              \
        ++cell;                                                                                               \
        goto* cell->label;                                                                                    \
    } while (false)
// When taken: moves to the cell offset from the branch at (the cells' targets lie inside the script
// or on the guard) and fetches the one after it.
#define KOR_SCRIPT_JUMP(taken, at)                                                                            \
    do {                                                                                                      \
        if (taken) {                                                                                          \
            const game::ScriptCell* const from = (at);                                                        \
            cell = from + from->operand;                                                                      \
            if (left-- == 0) [[unlikely]] {                                                                   \
                fetched = from;                                                                               \
                goto budgetExceededAfterJump;                                                                 \
            }                                                                                                 \
            ++cell;                                                                                           \
            goto* cell->label;                                                                                \
        }                                                                                                     \
    } while (false)
#define KOR_SCRIPT_INT_BRANCH(label, compare)                                                                 \
    label : {                                                                                                 \
        if (ints < 2) [[unlikely]]                                                                            \
            goto handler;                                                                                     \
        ints -= 2;                                                                                            \
        KOR_SCRIPT_JUMP(state.m_intStack[ints] compare state.m_intStack[ints + 1], cell);                                     \
        KOR_SCRIPT_NEXT();                                                                                    \
    }
// push_int_local, then a local (fromLocal) or a constant, then a branch: as the three instructions
// would leave the state, the two pushed values in their stack slots. Anything those would not run
// in place (a bad index, no room, the budget ending inside the run) runs them one by one.
#define KOR_SCRIPT_FUSED_BRANCH(label, fromLocal, compare)                                                    \
    label : {                                                                                                 \
        const game::ScriptCell* const run = cell;                                                             \
        const auto first = static_cast<std::uint32_t>(run[0].operand);                                        \
        const auto second = static_cast<std::uint32_t>(run[1].operand);                                       \
        if (ints > kStackSize - 2 || left < 2) [[unlikely]]                                                   \
            goto pushIntLocal;                                                                                \
        const std::int32_t a = locals[first];                                                                 \
        const std::int32_t b = fromLocal ? locals[second] : run[1].operand;                                   \
        state.m_intStack[ints] = a;                                                                                   \
        state.m_intStack[ints + 1] = b;                                                                               \
        left -= 2;                                                                                            \
        cell = run + 2;                                                                                       \
        KOR_SCRIPT_JUMP(a compare b, cell);                                                                   \
        KOR_SCRIPT_NEXT();                                                                                    \
    }
// push_int_local, a local (fromLocal) or a constant, an int function, pop_int_local.
#define KOR_SCRIPT_FUSED_BINARY_POP(label, fromLocal)                                                         \
    label : {                                                                                                 \
        const game::ScriptCell* const run = cell;                                                             \
        const auto first = static_cast<std::uint32_t>(run[0].operand);                                        \
        const auto second = static_cast<std::uint32_t>(run[1].operand);                                       \
        if (ints > kStackSize - 2 || left < 3) [[unlikely]]                                                   \
            goto pushIntLocal;                                                                                \
        const std::int32_t b = fromLocal ? locals[second] : run[1].operand;                                   \
        state.m_intStack[ints + 1] = b;                                                                               \
        const std::int32_t result = run->function(locals[first], b);                                          \
        state.m_intStack[ints] = result;                                                                              \
        locals[static_cast<std::uint32_t>(run[3].operand)] = result;                                          \
        left -= 3;                                                                                            \
        cell = run + 3;                                                                                       \
        KOR_SCRIPT_NEXT();                                                                                    \
    }

resume:
    // The state's script, pc, int count and locals, taken up (again).
    // After a call or a return both scripts were alive all along: the same pointer is the same
    // script. A handler may have put any script there: taken up in full.
    if (state.m_script.Get() != script || !script) {
        script = state.m_script.Get();
        code = script ? CellsOf(*script, kLabels) : kNoScriptCells + 1;
        size = script ? script->GetInstructionCount() : 0;
    } else if (script->m_cellStamp != opcode::g_commandTable.stamp) [[unlikely]] {
        code = CellsOf(*script, kLabels);
    }
    locals = state.m_intLocals.data();
    localCount = static_cast<std::uint32_t>(state.m_intLocals.size());
    ints = state.m_intCount;
    pc = state.m_pc;
    // The next instruction must exist (pc -1 .. size - 2), so that the end cell is only ever
    // reached by stepping past the last instruction.
    if (left-- == 0) [[unlikely]]
        goto budgetExceededOnResume;
    if (static_cast<std::uint64_t>(static_cast<std::int64_t>(pc) + 1) >= size) [[unlikely]]
        goto noNextOnResume;
    cell = code + pc + 1;
    // Locals shorter than the script's (never so when the runner sized them): every instruction
    // through its handler, which checks the index.
    if (localCount < static_cast<std::uint32_t>(script->m_intLocalCount)) [[unlikely]]
        goto handler;
    goto* cell->label;

pushIntLocal:
    if (ints >= kStackSize) [[unlikely]]
        goto handler;
    state.m_intStack[ints++] = locals[cell->operand];
    KOR_SCRIPT_NEXT();
popIntLocal:
    if (ints == 0) [[unlikely]]
        goto handler;
    locals[cell->operand] = state.m_intStack[--ints];
    KOR_SCRIPT_NEXT();
pushConstantInt:
    if (ints >= kStackSize) [[unlikely]]
        goto handler;
    state.m_intStack[ints++] = cell->operand;
    KOR_SCRIPT_NEXT();
branch:
    KOR_SCRIPT_JUMP(true, cell);
    KOR_SCRIPT_INT_BRANCH(branchNot, !=)
    KOR_SCRIPT_INT_BRANCH(branchEquals, ==)
    KOR_SCRIPT_INT_BRANCH(branchLessThan, <)
    KOR_SCRIPT_INT_BRANCH(branchGreaterThan, >)
    KOR_SCRIPT_INT_BRANCH(branchLessThanOrEquals, <=)
    KOR_SCRIPT_INT_BRANCH(branchGreaterThanOrEquals, >=)
branchIfTrue:
    if (ints == 0) [[unlikely]]
        goto handler;
    --ints;
    KOR_SCRIPT_JUMP(state.m_intStack[ints] == 1, cell);
    KOR_SCRIPT_NEXT();
branchIfFalse:
    if (ints == 0) [[unlikely]]
        goto handler;
    --ints;
    KOR_SCRIPT_JUMP(state.m_intStack[ints] == 0, cell);
    KOR_SCRIPT_NEXT();
returnInstruction:
    if (state.m_depth == 0) {
        sync();
        return game::kScriptContinue;
    }
    // The caller's script, pc and locals come back.
    state.m_intCount = ints;
    bodies::Return(state);
    fetched = cell;
    goto resume;
gosub: {
    // As its handler, without the call through the table; the callee's script is alive (held by the
    // cache's entry), and the caller's by the frame.
    sync();
    const ScriptError& status = bodies::Gosub(state, cell->operand);
    if (status.code != ScriptError::kContinue) [[unlikely]]
        return status;
    fetched = cell;
    goto resume;
}
intBinary:
    if (ints < 2) [[unlikely]]
        goto handler;
    --ints;
    state.m_intStack[ints - 1] = cell->function(state.m_intStack[ints - 1], state.m_intStack[ints]);
    KOR_SCRIPT_NEXT();
endCell:
    // Stepped past the last instruction, which was fetched last.
    --cell;
    sync();
    return game::MakeScriptError("%s: Invalid pc %d", "kor::ScriptRunner::Execute", static_cast<std::int32_t>(size));

    KOR_SCRIPT_FUSED_BRANCH(localsBranchNot, true, !=)
    KOR_SCRIPT_FUSED_BRANCH(localsBranchEquals, true, ==)
    KOR_SCRIPT_FUSED_BRANCH(localsBranchLessThan, true, <)
    KOR_SCRIPT_FUSED_BRANCH(localsBranchGreaterThan, true, >)
    KOR_SCRIPT_FUSED_BRANCH(localsBranchLessThanOrEquals, true, <=)
    KOR_SCRIPT_FUSED_BRANCH(localsBranchGreaterThanOrEquals, true, >=)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchNot, false, !=)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchEquals, false, ==)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchLessThan, false, <)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchGreaterThan, false, >)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchLessThanOrEquals, false, <=)
    KOR_SCRIPT_FUSED_BRANCH(localConstantBranchGreaterThanOrEquals, false, >=)
    KOR_SCRIPT_FUSED_BINARY_POP(localConstantBinaryPop, false)
    KOR_SCRIPT_FUSED_BINARY_POP(localsBinaryPop, true)

localConstantBinary: {
    // push_int_local, push_constant_int, an int function: its result stays pushed.
    const game::ScriptCell* const run = cell;
    const auto first = static_cast<std::uint32_t>(run[0].operand);
    if (ints > kStackSize - 2 || left < 2) [[unlikely]]
        goto pushIntLocal;
    const std::int32_t b = run[1].operand;
    state.m_intStack[ints + 1] = b;
    state.m_intStack[ints] = run->function(locals[first], b);
    ++ints;
    left -= 2;
    cell = run + 2;
    KOR_SCRIPT_NEXT();
}

handler: {
    // Everything not run in place, and the failures of what is (the handler reports them the same
    // way, having checked before it changes anything).
    const opcode::CommandEntry& entry = entries[cell->opcode];
    if (entry.opcode == opcode::kReturnOpcode && state.m_depth == 0) {
        sync();
        return game::kScriptContinue;
    }
    if (!entry.handler) [[unlikely]] {
        sync();
        return game::kScriptNoHandler;
    }
    sync();
    const ScriptError& status = entry.handler(self->m_client, state);
    if (status.code == ScriptError::kContinue) [[likely]] {
        fetched = cell;
        script = nullptr;
        goto resume;
    }
    self->m_instructionCount = budgetSlot - left;
    self->m_currentCommand = &entry;
    if (status.code == ScriptError::kSuspend) {
        --state.m_pc;
        self->m_suspended.push_back({&context, budgetSlot});
    }
    return status;
}

budgetExceeded:
    sync();
    return game::kScriptBudgetExceeded;

budgetExceededAfterJump:
    // The pc is the jump's target; the entry and flag those of the branch.
    sync();
    state.m_secondary = fetched->operand == 1;
    self->m_currentCommand = &entries[fetched->opcode];
    return game::kScriptBudgetExceeded;

budgetExceededOnResume:
    syncOnResume();
    return game::kScriptBudgetExceeded;

noNextOnResume: {
    syncOnResume();
    if (!script)
        return game::MakeScriptError("%s: No script", "kor::ScriptRunner::Execute");
    return game::MakeScriptError("%s: Invalid pc %d", "kor::ScriptRunner::Execute",
                                 static_cast<std::int32_t>(static_cast<std::int64_t>(pc) + 1));
}
#undef KOR_SCRIPT_FUSED_BINARY_POP
#undef KOR_SCRIPT_FUSED_BRANCH
#undef KOR_SCRIPT_INT_BRANCH
#undef KOR_SCRIPT_JUMP
#undef KOR_SCRIPT_NEXT
}

const ScriptError& ScriptRunner::Execute(ExecutionContext& context, std::uint32_t budget)
{
    const std::uint32_t outerCount = m_instructionCount;
    const opcode::CommandEntry* outerCommand = m_currentCommand;
    ++m_executeDepth;
    const ScriptError* status = &game::kScriptStopQuietly;
    bool faulted = false;
    try {
        status = &Run(context, budget);
    } catch (const std::exception& error) {
        faulted = true;
        core::CrashReport fault(nullptr, "script command threw: %s", error.what());
        ReportError(context, game::kScriptStopQuietly, "E", &fault, 7);
    } catch (...) {
        faulted = true;
        core::CrashReport fault(nullptr, "script command threw an unknown exception");
        ReportError(context, game::kScriptStopQuietly, "E", &fault, 7);
    }
    if (faulted || status->code != ScriptError::kSuspend) {
        if (!faulted && status->code != ScriptError::kContinue && status->code != ScriptError::kStopQuietly)
            ReportError(context, *status, "S", nullptr, 7);
        context.Reset();
        context.m_inUse = false;
    }
    // The budget stays a bound for the outer run too: its count goes on from where it was.
    if (--m_executeDepth > 0) {
        m_instructionCount = outerCount;
        m_currentCommand = outerCommand;
    }
    return *status;
}

const shared_ptr<game::ClientScript>& ScriptRunner::FindTriggerScript(const LoadResult*& status, std::int32_t type,
                                                                     std::uint32_t id, std::int32_t category)
{
    static const shared_ptr<game::ClientScript> none;
    if (!m_cache) {
        status = &LoadResult::Failed();
        return none;
    }
    return m_cache->FindTriggerScript(status, type, id, category);
}

void ScriptRunner::ReportError(const game::ScriptState& state, const ScriptError& status, std::string_view prefix,
                               const core::CrashReport* fault, std::uint8_t flags)
{
    std::string text(prefix);
    text += ' ';
    if (state.m_script)
        AppendTrace(text, "%u ", static_cast<std::uint32_t>(state.m_script->GetId()));
    const std::uint32_t depth = std::min(state.m_depth, game::ScriptState::kMaxDepth);
    // A frame whose script called itself holds no handle: its script is the one it called.
    const game::ClientScript* called = state.m_script.Get();
    for (std::uint32_t i = depth; i-- > 0;) {
        const game::ScriptCallFrame& frame = state.m_frames[i];
        const game::ClientScript* caller = frame.sameScript ? called : frame.script.Get();
        if (caller)
            AppendTrace(text, "%u ", static_cast<std::uint32_t>(caller->GetId()));
        called = caller;
    }
    if (text.size() <= 2)
        text = "N ";
    AppendTrace(text, "%u", m_currentCommand ? m_currentCommand->opcode : kNoOpcode);
    if (!status.message.empty()) {
        text += '\n';
        text += status.message;
    }
    if (text.size() > kMaxTraceLength)
        text.resize(kMaxTraceLength);
    if (flags & 8)
        return;
    const core::CallStackBlock* stack = fault ? &fault->GetCallStack() : status.callStack.get();
    if (m_errorSink)
        m_errorSink(text, stack, flags & 5u);
    else
        core::Logger::Get().Write("client script failed: " + text, kLogWarning);
}

const ScriptError& ScriptRunner::PushValueOfType(game::ScriptState& state, const game::BaseVarType* type,
                                                 const game::ScriptValue& value)
{
    static constexpr const char* kName = "kor::ScriptRunner::PushValueOfType";
    if (!type)
        return game::MakeScriptError("%s: Could not push value - no BaseVarType provided.", kName);
    using Type = Variant::Type;
    switch (type->GetId()) {
    case 0:
        if (value.GetType() != Type::Int32 || state.m_intCount >= game::ScriptState::kStackSize)
            break;
        state.m_intStack[state.m_intCount++] = value.GetInt32();
        return game::kScriptContinue;
    case 1:
        if (value.GetType() != Type::Int64 || state.m_longCount >= game::ScriptState::kStackSize)
            break;
        state.m_longStack[state.m_longCount++] = value.GetInt64();
        return game::kScriptContinue;
    case 2:
    case 3:
        if (value.GetType() != (type->GetId() == 2 ? Type::String : Type::Coordinate) ||
            state.m_stringCount >= game::ScriptState::kStackSize)
            break;
        if (value.GetType() == Type::String && !state.MayHoldString(value.GetString().size()))
            return game::MakeScriptError("%s: Could not push value - string memory over the script's budget.", kName);
        state.m_stringStack[state.m_stringCount++] = value;
        return game::kScriptContinue;
    default:
        return game::MakeScriptError(
            "%s: Could not push value - unsupported or unknown BaseVarType provided (id=%u).", kName, type->GetId());
    }
    return game::MakeScriptError("%s: Could not push value - stack full or value of another kind.", kName);
}

const ScriptError& ScriptRunner::PopValueOfType(game::ScriptState& state, const game::BaseVarType* type,
                                                game::ScriptValue& out)
{
    static constexpr const char* kName = "kor::ScriptRunner::PopValueOfType";
    if (!type)
        return game::MakeScriptError("%s: Could not pop value - no BaseVarType provided.", kName);
    switch (type->GetId()) {
    case 0:
        if (state.m_intCount == 0)
            break;
        out.SetInt32(state.m_intStack[--state.m_intCount]);
        return game::kScriptContinue;
    case 1:
        if (state.m_longCount == 0)
            break;
        out.SetInt64(state.m_longStack[--state.m_longCount]);
        return game::kScriptContinue;
    case 2:
    case 3:
        if (state.m_stringCount == 0)
            break;
        out = state.m_stringStack[--state.m_stringCount];
        return game::kScriptContinue;
    default:
        return game::MakeScriptError(
            "%s: Could not pop value - unsupported or unknown BaseVarType provided (id=%u).", kName, type->GetId());
    }
    return game::MakeScriptError("%s: Could not pop value - stack empty.", kName);
}

}  // namespace kor
