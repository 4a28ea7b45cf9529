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

constexpr std::size_t kMaxTraceLength = 4095;
constexpr std::uint32_t kNoOpcode = opcode::kOpcodeCount;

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
    m_activeClanChannel = {};
    m_activeClanSettings = {};
}

void ScriptRunner::ExecutionContext::Reset()
{
    m_subject = {};
    m_subjectScenery = {};
    m_subjectGroundItem = {};
    m_activeClanChannel = {};
    m_activeClanSettings = {};
    m_dbFilters.clear();
    game::ScriptState::Reset();
}

const ScriptError& ScriptRunner::Run(ExecutionContext& context, std::uint32_t budget)
{
    namespace bodies = game::commands::bodies;
    game::ScriptState& state = context;
    state.m_runner = this;
    const opcode::CommandEntry* const entries = opcode::g_commandTable.entries.data();

    // The hot part of the state lives in locals while instructions run in place: the instruction
    // count, the pc, the int stack count and the script's arrays. Sync writes them back (with the
    // operand flag and the fetched entry) before any handler runs and at every end, where they can
    // be seen; Load takes them again afterwards (a handler may call, return or push).
    std::uint32_t count = 0;
    std::int32_t pc = 0;
    std::uint32_t ints = 0;
    std::int32_t* const intStack = state.m_intStack.data();
    const std::uint16_t* opcodes = nullptr;
    const std::int32_t* operands = nullptr;
    std::uint32_t size = 0;
    std::int32_t* locals = nullptr;
    std::uint32_t localCount = 0;
    const opcode::CommandEntry* entry = nullptr;
    std::int32_t operand = 0;
    auto load = [&] {
        const game::ClientScript* script = state.m_script.Get();
        opcodes = script ? script->GetOpcodes().data() : nullptr;
        operands = script ? script->GetOperands().data() : nullptr;
        size = script ? script->GetInstructionCount() : 0;
        pc = state.m_pc;
        ints = state.m_intCount;
        locals = state.m_intLocals.data();
        localCount = static_cast<std::uint32_t>(state.m_intLocals.size());
    };
    auto sync = [&] {
        m_instructionCount = count;
        state.m_pc = pc;
        state.m_intCount = ints;
        state.m_secondary = operand == 1;
        if (entry)
            m_currentCommand = entry;
    };

    // Threaded dispatch: every in-place instruction ends by fetching the next one itself. The
    // table follows bodies::InlineKind; kinds are masked to its size.
    static const void* const kLabels[16] = {
        &&handler,     &&pushIntLocal, &&popIntLocal, &&pushConstantInt, &&branch,  &&intBranch,
        &&intBranch,   &&intBranch,    &&intBranch,   &&intBranch,       &&intBranch, &&branchIfTrue,
        &&branchIfFalse, &&returnInstruction, &&handler, &&handler};
    static_assert(bodies::kInlineReturn == 13, "the label table follows the inline kinds");
#define KOR_SCRIPT_NEXT()                                                                                     \
    do {                                                                                                      \
        if (++count > budget) [[unlikely]]                                                                    \
            goto budgetExceeded;                                                                              \
        if (static_cast<std::uint32_t>(++pc) >= size) [[unlikely]]                                            \
            goto badPc;                                                                                       \
        entry = &entries[opcodes[pc]];                                                                        \
        operand = operands[pc];                                                                               \
        goto* kLabels[entry->inlineKind & 15];                                                                \
    } while (false)

    load();
    KOR_SCRIPT_NEXT();

pushIntLocal:
    if (static_cast<std::uint32_t>(operand) >= localCount || ints >= game::ScriptState::kStackSize) [[unlikely]]
        goto handler;
    intStack[ints++] = locals[operand];
    KOR_SCRIPT_NEXT();
popIntLocal:
    if (static_cast<std::uint32_t>(operand) >= localCount || ints == 0) [[unlikely]]
        goto handler;
    locals[operand] = intStack[--ints];
    KOR_SCRIPT_NEXT();
pushConstantInt:
    if (ints >= game::ScriptState::kStackSize) [[unlikely]]
        goto handler;
    intStack[ints++] = operand;
    KOR_SCRIPT_NEXT();
branch: {
    const std::int64_t target = static_cast<std::int64_t>(pc) + operand;
    if (target < -1 || target > static_cast<std::int64_t>(size) - 2) [[unlikely]]
        goto handler;
    pc = static_cast<std::int32_t>(target);
    KOR_SCRIPT_NEXT();
}
intBranch: {
    if (ints < 2) [[unlikely]]
        goto handler;
    const std::int32_t a = intStack[ints - 2];
    const std::int32_t b = intStack[ints - 1];
    bool taken;
    switch (entry->inlineKind) {
    case bodies::kInlineBranchNot: taken = a != b; break;
    case bodies::kInlineBranchEquals: taken = a == b; break;
    case bodies::kInlineBranchLessThan: taken = a < b; break;
    case bodies::kInlineBranchGreaterThan: taken = a > b; break;
    case bodies::kInlineBranchLessThanOrEquals: taken = a <= b; break;
    default: taken = a >= b; break;
    }
    if (taken) {
        const std::int64_t target = static_cast<std::int64_t>(pc) + operand;
        if (target < -1 || target > static_cast<std::int64_t>(size) - 2) [[unlikely]]
            goto handler;
        pc = static_cast<std::int32_t>(target);
    }
    ints -= 2;
    KOR_SCRIPT_NEXT();
}
branchIfTrue:
    if (ints == 0) [[unlikely]]
        goto handler;
    if (intStack[ints - 1] == 1) {
        const std::int64_t target = static_cast<std::int64_t>(pc) + operand;
        if (target < -1 || target > static_cast<std::int64_t>(size) - 2) [[unlikely]]
            goto handler;
        pc = static_cast<std::int32_t>(target);
    }
    --ints;
    KOR_SCRIPT_NEXT();
branchIfFalse:
    if (ints == 0) [[unlikely]]
        goto handler;
    if (intStack[ints - 1] == 0) {
        const std::int64_t target = static_cast<std::int64_t>(pc) + operand;
        if (target < -1 || target > static_cast<std::int64_t>(size) - 2) [[unlikely]]
            goto handler;
        pc = static_cast<std::int32_t>(target);
    }
    --ints;
    KOR_SCRIPT_NEXT();
returnInstruction:
    if (state.m_depth == 0) {
        sync();
        return game::kScriptContinue;
    }
    goto handler;

handler: {
    // Everything not run in place, and the failures of what is (the handler reports them the same
    // way, having checked before it changes anything).
    if (entry->opcode == opcode::kReturnOpcode && state.m_depth == 0) {
        sync();
        return game::kScriptContinue;
    }
    if (!entry->handler) [[unlikely]] {
        sync();
        return game::kScriptNoHandler;
    }
    sync();
    const ScriptError& status = entry->handler(m_client, state);
    load();
    if (status.code == ScriptError::kContinue) [[likely]]
        KOR_SCRIPT_NEXT();
    m_instructionCount = count;
    m_currentCommand = entry;
    if (status.code == ScriptError::kSuspend) {
        --state.m_pc;
        m_suspended.push_back({&context, budget});
    }
    return status;
}

budgetExceeded:
    sync();
    return game::kScriptBudgetExceeded;

badPc: {
    --pc;
    sync();
    if (!opcodes)
        return game::MakeScriptError("%s: No script", "kor::ScriptRunner::Execute");
    return game::MakeScriptError("%s: Invalid pc %d", "kor::ScriptRunner::Execute", pc + 1);
}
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
    for (std::uint32_t i = depth; i-- > 0;)
        if (state.m_frames[i].script)
            AppendTrace(text, "%u ", static_cast<std::uint32_t>(state.m_frames[i].script->GetId()));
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
