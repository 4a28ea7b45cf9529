// Compiled client scripts from arbitrary bytes: the decoder either rejects the file or yields arrays
// of exactly the trailer's count; a decoded script then runs under a 10,000-instruction budget and
// must end without leaving its state (the stack counts and call depth stay within their arrays).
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor;
    static const bool ready = [] {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        opcode::RegisterCommands();
        return true;
    }();
    (void)ready;

    static std::vector<Kx5BufferRef> files(4);
    files[1] = MakeKx5Buffer(std::span<const std::uint8_t>(data, size));
    game::ScriptCache cache(&files, nullptr, nullptr, nullptr);
    Client client;
    ScriptRunner runner(client, &cache, nullptr);
    runner.SetErrorSink([](std::string_view, const core::CallStackBlock*, std::uint32_t) {});
    const LoadResult* status = nullptr;
    const shared_ptr<game::ClientScript> script = cache.Get(status, 1);
    if (!script)
        return 0;
    if (script->GetOperands().size() != script->GetInstructionCount())
        std::abort();
    ScriptRunner::ExecutionContext context;
    context.m_inUse = true;
    context.SizeLocals(*script);
    context.m_script = script;
    runner.Execute(context, 10000);
    if (context.m_intCount > game::ScriptState::kStackSize || context.m_stringCount > game::ScriptState::kStackSize ||
        context.m_longCount > game::ScriptState::kStackSize || context.m_depth > game::ScriptState::kMaxDepth ||
        runner.m_instructionCount > 10001)
        std::abort();
    return 0;
}
