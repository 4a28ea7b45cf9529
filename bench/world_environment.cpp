// The roof-area fill and the area-environment record against plain forms of the same work: the
// fill over a fully roofed 256 x 256 tile area with three levels above it, against a breadth-first
// fill with the same neighbour rules over a flat flag array; decoding, comparing and hashing a
// 227-byte record, against byte-swapping the same bytes into a packed struct and comparing it with
// memcmp.
#include <array>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "game/forgeline5/world/EnvironmentSettings.h"
#include "game/forgeline5/world/RoofGrid.h"

namespace {

constexpr std::int32_t kSpan = 256;
constexpr std::int32_t kOrigin = 1000;  // the area's first tile
// Tile 1128, with 128 area tiles before it and 127 after it on both axes (1000 to 1255).
constexpr std::int32_t kStart = kOrigin + 128;

// Level 0 roofed over the whole area, nothing above; no flags outside it.
class RoofedArea final : public kor::game::WorldTileFlags {
public:
    // The bounds are half-open: x = 1255 gives dx = 255 and is inside, x = 1256 gives 256 and
    // returns -1. Levels other than 0 return 0 inside the area.
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        const std::int32_t dx = x - kOrigin;
        const std::int32_t dz = z - kOrigin;
        if (dx < 0 || dz < 0 || dx >= kSpan || dz >= kSpan)
            return -1;
        return level == 0 ? kRoofed : 0;
    }
};

void BM_FloodRoofArea(benchmark::State& state)
{
    RoofedArea flags;
    kor::game::RoofGrid grid;
    // The window around the start's square, so that every level above gets stamped.
    const std::int32_t focus = kStart / 64;
    // Incremented before each Update, so the passes are numbered from 1 and no two passes share a
    // number.
    std::int32_t frame = 0;
    for (auto _ : state) {
        grid.Update(flags, ++frame, {0, kStart, kStart}, focus, focus);
        benchmark::DoNotOptimize(grid.GetMarkedCount());
    }
    // 255 and not 256 a side, as in the plain fill, whose window is half-open from kStart - 128 to
    // kStart + 127. Both benchmarks must count the same tiles, because the printed ratio divides
    // their item rates.
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}

// The same fill over a flat array of level-0 flags with its own visited bytes, stamps and queue.
void BM_PlainRoofFill(benchmark::State& state)
{
    std::vector<std::uint8_t> roofed(static_cast<std::size_t>(kSpan) * kSpan, 1);
    std::vector<std::uint8_t> visited(static_cast<std::size_t>(kSpan) * kSpan);
    // Four slots per tile, indexed by level; the fill writes slots 1 to 3.
    std::vector<std::int32_t> stamps(static_cast<std::size_t>(kSpan) * kSpan * 4);
    // Pushes are not bounds-checked, so the capacity has to cover the worst case. visit() queues a
    // tile at most once, and the start is pushed once more by hand: 255 * 255 + 1 = 65026 entries,
    // within the 65537 here.
    std::vector<std::array<std::int32_t, 2>> queue(static_cast<std::size_t>(kSpan) * kSpan + 1);
    const std::int32_t x0 = kStart - 128;
    const std::int32_t x1 = kStart + 127;
    auto inside = [&](std::int32_t x, std::int32_t z) { return x >= x0 && x < x1 && z >= x0 && z < x1; };
    // Valid only for tiles that pass inside(); a smaller x or z would turn into a huge index. The
    // start tile gives 128 * 256 + 128 = 32896.
    auto at = [&](std::int32_t x, std::int32_t z) {
        return static_cast<std::size_t>(x - x0) * kSpan + static_cast<std::size_t>(z - x0);
    };
    // Checks against the area and not the fill window, since neighbours just outside the window
    // are asked about too: x = 999 is not roofed, while x = 1255 is roofed although the fill never
    // enters it.
    auto isRoofed = [&](std::int32_t x, std::int32_t z) {
        const std::int32_t dx = x - kOrigin;
        const std::int32_t dz = z - kOrigin;
        return dx >= 0 && dz >= 0 && dx < kSpan && dz < kSpan && roofed[static_cast<std::size_t>(dx) * kSpan + dz];
    };
    std::int32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        // The visited bits belong to one pass. The stamps need no clearing, because a new frame
        // number tells them from older ones.
        std::fill(visited.begin(), visited.end(), std::uint8_t{0});
        std::size_t head = 0;
        std::size_t tail = 0;
        std::int32_t marked = 0;
        // The start is queued without its visited bit, so a neighbour queues it a second time.
        // That costs one extra turn and changes nothing, because its level bits are already set by
        // then.
        queue[tail++] = {kStart, kStart};
        // Bit 0 of the visited byte means queued, and bits 1 to 3 mean that level is stamped. Bit
        // 0 is set on pushing rather than on taking out, which keeps a tile reached from several
        // sides from being queued by each of them.
        auto visit = [&](std::int32_t x, std::int32_t z) {
            if (!inside(x, z) || (visited[at(x, z)] & 1))
                return;
            visited[at(x, z)] |= 1;
            queue[tail++] = {x, z};
        };
        while (head != tail) {
            const auto [x, z] = queue[head++];
            const bool here = isRoofed(x, z);
            if (inside(x, z)) {
                // Stamps the three levels above the tile. With the whole window reached, marked
                // ends at 255 * 255 * 3 = 195075 per pass.
                for (std::int32_t j = 1; j <= 3; ++j) {
                    std::uint8_t& bits = visited[at(x, z)];
                    if (bits & (1u << j))
                        continue;
                    stamps[at(x, z) * 4 + static_cast<std::size_t>(j)] = frame;
                    ++marked;
                    bits = static_cast<std::uint8_t>(bits | (1u << j));
                }
            }
            // A tile without a roof is stamped but does not spread the fill, so the fill ends one
            // tile beyond a roof's edge.
            if (!here)
                continue;
            const bool north = isRoofed(x, z + 1);
            const bool south = isRoofed(x, z - 1);
            const bool west = isRoofed(x - 1, z);
            const bool east = isRoofed(x + 1, z);
            visit(x - 1, z);
            // A diagonal step is taken only when both tiles beside it are unroofed; otherwise a
            // roofed one of the two leads on by itself. On this fully roofed area that happens
            // just at the corner (1000, 1000), where inside() turns the step away.
            if (!north && !west)
                visit(x - 1, z + 1);
            visit(x, z + 1);
            if (!north && !east)
                visit(x + 1, z + 1);
            visit(x + 1, z);
            if (!south && !west)
                visit(x - 1, z - 1);
            visit(x, z - 1);
            if (!south && !east)
                visit(x + 1, z - 1);
        }
        benchmark::DoNotOptimize(marked);
        benchmark::DoNotOptimize(stamps.data());
    }
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}

