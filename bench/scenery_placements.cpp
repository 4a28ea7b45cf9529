// Scenery placements of map squares: decoding a placement file of 5,000 placements (every eighth
// with a transform block) against a bare loop that reads the same bytes into plain records, and
// hiding and showing instances of a 10,000-instance group's mask set against the same edits on a
// sorted vector of keys, and removing and restoring each instance of such a group through its
// place (RemoveAt, RestoreAt) against the same three key edits on three sorted vectors (the group
// hides an object in its main, shadow and extra masks).
#include "RatioReport.h"
#include "game/forgeline5/world/SceneryFlagSet.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"
#include "game/forgeline5/world/testing/PlacementFileWriter.h"

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t kPlacements = 5000;
constexpr std::int32_t kInstances = 10000;

// The bytes are built on the first call and kept in a function-local static, so both decode
// benchmarks read the same file and neither writes it inside its timed loop. The fixed seed, with
// plain remainders instead of library distributions, gives the same specs on every run.
const std::vector<std::uint8_t>& PlacementFile()
{
    static const std::vector<std::uint8_t> file = [] {
        std::mt19937 random(5000);
        std::vector<kor::game::testing::PlacementSpec> specs;
        for (std::int32_t i = 0; i < kPlacements; ++i) {
            kor::game::testing::PlacementSpec spec;
            spec.id = static_cast<std::int32_t>(random() % 2000);
            spec.level = static_cast<std::int32_t>(random() % 4);
            spec.x = static_cast<std::int32_t>(random() % 64);
            spec.z = static_cast<std::int32_t>(random() % 64);
            spec.shape = static_cast<std::uint8_t>(random() % 23);
            spec.rotation = static_cast<std::uint8_t>(random() % 4);
            // Counting from i = 0, this picks 5000 / 8 = 625 placements; the others keep an empty
            // transform.
            if (i % 8 == 0) {
                kor::game::testing::PlacementTransformSpec transform;
                transform.rotation = std::array<std::int16_t, 4>{0, 23170, 0, 23170};
                transform.y = 128;
                transform.uniformScale = 160;
                spec.transform = transform;
            }
            specs.push_back(spec);
        }
        return kor::game::testing::WritePlacementFile(specs);
    }();
    return file;
}

void BM_KorDecodePlacements(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = PlacementFile();
    // Kept outside the loop so that clear() leaves the capacity in place and later rounds need not
    // grow the vector again.
    std::vector<kor::shared_ptr<kor::game::SceneryPlacement>> placements;
    for (auto _ : state) {
        // A loader reads one square's files once (it keeps the square's decorations until its
        // step pairs them with walls): one per round, made and released outside the timing, as
        // are the placements, whose return to their pool is the square's release.
        state.PauseTiming();
        placements.clear();
        // The optional lets reset() destroy the loader at a chosen point. A plain local would be
        // destroyed at the end of the loop body, after ResumeTiming, and its destructor would be
        // timed.
        std::optional<kor::game::SceneryPlacementLoader> loader(std::in_place, 50, 50, nullptr);
        state.ResumeTiming();
        loader->DecodeFile(placements, file, true);
        benchmark::DoNotOptimize(placements.data());
        state.PauseTiming();
        loader.reset();
        state.ResumeTiming();
    }
    // Taken from the last round. The bare loop reports a counter of the same name, so different
    // numbers show that the two readers disagree about the file.
    state.counters["placements"] = static_cast<double>(placements.size());
}

// The same bytes read into plain records: no pool, no shared handles, no wall table.
struct BarePlacement {
    std::int32_t id, packed;
    std::uint8_t attributes;
    // Filled only for placements with a transform block and zero otherwise, as emplace_back()
    // value-initialises the record. Eleven is the most a flags byte can ask for: four for bit 0
    // and one for each of the other seven bits.
    float values[11];
};

