// 10^6 pairs of cam_getyaw and cam_getpitch through the command table (the readiness check, the
// active camera's orbit angles, the push) against the same pairs of the active camera's
// GetOrbitAngles called directly and pushed onto a vector, on the same followed camera. Prints the
// ratio (goal: commands / calls at most 3).
#include "RatioReport.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/testing/CameraTestWorld.h"

#include <memory>
#include <vector>

namespace {

using namespace kor;

// Indices into the command table, whose entries exist only once InstallProgramCommands has run;
// the constructor of CameraBenchWorld calls it first.
constexpr std::uint16_t kGetYaw = 1442;
constexpr std::uint16_t kGetPitch = 891;
constexpr std::int32_t kPairs = 1'000'000;

struct CameraBenchWorld {
    CameraBenchWorld()
    {
        opcode::InstallProgramCommands();
        cameras.FollowPlayer();
        cameras.scene.SetCameraAngle(200, 300);
        sides.camera = &cameras;
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        // Room for both values of every pair. Since clear keeps the capacity, push_back never
        // allocates inside the timed loop.
        values.reserve(2 * kPairs);
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the camera commands never use the client
    opcode::testing::CameraTestWorld cameras;
    opcode::CommandSides sides;
    // Declared after cameras and sides, which it reaches through the pointer set in the
    // constructor, so that it is destroyed before them.
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    std::vector<std::int32_t> values;
};

// One world for both benchmarks, so they read the same camera at the same angles.
CameraBenchWorld& World()
{
    static CameraBenchWorld world;
    return world;
}

void BM_CameraAngleCommands(benchmark::State& run)
{
    CameraBenchWorld& world = World();
    game::ScriptState& state = *world.state;
    Client& client = *reinterpret_cast<Client*>(world.clientStorage);
    // The handlers are looked up once, before the loop; what is timed is the calls through these
    // pointers.
    const opcode::CommandHandler yaw = opcode::g_commandTable.entries[kGetYaw].handler;
    const opcode::CommandHandler pitch = opcode::g_commandTable.entries[kGetPitch].handler;
    for (auto _ : run) {
        for (std::int32_t i = 0; i < kPairs; ++i) {
            benchmark::DoNotOptimize(yaw(client, state).code);
            benchmark::DoNotOptimize(pitch(client, state).code);
            benchmark::DoNotOptimize(state.m_intStack[1]);
            // Takes both results off again. Without this the stack would grow by two values a
            // pair, and slot 1 would no longer be the second value of the current pair.
            state.m_intCount = 0;
        }
    }
    run.SetItemsProcessed(run.iterations() * kPairs);
}

void BM_CameraAngleCalls(benchmark::State& run)
{
    CameraBenchWorld& world = World();
    game::ScriptedCamera& camera = world.cameras.cameras.Active();
    for (auto _ : run) {
        world.values.clear();
        for (std::int32_t i = 0; i < kPairs; ++i) {
            math::Quaterniond orientation;
            std::int32_t pitch = 0;
            std::int32_t yaw = 0;
            camera.GetOrbitAngles(orientation, pitch, yaw);
            // Brings 3072 - yaw into 0 to 2047. A yaw of 200 gives 2872 and then 824; a yaw of
            // 3100 gives -28, which the added 2048 turns into 2020, as % keeps the sign in C++.
            world.values.push_back(((3072 - yaw) % 2048 + 2048) % 2048);
            // Asks again although both angles are already known, so that each value costs a call
            // of its own, like two separate commands.
            camera.GetOrbitAngles(orientation, pitch, yaw);
            world.values.push_back(pitch);
        }
        benchmark::DoNotOptimize(world.values.data());
    }
    run.SetItemsProcessed(run.iterations() * kPairs);
}

BENCHMARK(BM_CameraAngleCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraAngleCalls)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / calls on the camera's orbit angles (goal at most 3):",
                           {{"BM_CameraAngleCommands", "BM_CameraAngleCalls"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