// Builds the same bytes on every call, so both record benchmarks work on equal input. The pattern
// wraps at 256: index 0 gives 11, index 1 gives 48, and index 7 gives 270, stored as 14.
std::vector<std::uint8_t> RecordBytes()
{
    std::vector<std::uint8_t> bytes(kor::game::EnvironmentSettings::kRecordSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // Replaces the pattern's 245 here, and its 106 at index 51, with 1.
    bytes[34] = 1;
    bytes[51] = 1;
    return bytes;
}

void BM_DecodeEqualsHash(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = RecordBytes();
    // The comparison record is decoded once, outside the timed loop, from the same bytes as the
    // measured ones.
    kor::io::ByteReader first(bytes.data(), bytes.size());
    const kor::game::EnvironmentSettings other(first);
    for (auto _ : state) {
        // A new reader for each record, so that decoding starts at the first byte again.
        kor::io::ByteReader reader(bytes.data(), bytes.size());
        const kor::game::EnvironmentSettings record(reader);
        benchmark::DoNotOptimize(record.Equals(other));
        benchmark::DoNotOptimize(record.Hash());
    }
    state.SetItemsProcessed(state.iterations());
}

#pragma pack(push, 1)
// The sizes add up to 4 + 6 + 6 + 208 + 3 = 227. Without the one-byte packing, the 4-byte
// alignment would pad the struct to 228.
struct PackedRecord {
    std::uint32_t sunColour;
    std::int16_t direction[3];
    std::uint16_t intensities[3];
    std::uint32_t words[52];
    std::uint8_t tail[3];
};
#pragma pack(pop)
// The memcpy calls below take sizeof(PackedRecord) bytes out of the record's vector, so a larger
// struct would read past its end.
static_assert(sizeof(PackedRecord) == 227);

// Every 4-byte field byte-swapped in place, the rest copied; then compared whole.
void BM_ByteSwapMemcmp(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = RecordBytes();
    PackedRecord other{};
    std::memcpy(&other, bytes.data(), sizeof(other));
    for (auto _ : state) {
        PackedRecord record;
        std::memcpy(&record, bytes.data(), sizeof(record));
        record.sunColour = __builtin_bswap32(record.sunColour);
        // The 16-bit fields are swapped as well; the signed ones go through an unsigned type, so
        // the swap works on the plain bit pattern.
        for (std::int16_t& d : record.direction)
            d = static_cast<std::int16_t>(__builtin_bswap16(static_cast<std::uint16_t>(d)));
        for (std::uint16_t& i : record.intensities)
            i = __builtin_bswap16(i);
        for (std::uint32_t& w : record.words)
            w = __builtin_bswap32(w);
        benchmark::DoNotOptimize(std::memcmp(&record, &other, sizeof(record)));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FloodRoofArea);
BENCHMARK(BM_PlainRoofFill);
BENCHMARK(BM_DecodeEqualsHash);
BENCHMARK(BM_ByteSwapMemcmp);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Rates are compared here, not times, so a higher ratio is better: 30 million tiles per
        // second against 60 million gives 0.5, which is above 1/3.
        kor::bench::PrintRatioTable(runs, "tiles per second, roof fill / plain fill (above 1/3 meets the bound):",
                                    {{"BM_FloodRoofArea", "BM_PlainRoofFill"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs,
                                    "records per second, decode, equals and hash / byte swap and memcmp (above 1/4 "
                                    "meets the bound):",
                                    {{"BM_DecodeEqualsHash", "BM_ByteSwapMemcmp"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
