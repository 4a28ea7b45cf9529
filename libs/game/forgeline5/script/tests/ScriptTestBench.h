/*
 * Runs assembled script text through the script cache and runner with everything held in memory.
 * AddScript puts a script's bytes in scriptBytes, Run fetches the script through the cache, Start
 * prepares the one shared context, and the runner executes it. AddBytes leaves the cache alone, so
 * a test that replaces a script it has already run calls cache.Clear() before running it again.
 * Reported errors are collected in three vectors that tests read afterwards.
 */
#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptDefinitions.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor {
// The script machine passes the client through to commands without touching it.
class Client {};
}  // namespace kor

namespace kor::game::testing {

// Variable and varbit definitions made in memory.
class FakeScriptDefinitions final : public ScriptDefinitions {
public:
    shared_ptr<config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        // Counted before the search, so lookups that find nothing count too.
        ++varLookups;
        const auto found = vars.find({domain, id});
        return found == vars.end() ? shared_ptr<config::VarType>() : found->second;
    }
    shared_ptr<config::VarBitType> GetVarBit(std::int32_t id) override
    {
        const auto found = varbits.find(id);
        return found == varbits.end() ? shared_ptr<config::VarBitType>() : found->second;
    }

    // A variable of a domain of a script variable type (opcode 3): 0 int, 110 long, 36 string, 50 coordinate.
    shared_ptr<config::VarType> AddVar(std::int32_t domain, std::int32_t id, std::uint8_t typeId)
    {
        auto variable = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(domain));
        // A string variable gives the bytes 3, 36, 0: the opcode, its type, and the zero that ends
        // the definition.
        std::vector<std::uint8_t> opcodes{3, typeId, 0};
        io::ByteReader reader(opcodes);
        EXPECT_TRUE(variable->DecodeAll(reader).IsReady());
        // Adding the same domain and id again replaces the earlier definition.
        vars[{domain, id}] = variable;
        return variable;
    }

    std::map<std::pair<std::int32_t, std::int32_t>, shared_ptr<config::VarType>> vars;
    std::map<std::int32_t, shared_ptr<config::VarBitType>> varbits;
    int varLookups = 0;
};

// A runner over in-memory script files, with the process-wide type tables made.
class ScriptTestBench : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TearDown frees these tables in the reverse order.
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        // Each report adds one entry to all three vectors, so an index means the same report in
        // each. A report without a stack is recorded as -1, which differs from a captured stack
        // with no frames.
        runner.SetErrorSink([this](std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags) {
            traces.emplace_back(text);
            traceStacks.push_back(stack ? stack->frameCount : -1);
            traceFlags.push_back(flags);
        });
    }
    void TearDown() override
    {
        // Cached scripts and definitions go first, while the tables the definitions were built
        // from still exist.
        cache.Clear();
        definitions.vars.clear();
        definitions.varbits.clear();
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }

    // Assembles the text as script id (failing the test on a bad text).
    void AddScript(std::uint32_t id, std::string_view text, const ScriptMutations& mutations = {})
    {
        std::string error;
        const AssembledScript assembled = AssembleScript(text, &error, mutations);
        // The assertion leaves only this method: after a bad text the id keeps its former bytes
        // and the test goes on.
        ASSERT_TRUE(error.empty()) << error;
        AddBytes(id, assembled.bytes);
    }
    void AddBytes(std::uint32_t id, const std::vector<std::uint8_t>& bytes)
    {
        // Adding id 7 to an empty vector makes eight entries, 0 to 6 being empty buffers.
        if (scriptBytes.size() <= id)
            scriptBytes.resize(id + 1);
        scriptBytes[id] = MakeKx5Buffer(bytes);
    }

    // Starts script id on the context as the runner does and executes it.
    const ScriptError& Run(std::uint32_t id, std::uint32_t budget = 100000)
    {
        const LoadResult* status = nullptr;
        const shared_ptr<ClientScript> script = cache.Get(status, id);
        EXPECT_TRUE(status->IsReady()) << "script " << id;
        if (!script)
            return kScriptError;
        Start(script);
        return runner.Execute(context, budget);
    }
    void Start(const shared_ptr<ClientScript>& script)
    {
        context.m_inUse = true;
        context.SizeLocals(*script);
        context.m_script = script;
        // Only the counts are reset; old values stay in the stack slots, which lets a test read
        // m_intStack[0] after a run.
        context.m_intCount = context.m_stringCount = context.m_longCount = 0;
        context.m_depth = 0;
        // The pc stands one before the next instruction, so -1 starts at instruction 0.
        context.m_pc = -1;
        context.m_requestValue = 0;
    }

    Client client;
    std::vector<Kx5BufferRef> scriptBytes;
    FakeScriptDefinitions definitions;
    // The cache and the runner keep using the members declared above them, so this order must
    // stay: members are destroyed in reverse.
    ScriptCache cache{&scriptBytes, &definitions, nullptr, nullptr};
    ScriptRunner runner{client, &cache, &definitions};
    ScriptRunner::ExecutionContext context;
    std::vector<std::string> traces;
    std::vector<std::int32_t> traceStacks;
    std::vector<std::uint32_t> traceFlags;
};

}  // namespace kor::game::testing
