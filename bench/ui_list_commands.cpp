// A list filled from a sparse enumeration by cc_if_list_setentries, then asked cc_if_list_exists and
// told cc_if_list_setisselected for as many random ids, against the same AddEntry, FindEntryIndex
// and SetEntrySelected calls on the list in hand; 10,000 and 40,000 entries. Prints the ratios
// (goals: commands / calls at most 1.5; 40,000 / 10,000 entries at most 5).
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/List.h"

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kor;

// Opcode numbers, used by Run as indexes into g_commandTable.entries. BM_ListCommands pushes one
// int for the first two and three for the last.
constexpr std::uint16_t kSetEntriesActive = 1419;
constexpr std::uint16_t kExistsActive = 625;
constexpr std::uint16_t kSetIsSelectedActive = 1420;

// A sparse enumeration of count entries: keys 7 apart, texts "Entry <key>".
shared_ptr<config::EnumType> SparseEnumeration(std::int32_t count)
{
    std::vector<std::uint8_t> bytes{1, 'i', 2, 's', 5};
    // Appends the low size bytes of value, highest byte first: put(10000, 2) adds 0x27 and then
    // 0x10.
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    // The count has two bytes here, so it must not exceed 65,535; the larger run's 40,000 still
    // fits.
    put(static_cast<std::uint32_t>(count), 2);
    for (std::int32_t i = 0; i < count; ++i) {
        // An entry is its key in four bytes, then its text closed by a zero byte. Entry 2 has key
        // 2 * 7 + 3 = 17 and text "Entry 17".
        put(static_cast<std::uint32_t>(i * 7 + 3), 4);
        const std::string text = "Entry " + std::to_string(i * 7 + 3);
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    bytes.push_back(0);
    auto enumeration = MakeShared<config::EnumType>(nullptr, count);
    io::ByteReader reader(bytes);
    enumeration->DecodeAll(reader);
    return enumeration;
}

// State shared by both benchmarks, so that commands and direct calls work on the same list,
// enumerations and ids. The enumeration callback captures this, so the object must stay at one
// address.
struct ListWorld {
    ListWorld()
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        // The id doubles as the entry count: asking for 10000 builds 10,000 entries the first time
        // and returns the cached enumeration afterwards.
        sides.enumeration = [this](std::int32_t id) {
            auto found = enumerations.find(id);
            if (found == enumerations.end())
                found = enumerations.emplace(id, SparseEnumeration(id)).first;
            return found->second;
        };
        opcode::InstallProgramCommands();
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        // The runner keeps a bare pointer to sides. Members are destroyed in reverse order, so
        // sides has to stay declared before runner.
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        list = ui::MakeList(nullptr);
        list->m_selectionLimit = 255;
        // The list goes into slot 0, and Run clears m_secondary before every command. BM_ListCalls
        // reaches the same list through the list member.
        state->m_activeComponents[0] = {list, nullptr};
    }

    // count random ids among the enumeration's keys.
    const std::vector<std::int32_t>& Ids(std::int32_t count)
    {
        // Filled on the first request and then reused, so both benchmarks look up the same ids.
        // The returned reference stays valid when another count is added, because std::map does
        // not move its elements.
        std::vector<std::int32_t>& ids = randomIds[count];
        if (ids.empty()) {
            // Seeding with the count repeats the same sequence in every process. A pick of 5
            // becomes key 38; ids may repeat, and count must be at least 1 for the range to be
            // valid.
            std::mt19937 random(static_cast<std::uint32_t>(count));
            std::uniform_int_distribution<std::int32_t> pick(0, count - 1);
            for (std::int32_t i = 0; i < count; ++i)
                ids.push_back(pick(random) * 7 + 3);
        }
        return ids;
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the list commands never use the client
    std::map<std::int32_t, shared_ptr<config::EnumType>> enumerations;
    std::map<std::int32_t, std::vector<std::int32_t>> randomIds;
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    shared_ptr<ui::List> list;
};

ListWorld& World()
{
    static ListWorld world;
    return world;
}

// Calls a command's handler directly with ints pushed in order, the last one on top.
void Run(std::uint16_t opcode, std::initializer_list<std::int32_t> ints)
{
    game::ScriptState& state = *World().state;
    for (std::int32_t value : ints)
        state.m_intStack[state.m_intCount++] = value;
    state.m_secondary = false;
    benchmark::DoNotOptimize(
        opcode::g_commandTable.entries[opcode].handler(*reinterpret_cast<Client*>(World().clientStorage), state).code);
    // Drops whatever the command left on the int stack. Otherwise the results of the exists calls
    // would pile up over the thousands of commands in an iteration.
    state.m_intCount = 0;
}

void BM_ListCommands(benchmark::State& run)
{
    const auto count = static_cast<std::int32_t>(run.range(0));
    const std::vector<std::int32_t>& ids = World().Ids(count);
    // Builds the enumeration before timing starts, so the first iteration does not pay for
    // decoding it.
    World().sides.enumeration(count);
    for (auto _ : run) {
        Run(kSetEntriesActive, {count});
        for (std::int32_t id : ids)
            Run(kExistsActive, {id});
        for (std::int32_t id : ids)
            Run(kSetIsSelectedActive, {id, 1, 0});
    }
    run.SetItemsProcessed(run.iterations() * count);
}

void BM_ListCalls(benchmark::State& run)
{
    const auto count = static_cast<std::int32_t>(run.range(0));
    const std::vector<std::int32_t>& ids = World().Ids(count);
    const shared_ptr<config::EnumType> enumeration = World().sides.enumeration(count);
    ui::List& list = *World().list;
    for (auto _ : run) {
        // The list outlives the iteration, so without clearing it each pass would add another
        // count entries to those already there.
        list.ClearEntries();
        list.m_entries.reserve(static_cast<std::size_t>(count));
        enumeration->ForEachEntry([&list](std::int32_t key, const Variant& value) {
            list.AddEntry(value.GetString(), key);
        });
        for (std::int32_t id : ids)
            benchmark::DoNotOptimize(list.FindEntryIndex(id));
        // The index is looked up again instead of being kept from the loop above, since the
        // command too is given only an id.
        for (std::int32_t id : ids)
            list.SetSelected(list.FindEntryIndex(id), true, false);
    }
    // Items are entries, not calls: an iteration over 10,000 entries makes 10,000 lookups and
    // 10,000 selections but counts as 10,000 items.
    run.SetItemsProcessed(run.iterations() * count);
}

// The arguments become part of the run names, such as BM_ListCommands/10000, which PrintRatios
// looks up; change both together.
BENCHMARK(BM_ListCommands)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCalls)->Arg(10'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / calls on the list (goal at most 1.5):",
                           {{"BM_ListCommands/10000", "BM_ListCalls/10000"},
                            {"BM_ListCommands/40000", "BM_ListCalls/40000"}});
    // Four times the entries should cost about 4 times as much if the work is linear and about 16
    // times if it is quadratic, so a limit of 5 exposes a linear search per id.
    bench::PrintRatioTable(runs, "time, 40,000 / 10,000 entries (goal at most 5):",
                           {{"BM_ListCommands/40000", "BM_ListCommands/10000"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
