// The definition manager: variable definition lookups against a hash map of shared handles, varbit
// reads from a plain store against a map lookup with shift and mask, and a synthetic start-up on the
// in-memory content client that decodes every definition on both sides: the manager loading with its
// policies and then asked for every definition, against copying the same groups into vectors and
// decoding each file with its class into one map per list.

#include "RatioReport.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

using kor::config::DefinitionManager;

constexpr std::int32_t kVariables = 2000;

std::vector<std::int32_t> BenchPolicies()
{
    std::vector<std::int32_t> policies(kor::config::kConfigTypeCount, 2);
    policies[34] = 1;
    policies[83] = 3;
    return policies;
}

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A manager loaded over a definition world.
struct LoadedWorld {
    explicit LoadedWorld(const kor::config::testing::DefinitionWorldOptions& options)
    {
        archives = kor::config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : kor::config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, BenchPolicies(), true);
    }

    // Ticks until loaded: the count and the worst tick's CPU time.
    struct Run {
        int ticks = 0;
        double worstSeconds = 0;
    };
    Run Load()
    {
        Run run;
        while (manager->GetProgress() < 75.0f && run.ticks < 100000) {
            const double start = CpuSeconds();
            manager->Update();
            const double took = CpuSeconds() - start;
            run.worstSeconds = took > run.worstSeconds ? took : run.worstSeconds;
            ++run.ticks;
        }
        return run;
    }

    std::unique_ptr<kor::config::RegisteredArchives> archives;
    kor::config::testing::FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
};

LoadedWorld& Lookups()
{
    static LoadedWorld* world = [] {
        kor::config::testing::DefinitionWorldOptions options;
        options.perType = kVariables;
        auto* made = new LoadedWorld(options);
        made->Load();
        return made;
    }();
    return *world;
}

struct PlainVariable {
    std::int32_t id;
};

void BM_KorGetVarType(benchmark::State& state)
{
    DefinitionManager& manager = *Lookups().manager;
    const kor::config::VarDomain* domain = kor::config::VarDomain::ById(0);
    std::int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetVarType(domain, id).Get());
        id = id + 1 == kVariables ? 0 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdGetVarType(benchmark::State& state)
{
    std::unordered_map<std::uint32_t, std::shared_ptr<PlainVariable>> map;
    for (std::int32_t id = 0; id < kVariables; ++id)
        map.emplace(static_cast<std::uint32_t>(id), std::make_shared<PlainVariable>(PlainVariable{id}));
    std::uint32_t id = 0;
    for (auto _ : state) {
        // An unknown id answers nothing, as the manager answers the empty handle.
        const auto found = map.find(id);
        benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second.get());
        id = id + 1 == kVariables ? 0 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorGetVarbit(benchmark::State& state)
{
    DefinitionManager& manager = *Lookups().manager;
    auto* varbits = manager.GetList(69)->GetPolicyOf<kor::config::VarBitType>();
    const kor::shared_ptr<kor::config::VarBitType> varbit = varbits->Get(0);
    kor::game::PlainVarStore store;
    for (std::int32_t id = 0; id < 64; ++id)
        store.SetValue(manager.GetVarType(kor::config::VarDomain::ById(0), id % 2), kor::game::ScriptValue(id));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.GetVarbit(varbit));
    state.SetItemsProcessed(state.iterations());
}

void BM_StdGetVarbit(benchmark::State& state)
{
    std::unordered_map<std::int32_t, std::int32_t> values;
    for (std::int32_t id = 0; id < 64; ++id)
        values[id % 2] = id;
    volatile std::int32_t baseId = 0;
    volatile std::int32_t low = 3;
    volatile std::int32_t high = 5;
    for (auto _ : state) {
        // A variable the map does not hold reads its default (0 here).
        const auto found = values.find(static_cast<std::int32_t>(baseId));
        const std::int32_t value = found == values.end() ? 0 : found->second;
        const std::int64_t mask = (std::int64_t{1} << (high - low + 1)) - 1;
        benchmark::DoNotOptimize(static_cast<std::int32_t>((std::int64_t{value} >> low) & mask));
    }
    state.SetItemsProcessed(state.iterations());
}

