#pragma once
// What the script command benchmarks share: a script runner holding the program's commands over an
// interface manager on the interface fakes, with one interface built from the given records, and
// the runner's first state bound to it. The commands measured never use the client, so it is an
// untouched block of the client's alignment.

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Interface.h"
#include "ui/testing/InterfaceFakes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::bench {

struct CommandBenchWorld {
    CommandBenchWorld(std::int32_t interfaceId, std::vector<std::vector<std::uint8_t>> interfaceRecords)
    {
        records.m_interfaces[interfaceId] = std::move(interfaceRecords);
        sides.interfaces = &manager;
        opcode::InstallProgramCommands();
        runner = std::make_unique<ScriptRunner>(TheClient(), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        owner = manager.GetInterfaceList().GetInterface(interfaceId, false);
    }

    Client& TheClient() { return *reinterpret_cast<Client*>(clientStorage); }

    alignas(64) unsigned char clientStorage[64] = {};
    ui::testing::FakeInterfaceClient client;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    ui::InterfaceManager manager{client, hooks, records, nullptr, [] { return std::int64_t{0}; }};
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    shared_ptr<ui::Interface> owner;
};

}  // namespace kor::bench
