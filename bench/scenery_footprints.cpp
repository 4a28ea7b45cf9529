// Scenery footprint queries of a placed map square: the flat-ground test and the contour height
// grids for 4,096 placed objects of sizes 1 to 3 in all rotations, against the bare ground-query
// calls for the same tile corners.
#include "RatioReport.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kObjects = 4096;
constexpr std::int32_t kHeight = 240;

// A loaded, level ground: every corner Ready at the same height, so that the flat test walks all
// of its corners.
class LevelGround final : public kor::game::WorldGroundQuery {
public:
    const kor::LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t fineX,
                                           std::int32_t fineZ, std::uint8_t flag, std::int32_t) const override
    {
        height = kHeight + ((fineX ^ fineZ ^ level ^ flag) & 0);
        return kor::LoadResult::Ready();
    }
};

struct Placed {
    std::unique_ptr<kor::config::LocType> loc;
    std::int32_t x, z;
    std::uint32_t rotation;
};

const std::vector<Placed>& Objects()
{
    static const std::vector<Placed> objects = [] {
        std::mt19937 random(4096);
        std::vector<Placed> out;
        for (std::size_t i = 0; i < kObjects; ++i) {
            auto loc = std::make_unique<kor::config::LocType>(nullptr, static_cast<std::int32_t>(i));
            loc->sizeX = 1 + static_cast<std::int32_t>(random() % 3);
            loc->sizeZ = 1 + static_cast<std::int32_t>(random() % 3);
            loc->contourMode = 1;
            out.push_back({std::move(loc), 1 + static_cast<std::int32_t>(random() % 60),
                           1 + static_cast<std::int32_t>(random() % 60), static_cast<std::uint32_t>(random() % 4)});
        }
        return out;
    }();
    return objects;
}

void BM_KorFootprintQueries(benchmark::State& state)
{
    const LevelGround ground;
    const auto& objects = Objects();
    kor::config::HeightGrid gridA;
    kor::config::HeightGrid gridB;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const Placed& p : objects) {
            sum += p.loc->IsGroundFlat(kHeight, ground, 0, p.x, p.z, p.rotation, 0);
            sum += p.loc->SampleContourHeights(gridA, gridB, ground, 0, p.x, p.z, p.rotation, 0);
            sum += gridA.heights.back();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kObjects));
}

// The same corners asked directly: the flat test's walk and the grid's rows into a kept array.
void BM_BareGroundQueries(benchmark::State& state)
{
    const LevelGround ground;
    // Through the interface as the footprint functions see it: the compiler must not know the type.
    const kor::game::WorldGroundQuery* opaque = &ground;
    benchmark::DoNotOptimize(opaque);
    const kor::game::WorldGroundQuery& query = *opaque;
    const auto& objects = Objects();
    std::vector<std::int32_t> grid(6 * 6);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const Placed& p : objects) {
            const std::int32_t ex = p.loc->RotatedSizeX(p.rotation);
            const std::int32_t ez = p.loc->RotatedSizeZ(p.rotation);
            bool flat = true;
            for (std::int32_t tx = p.x - 1; tx <= p.x + 1 + ex; ++tx) {
                for (std::int32_t tz = p.z - 1; tz <= p.z + 1 + ez; ++tz) {
                    std::int32_t height = 0;
                    if (query.GetGroundHeight(height, 0, tx << 9, tz << 9, 0, 0).IsReady() && height > 0 &&
                        height != kHeight)
                        flat = false;
                }
            }
            sum += flat;
            std::size_t at = 0;
            for (std::int32_t i = 0; i < ex + 3; ++i) {
                for (std::int32_t j = 0; j < ez + 3; ++j) {
                    std::int32_t height = 0;
                    query.GetGroundHeight(height, 0, (p.x - 1 + i) << 9, (p.z - 1 + j) << 9, 0, 0);
                    grid[at++] = height;
                }
            }
            sum += 1 + grid[at - 1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kObjects));
}

BENCHMARK(BM_KorFootprintQueries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareGroundQueries)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time; goal at most 1.25):",
                                {{"BM_KorFootprintQueries", "BM_BareGroundQueries"}});
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