kor::config::testing::DefinitionWorldOptions StartUpOptions()
{
    kor::config::testing::DefinitionWorldOptions options;
    options.perType = 2000;
    options.perOwnArchive = 2000;
    options.scripts = 5000;
    return options;
}

using DecodedList = std::unordered_map<std::int32_t, kor::shared_ptr<kor::config::Definition>>;

// Decodes one file as Def (finished as the manager finishes it) into the list under id.
template <class Def>
void DecodeInto(kor::config::DefinitionList& owner, std::int32_t id, const std::vector<std::uint8_t>& bytes,
                DecodedList& list)
{
    kor::shared_ptr<Def> definition = kor::config::MakeDefinition<Def>(owner, id);
    kor::io::ByteReader reader(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!definition->DecodeAll(reader).IsReady())
        return;
    definition->PostDecode();
    list.emplace(id, std::move(definition));
}

// Asks the list for every definition it holds (decoding those not decoded yet); the count answered.
template <class Def>
std::size_t GetEvery(kor::config::DefinitionList& list)
{
    auto* policy = list.GetPolicyOf<Def>();
    if (!policy)
        return 0;
    std::size_t answered = 0;
    for (std::int32_t id = 0; id < list.GetIdLimit(); ++id)
        answered += policy->Get(id) ? 1 : 0;
    return answered;
}

struct ClassOps {
    void (*decode)(kor::config::DefinitionList&, std::int32_t, const std::vector<std::uint8_t>&, DecodedList&) =
        nullptr;
    std::size_t (*getEvery)(kor::config::DefinitionList&) = nullptr;
};

template <class Def>
constexpr ClassOps kOps{&DecodeInto<Def>, &GetEvery<Def>};

// The definition class of each config type the world holds records of.
ClassOps OpsOf(std::int32_t type)
{
    using namespace kor::config;
    switch (type) {
    case 1: return kOps<FloorUnderlayType>;
    case 3: return kOps<BodyKitType>;
    case 4: return kOps<FloorOverlayType>;
    case 5: return kOps<InventoryType>;
    case 6: return kOps<LocType>;
    case 8: return kOps<EnumType>;
    case 9: return kOps<NpcType>;
    case 11: return kOps<ParamType>;
    case 13: return kOps<EffectAnimType>;
    case 26: return kOps<ParamRecordType>;
    case 29: return kOps<SkyBoxType>;
    case 31: return kOps<LightType>;
    case 32: return kOps<MovementAnimType>;
    case 33: return kOps<CursorType>;
    case 34: return kOps<MapSceneType>;
    case 35: return kOps<QuestType>;
    case 36: return kOps<MapElementType>;
    case 40: return kOps<DbTableType>;
    case 41: return kOps<DbRowType>;
    case 46: return kOps<OverheadMarkType>;
    case 60: case 61: case 62: case 65: case 66: case 67: case 80: return kOps<VarType>;
    case 69: return {nullptr, &GetEvery<VarBitType>};  // the reference decodes varbits itself
    case 72: return kOps<OverheadBarType>;
    case 76: return kOps<EnvironmentType>;
    case 77: return kOps<AnimMaskType>;
    case 83: return kOps<kor::game::RegionChunkMap>;
    case 85: return kOps<AchievementType>;
    default: return {};
    }
}

// A varbit as the reference keeps it: its base variable, looked up among the variables the reference
// decoded (the manager's varbit class asks the manager for it), and its bits.
struct PlainVarBit {
    kor::shared_ptr<kor::config::Definition> base;
    std::int32_t lowBit = 0;
    std::int32_t highBit = 0;
};