// Reads a number of one or two bytes and moves the position past it. A first byte below 0x80 is
// the value itself; otherwise two bytes, high byte first, hold the value plus 0x8000. So 05 gives
// 5, and 81 02 gives 0x8102 - 0x8000 = 258.
std::int32_t BareSmart(const std::uint8_t* data, std::size_t& at)
{
    if (data[at] < 0x80)
        return data[at++];
    const std::int32_t value = (data[at] << 8 | data[at + 1]) - 0x8000;
    at += 2;
    return value;
}

// Walks two nested lists: the outer one steps through ids, the inner one through the placements of
// that id. Each list ends at a zero, so the loop never compares its position with the file size
// and relies on those end marks.
void BM_BareDecodeLoop(benchmark::State& state)
{
    const std::vector<std::uint8_t>& file = PlacementFile();
    std::vector<BarePlacement> placements;
    for (auto _ : state) {
        placements.clear();
        std::size_t at = 0;
        // One below the lowest id, so that id 0 is stored as a step of 1 and a step of 0 stays
        // free to end the file.
        std::int32_t id = -1;
        for (;;) {
            std::int32_t total = 0;
            std::int32_t step = 0;
            // 0x7FFF is the largest two-byte value and means that the step goes on in the next
            // number: 0x7FFF followed by 3 adds up to 32770. Ids below 2000 need a single pass.
            do {
                step = BareSmart(file.data(), at);
                total += step;
            } while (step == 0x7FFF);
            if (total == 0)
                break;
            id += total;
            // Positions start again at 0 for each id. A stored delta is one more than the real
            // difference, which leaves 0 as the end mark and lets 1 repeat a position: deltas 6,
            // 1, 0 give placements at 5 and 5, then the end.
            std::int32_t packed = 0;
            for (std::int32_t delta = BareSmart(file.data(), at); delta != 0; delta = BareSmart(file.data(), at)) {
                packed += delta - 1;
                BarePlacement& placement = placements.emplace_back();
                placement.id = id;
                placement.packed = packed;
                placement.attributes = file[at++];
                // The top bit of the attributes announces a flags byte and its values. They must
                // be consumed here, or the next delta would be read from the middle of the block.
                if (placement.attributes & 0x80) {
                    const std::uint8_t flags = file[at++];
                    std::int32_t values = 0;
                    // Bit 0 stands for four values, the other bits for one each: flags 0x25 (bits
                    // 0, 2 and 5) give 4 + 1 + 1 = 6 values, or 12 bytes.
                    for (std::int32_t bit = 0; bit < 8; ++bit)
                        if (flags & (1 << bit))
                            values += bit == 0 ? 4 : 1;
                    // Values are signed 16-bit, high byte first: FF 80 becomes -128. The count
                    // can't exceed 11, so the second condition never cuts a block short, which
                    // would leave the position inside it.
                    for (std::int32_t v = 0; v < values && v < 11; ++v, at += 2)
                        placement.values[v] = static_cast<float>(static_cast<std::int16_t>(file[at] << 8 | file[at + 1]));
                }
            }
        }
        benchmark::DoNotOptimize(placements.data());
    }
    state.counters["placements"] = static_cast<double>(placements.size());
}

// Keys of the edits: every instance hidden, then shown again, in a shuffled order.
const std::vector<std::int32_t>& EditKeys()
{
    static const std::vector<std::int32_t> keys = [] {
        std::vector<std::int32_t> out(kInstances);
        // Distinct keys from 3 to 9999 * 7 + 3 = 69996, with gaps of 7 between neighbours.
        for (std::int32_t i = 0; i < kInstances; ++i)
            out[static_cast<std::size_t>(i)] = i * 7 + 3;
        std::shuffle(out.begin(), out.end(), std::mt19937(10000));
        return out;
    }();
    return keys;
}

