// Compiled client scripts from arbitrary bytes: the decoder either rejects the file or yields arrays
// of exactly the trailer's count; a decoded script then runs under a 10,000-instruction budget and
// must end without leaving its state (the stack counts and call depth stay within their arrays).
// The runner, its 32 contexts and the command table are built once; each input gets an emptied
// cache and a context put back to how a fresh one starts, so that inputs stay independent.
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kor {
class Client {};
}  // namespace kor

namespace {

using namespace kor;

// Scripts of the game are a few kilobytes at most; longer inputs add decoding time, not paths.
constexpr std::size_t kMaxInput = 4096;
constexpr std::uint32_t kBudget = 10000;

struct Machine {
    Machine()
    {
        runner.SetErrorSink([](std::string_view, const core::CallStackBlock*, std::uint32_t) {});
    }

    // The context as the runner hands out a fresh one: nothing a previous input left is seen.
    void ResetContext(const game::ClientScript& script)
    {
        context.Reset();
        context.m_inUse = true;
        for (game::ScriptValue& value : context.m_stringStack)
            value.Reset();
        for (game::ScriptCallFrame& frame : context.m_frames) {
            frame.script = {};
            frame.sameScript = false;
            frame.pc = -1;
            frame.intLocals.clear();
            frame.stringLocals.clear();
            frame.longLocals.clear();
        }
        context.m_intLocals.clear();
        context.m_stringLocals.clear();
        context.m_longLocals.clear();
        context.SizeLocals(script);
        context.m_arraySizes = {};
        context.m_intCount = context.m_stringCount = context.m_longCount = 0;
        context.m_depth = 0;
        context.m_pc = -1;
        context.m_requestValue = 0;
        context.m_secondary = false;
        context.m_hookDepth = 0;
    }

    std::vector<Kx5BufferRef> files = std::vector<Kx5BufferRef>(4);
    game::ScriptCache cache{&files, nullptr, nullptr, nullptr};
    Client client;
    ScriptRunner runner{client, &cache, nullptr};
    ScriptRunner::ExecutionContext context;
};

Machine& TheMachine()
{
    static Machine* machine = [] {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        opcode::RegisterCommands();
        return new Machine;
    }();
    return *machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > kMaxInput)
        return 0;
    Machine& m = TheMachine();
    m.files[1] = MakeKx5Buffer(std::span<const std::uint8_t>(data, size));
    const LoadResult* status = nullptr;
    const shared_ptr<game::ClientScript> script = m.cache.Get(status, 1);
    if (script) {
        if (script->GetOperands().size() != script->GetInstructionCount())
            std::abort();
        m.ResetContext(*script);
        m.context.m_script = script;
        m.runner.Execute(m.context, kBudget);
        game::ScriptState& state = m.context;
        if (state.m_intCount > game::ScriptState::kStackSize || state.m_stringCount > game::ScriptState::kStackSize ||
            state.m_longCount > game::ScriptState::kStackSize || state.m_depth > game::ScriptState::kMaxDepth ||
            m.runner.m_instructionCount > kBudget + 1)
            std::abort();
        // A suspended script keeps its context in the runner's list: this run is over for it.
        m.runner.m_suspended.clear();
        m.ResetContext(*script);
        m.context.m_script = {};
    }
    m.cache.Clear();
    m.files[1] = {};
    return 0;
}
