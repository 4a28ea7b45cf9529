// A zone update filled with ground-item sub-messages (65,535 bytes: the zone base and 10,922
// entries of six bytes) through the registered handlers with a sink that does nothing, against a
// plain loop decoding the same entries into the same tiles. The ratio is the cost of the handler
// table, the zone-base lookup and the bounded reads over hand-written decoding.
#include "RatioReport.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/handlers/ZoneMessages.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kUpdateBytes = 65535;
constexpr std::size_t kEntryBytes = 6;

// The zone base (region's first zone, level 0), then sub-message 3 entries: id, position (128-),
// amount, item.
std::vector<std::uint8_t> MakeUpdate()
{
    std::vector<std::uint8_t> bytes = {0x80, 0x00, 0x00};
    for (std::uint32_t i = 0; bytes.size() + kEntryBytes <= kUpdateBytes; ++i) {
        const auto position = static_cast<std::uint8_t>(((i % 8) << 4) | (i / 8 % 8));
        bytes.insert(bytes.end(), {3, static_cast<std::uint8_t>(128 - position), 0, static_cast<std::uint8_t>(1 + i % 50),
                                   static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    }
    return bytes;
}

// Accepts every item and sums what it is given, so that the work cannot be dropped.
class SummingSink final : public kor::net::ZoneMessageSink {
public:
    kor::game::TilePosition GetRegionBase() override { return {0, 3200, 3136}; }
    std::int32_t GetRegionKind() override { return 3; }
    bool HasWorld() override { return true; }
    void ClearZone(const kor::net::ZoneBase&) override {}
    void InvalidateMiniMapSquare(const kor::net::LocationChangeFields&) override {}
    void CancelLocationSlot(const kor::net::LocationChangeFields&) override {}
    void AddLocationChange(const kor::net::LocationChangeFields&, const std::shared_ptr<const kor::net::LocationCustomData>&) override {}
    void PreloadLocation(std::int32_t, std::int32_t) override {}
    bool IsInsideRegionBounds(const kor::game::TilePosition&) override { return true; }
    std::int32_t GetLocalPlayerIndex() override { return -1; }
    void AddGroundItem(const kor::game::TilePosition& tile, std::int32_t item, std::int32_t amount) override
    {
        sum += static_cast<std::uint64_t>(tile.x + tile.z + item + amount);
    }
    void RemoveGroundItem(const kor::game::TilePosition&, std::int32_t) override {}
    void ChangeGroundItemAmount(const kor::game::TilePosition&, std::int32_t, std::int32_t, std::int32_t) override {}
    void SpawnProjectile(const kor::net::ProjectileFields&) override {}
    void PlaySpotAnimAtTile(const kor::game::TilePosition&, std::int32_t, std::int32_t, const kor::net::SpotAnimFields&) override {}
    void PlayTileSound(const kor::net::TileSoundFields&) override {}
    void AddTileText(const kor::net::TileTextFields&) override {}

    std::uint64_t sum = 0;
};

void BM_ZoneUpdateHandlers(benchmark::State& state)
{
    const std::vector<std::uint8_t> update = MakeUpdate();
    kor::net::testing::NullConnectionHost host;
    kor::net::ServerConnection server(host);
    auto sink = std::make_shared<SummingSink>();
    kor::net::RegisterZoneHandlers(server, sink);
    kor::net::Buffer buffer(kUpdateBytes + 1);
    for (auto _ : state) {
        buffer.Assign(update);
        benchmark::DoNotOptimize(server.RunHandler(123, buffer, nullptr));
    }
    benchmark::DoNotOptimize(sink->sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
}

// The same entries decoded by hand: position, amount and item at fixed offsets.
void BM_ZoneUpdatePlainLoop(benchmark::State& state)
{
    const std::vector<std::uint8_t> update = MakeUpdate();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        const std::int32_t zoneX = 3200, zoneZ = 3136;
        for (std::size_t at = 3; at + kEntryBytes <= update.size(); at += kEntryBytes) {
            const std::uint8_t* e = update.data() + at;
            if (e[0] != 3)
                break;
            const auto position = static_cast<std::uint8_t>(128 - e[1]);
            const std::int32_t x = zoneX + ((position >> 4) & 7), z = zoneZ + (position & 7);
            sum += static_cast<std::uint64_t>(x + z + (e[2] << 8 | e[3]) + (e[4] << 8 | e[5]));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
}

// The floor: the plain loop with what the handlers cannot leave out, each entry through a copied
// function object (one per sub-message, as registered) that asks the sink's bounds and hands the item
// to the sink, both through the port.
void BM_ZoneUpdateFloor(benchmark::State& state)
{
    const std::vector<std::uint8_t> update = MakeUpdate();
    auto sink = std::make_shared<SummingSink>();
    kor::net::ZoneMessageSink* port = sink.get();
    benchmark::DoNotOptimize(port);
    const std::int32_t zoneX = 3200, zoneZ = 3136;
    const std::function<void(const std::uint8_t*)> entry = [port, zoneX, zoneZ](const std::uint8_t* e) {
        const auto position = static_cast<std::uint8_t>(128 - e[1]);
        const kor::game::TilePosition tile{0, zoneX + ((position >> 4) & 7), zoneZ + (position & 7)};
        if (port->IsInsideRegionBounds(tile))
            port->AddGroundItem(tile, e[4] << 8 | e[5], e[2] << 8 | e[3]);
    };
    const std::function<void(const std::uint8_t*)> copied = entry;
    benchmark::DoNotOptimize(&copied);
    for (auto _ : state) {
        for (std::size_t at = 3; at + kEntryBytes <= update.size(); at += kEntryBytes) {
            const std::uint8_t* e = update.data() + at;
            if (e[0] != 3)
                break;
            copied(e);
        }
    }
    benchmark::DoNotOptimize(sink->sum);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
}

BENCHMARK(BM_ZoneUpdateHandlers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoneUpdatePlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZoneUpdateFloor)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per 65,535-byte zone update, handlers / plain loop (at most 3, under 1 ms):",
                                kor::bench::PairsBySubstitution(runs, "BM_ZoneUpdateHandlers", "BM_ZoneUpdatePlainLoop"));
    kor::bench::PrintRatioTable(runs, "the floor: a function object and two port calls an entry / plain loop:",
                                kor::bench::PairsBySubstitution(runs, "BM_ZoneUpdateFloor", "BM_ZoneUpdatePlainLoop"));
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