// Each round hides all keys and then shows them again in the same shuffled order, so one iteration
// counts as 20,000 edits.
void BM_KorMaskEdits(benchmark::State& state)
{
    const std::vector<std::int32_t>& keys = EditKeys();
    kor::game::SceneryFlagSet set(kInstances);
    for (auto _ : state) {
        for (const std::int32_t key : keys)
            set.Set(key, kor::game::SceneryFlagSet::kRemoved, 0);
        for (const std::int32_t key : keys)
            set.ClearA(key, kor::game::SceneryFlagSet::kRemoved);
        benchmark::DoNotOptimize(set.GetEntries().data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kInstances);
}

// The reserve covers the full key count, so no insert allocates and the time goes into the binary
// search and moving the tail. Every key put in is taken out again, so each round starts with an
// empty vector.
void BM_SortedKeyEdits(benchmark::State& state)
{
    const std::vector<std::int32_t>& keys = EditKeys();
    std::vector<std::int32_t> sorted;
    sorted.reserve(kInstances);
    for (auto _ : state) {
        for (const std::int32_t key : keys) {
            auto at = std::lower_bound(sorted.begin(), sorted.end(), key);
            if (at == sorted.end() || *at != key)
                sorted.insert(at, key);
        }
        for (const std::int32_t key : keys) {
            auto at = std::lower_bound(sorted.begin(), sorted.end(), key);
            if (at != sorted.end() && *at == key)
                sorted.erase(at);
        }
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * kInstances);
}

// Occupancy counters that take the changes and keep nothing.
class NoCounters final : public kor::game::TileOccupancyCounters {
public:
    // The arguments are ignored and only a tally is kept, so that tile bookkeeping adds next to
    // nothing to the timed removals and restores.
    void AddTileOccupancy(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t,
                          std::int16_t) override
    {
        ++changes;
    }
    void RemoveTileOccupancy(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t,
                             std::int16_t) override
    {
        ++changes;
    }
    std::int64_t changes = 0;
};

// Places of the instances: level i / 4096, tile (i % 64, i / 64 % 64) of the square.
struct InstancePlace {
    std::int32_t level, tileX, tileZ;
};
// Each instance gets a place of its own, as 64 * 64 = 4096 tiles fill one level before the next
// begins; 10,000 instances reach levels 0 to 2. For i = 5000: level 1, tileX 5000 % 64 = 8, tileZ
// 78 % 64 = 14.
InstancePlace PlaceOf(std::int32_t i) { return {i / 4096, i % 64, i / 64 % 64}; }

void BM_KorRemoveRestore(benchmark::State& state)
{
    NoCounters counters;
    std::vector<kor::game::SceneryInstanceRecord> records;
    records.reserve(kInstances);
    for (std::int32_t i = 0; i < kInstances; ++i) {
        kor::game::SceneryInstanceRecord& record = records.emplace_back();
        const InstancePlace place = PlaceOf(i);
        // The same formula as in EditKeys, so the group's keys are those the sorted vectors are
        // given.
        record.key = static_cast<std::uint32_t>(i * 7 + 3);
        record.level = place.level;
        record.tileX = place.tileX;
        record.tileZ = place.tileZ;
        record.hasEntity = true;
        record.definitionId = 40 + i % 5;
        record.blocking = 1;
        record.occupancyA = 1;
        // The middle of a tile 512 units wide: tileX 8 gives 8 * 512 + 256 = 4352. The bounds
        // reach 100 units to each side, so they stay within the tile.
        record.position = {static_cast<float>(place.tileX * 512 + 256), 0.0f, static_cast<float>(place.tileZ * 512 + 256)};
        record.bounds = {{record.position.x - 100.0f, 0.0f, record.position.z - 100.0f},
                         {record.position.x + 100.0f, 300.0f, record.position.z + 100.0f}};
    }
    kor::graphics::SceneNode* node = kor::graphics::SceneNode::Create(kInstances);
    kor::game::SceneryBatchGroup group(node, {}, kor::game::SceneryGroupServices{&counters, nullptr, nullptr},
                                       std::move(records), true, false);
    group.Deliver();
    std::vector<std::int32_t> order(kInstances);
    for (std::int32_t i = 0; i < kInstances; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Same length and same seed as in EditKeys, so the same permutation: the n-th instance removed
    // here has the n-th key of that list.
    std::shuffle(order.begin(), order.end(), std::mt19937(10000));
    std::int32_t found = 0;
    for (auto _ : state) {
        for (const std::int32_t i : order) {
            const InstancePlace place = PlaceOf(i);
            found += group.RemoveAt(-1, place.level, place.tileX, place.tileZ, 10) ? 1 : 0;
        }
        for (const std::int32_t i : order) {
            const InstancePlace place = PlaceOf(i);
            found += group.RestoreAt(-1, place.level, place.tileX, place.tileZ, 10, 0) ? 1 : 0;
        }
    }
    // Each iteration must find 10,000 removals and 10,000 restores. Failed lookups would do less
    // work and look fast, so a wrong total marks the run as an error instead of letting its time
    // count.
    if (found != static_cast<std::int32_t>(state.iterations()) * 2 * kInstances)
        state.SkipWithError("an instance was not found at its place");
    group.Unload();
    state.SetItemsProcessed(state.iterations() * 2 * kInstances);
}

// The same hides and shows as key edits on three sorted vectors.
void BM_SortedKeyEditsThreeMasks(benchmark::State& state)
{
    const std::vector<std::int32_t>& keys = EditKeys();
    std::vector<std::int32_t> sorted[3];
    for (auto& mask : sorted)
        mask.reserve(kInstances);
    for (auto _ : state) {
        // One key passes through all three vectors before the next key comes, as one hidden
        // instance touches its masks together.
        for (const std::int32_t key : keys)
            for (auto& mask : sorted) {
                auto at = std::lower_bound(mask.begin(), mask.end(), key);
                if (at == mask.end() || *at != key)
                    mask.insert(at, key);
            }
        for (const std::int32_t key : keys)
            for (auto& mask : sorted) {
                auto at = std::lower_bound(mask.begin(), mask.end(), key);
                if (at != mask.end() && *at == key)
                    mask.erase(at);
            }
        benchmark::DoNotOptimize(sorted[0].data());
    }
    // Counts hides and shows, not the 60,000 single vector edits, so the unit is the same as in
    // BM_KorRemoveRestore.
    state.SetItemsProcessed(state.iterations() * 2 * kInstances);
}

BENCHMARK(BM_KorDecodePlacements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDecodeLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorMaskEdits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedKeyEdits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorRemoveRestore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortedKeyEditsThreeMasks)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time):",
                                {{"BM_KorDecodePlacements", "BM_BareDecodeLoop"},
                                 {"BM_KorMaskEdits", "BM_SortedKeyEdits"},
                                 {"BM_KorRemoveRestore", "BM_SortedKeyEditsThreeMasks"}});
    // The lookups can give null, so each summary row is printed only when both runs are there and
    // the time it divides by is above zero.
    const kor::bench::RecordedRun* decode = kor::bench::FindRun(runs, "BM_KorDecodePlacements");
    const kor::bench::RecordedRun* bare = kor::bench::FindRun(runs, "BM_BareDecodeLoop");
    // A speed, so the reference time is on top: 100 for the bare loop and 160 for the decoder give
    // 0.625, and higher is better. The two rows below divide our time by the reference, where
    // lower is better.
    if (decode && bare && decode->realTime > 0)
        kor::bench::PrintSummaryRow("placement decode speed / bare loop", bare->realTime / decode->realTime, 0.5, true,
                                    "a pooled shared record per placement, written into cold slot memory");
    const kor::bench::RecordedRun* masks = kor::bench::FindRun(runs, "BM_KorMaskEdits");
    const kor::bench::RecordedRun* sorted = kor::bench::FindRun(runs, "BM_SortedKeyEdits");
    if (masks && sorted && sorted->realTime > 0)
        kor::bench::PrintSummaryRow("instance mask edit time / sorted keys", masks->realTime / sorted->realTime, 2.0, false);
    const kor::bench::RecordedRun* places = kor::bench::FindRun(runs, "BM_KorRemoveRestore");
    const kor::bench::RecordedRun* three = kor::bench::FindRun(runs, "BM_SortedKeyEditsThreeMasks");
    if (places && three && three->realTime > 0)
        kor::bench::PrintSummaryRow("instance remove/restore time / sorted keys", places->realTime / three->realTime,
                                    2.0, false, "the masks' 6-byte entries moved on each edit against 4-byte keys");
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