// Reads a varbit record's opcodes as the varbit class does; false when the base is unknown or the
// bytes end inside an opcode.
bool DecodeVarBit(const std::vector<std::uint8_t>& bytes, const std::vector<const DecodedList*>& variablesByType,
                  PlainVarBit& out)
{
    kor::io::ByteReader reader(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    for (std::uint8_t opcode = reader.ReadUInt8(); opcode != 0 && !reader.HasFailed(); opcode = reader.ReadUInt8()) {
        if (opcode == 1) {
            const std::int32_t domain = reader.ReadUInt8();
            const std::int32_t variable = reader.ReadBigSmartOrNone();
            const std::int32_t type = kor::config::GetVarDomainConfigType(domain);
            if (type < 0 || type >= static_cast<std::int32_t>(variablesByType.size()) || !variablesByType[type])
                return false;
            const auto found = variablesByType[type]->find(variable);
            if (found == variablesByType[type]->end())
                return false;
            out.base = found->second;
        } else if (opcode == 2) {
            out.lowBit = reader.ReadUInt8();
            out.highBit = reader.ReadUInt8();
        }
    }
    return !reader.HasFailed() && out.base;
}

// The config type of a definition archive's files: archive 2 holds one type per group.
std::int32_t TypeOfArchive(std::uint32_t archiveId, std::uint32_t group)
{
    switch (archiveId) {
    case 2: return static_cast<std::int32_t>(group);
    case 16: return 6;
    case 17: return 8;
    case 18: return 9;
    case 19: return 10;
    case 20: return 12;
    case 21: return 13;
    case 22: return 26;
    case 57: return 85;
    default: return -1;
    }
}

void BM_KorStartUp(benchmark::State& state)
{
    LoadedWorld::Run run;
    std::size_t definitions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<LoadedWorld>(StartUpOptions());
        state.ResumeTiming();
        run = world->Load();
        std::size_t answered = 0;
        for (std::int32_t type = 0; type < kor::config::kConfigTypeCount; ++type)
            if (kor::config::DefinitionList* list = world->manager->GetList(type); list) {
                if (const ClassOps ops = OpsOf(type); ops.getEvery)
                    answered += ops.getEvery(*list);
            }
        definitions = answered;
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["ticks"] = run.ticks;
    state.counters["definitions"] = static_cast<double>(definitions);
    state.counters["worst_tick_ms"] = run.worstSeconds * 1000.0;
}

// Every group the manager reads copied into vectors, and every definition file decoded by its class
// into one map per list from id to the definition (no manager: a plain list of the type owns them).
void BM_StdStartUp(benchmark::State& state)
{
    std::size_t definitions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<LoadedWorld>(StartUpOptions());
        state.ResumeTiming();
        std::vector<std::vector<std::uint8_t>> copies;
        std::vector<std::unique_ptr<kor::config::DefinitionList>> owners;
        std::deque<DecodedList> lists;  // stays where it is as lists are added: listsByType points into it
        std::vector<const DecodedList*> listsByType(kor::config::kConfigTypeCount, nullptr);
        std::unordered_map<std::int32_t, PlainVarBit> varbits;
        std::vector<std::pair<std::int32_t, std::size_t>> varbitFiles;  // id, copy: once the variables are in
        for (std::uint32_t archiveId : kor::config::testing::kDefinitionWorldArchives) {
            const kor::config::ArchiveDescriptor* archive = kor::config::GetArchiveGlobal(archiveId);
            const kor::Kx5ArchiveIndex* index = nullptr;
            if (!archive || !world->content.GetArchiveIndex(index, *archive).IsReady())
                continue;
            // Archive 2 holds one list per group; every other archive is one list.
            lists.emplace_back();
            std::int32_t id = 0;
            for (std::uint32_t group : index->GetGroupIds()) {
                if (archiveId == 2) {
                    lists.emplace_back();
                    id = 0;
                }
                const std::int32_t type = TypeOfArchive(archiveId, group);
                const auto decode =
                    type >= 0 && type < kor::config::kConfigTypeCount ? OpsOf(type).decode : nullptr;
                if (decode && (owners.empty() || &owners.back()->GetType() != &kor::config::GetTypeDescriptor(type)))
                    owners.push_back(std::make_unique<kor::config::DefinitionList>(
                        nullptr, nullptr, world->content, *archive, kor::config::GetTypeDescriptor(type)));
                if (type >= 0 && type < kor::config::kConfigTypeCount)
                    listsByType[static_cast<std::size_t>(type)] = &lists.back();
                const std::uint32_t files = index->GetFileIdCount(group);
                for (std::uint32_t file = 0; file < files; ++file) {
                    kor::Kx5BufferRef data;
                    if (!index->IsFileValid(group, file) ||
                        !world->content.GetGroup(data, *archive, group, file, 0, 1, true, false).IsReady())
                        continue;
                    copies.emplace_back(data->Span().begin(), data->Span().end());
                    if (decode) {
                        decode(*owners.back(), id, copies.back(), lists.back());
                    } else if (type == 69) {
                        varbitFiles.emplace_back(id, copies.size() - 1);
                    }
                    ++id;
                }
            }
        }
        for (const auto& [id, copy] : varbitFiles) {
            PlainVarBit varbit;
            if (DecodeVarBit(copies[copy], listsByType, varbit))
                varbits.emplace(id, std::move(varbit));
        }
        benchmark::DoNotOptimize(&lists);
        benchmark::DoNotOptimize(&varbits);
        state.PauseTiming();
        definitions = varbits.size();
        for (const DecodedList& list : lists)
            definitions += list.size();
        varbits.clear();
        lists.clear();
        owners.clear();
        copies.clear();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["definitions"] = static_cast<double>(definitions);
}

BENCHMARK(BM_KorStartUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(BM_StdStartUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "ours / std (time; goals: GetVarType at most 1.0, GetVarbit at most 1.25, start-up at "
                                "most 3.0 with the worst tick under 5 ms):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
    // The lookups alternate with their references in rounds: rates, so a time goal of at most g is
    // a rate goal of at least 1 / g.
    kor::bench::PrintRoundRateRatio(runs, "lookups per second, last-id GetVarType / map find (time at most 1.0x)",
                                    "BM_KorGetVarType", "BM_StdGetVarType", 1.0);
    kor::bench::PrintRoundRateRatio(runs,
                                    "lookups per second, GetVarbit / map find + shift and mask (time at most 1.25x)",
                                    "BM_KorGetVarbit", "BM_StdGetVarbit", 0.8);
    const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_KorStartUp");
    const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_StdStartUp");
    if (ours && reference && reference->realTime > 0) {
        const double ratio = ours->realTime / reference->realTime;
        const double worst = ours->Counter("worst_tick_ms");
        std::printf("start-up, every definition decoded on both sides (%.0f vs %.0f): %.3f, worst tick %.2f ms: %s\n",
                    ours->Counter("definitions"), reference->Counter("definitions"), ratio, worst,
                    ratio <= 3.0 && worst < 5.0 ? "met" : "not met");
    }
}

}  // namespace

constexpr int kLookupRounds = 7;

int main(int argc, char** argv)
{
    for (int round = 0; round < kLookupRounds; ++round) {
        benchmark::RegisterBenchmark("BM_KorGetVarType", BM_KorGetVarType)->MinTime(0.1);
        benchmark::RegisterBenchmark("BM_StdGetVarType", BM_StdGetVarType)->MinTime(0.1);
        benchmark::RegisterBenchmark("BM_KorGetVarbit", BM_KorGetVarbit)->MinTime(0.1);
        benchmark::RegisterBenchmark("BM_StdGetVarbit", BM_StdGetVarbit)->MinTime(0.1);
    }
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
