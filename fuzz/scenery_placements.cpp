// Decodes arbitrary input as a square's placement file (both as the primary file and as the second
// one) and checks what must hold for any input: every kept placement lies on a level below 4, on a
// tile of the square, with a shape below 32, and every shorter prefix of the input keeps at most as
// many placements as the whole.
#include "FuzzCheck.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

std::size_t DecodeSceneryPlacementsChecked(std::span<const std::uint8_t> bytes, bool primary)
{
    using kor::fuzz::Check;
    kor::game::SceneryPlacementLoader loader(3, 4, {});
    std::vector<kor::shared_ptr<kor::game::SceneryPlacement>> placements;
    loader.DecodeFile(placements, bytes, primary);
    for (const auto& placement : placements) {
        Check(placement && placement->level >= 0 && placement->level < 4);
        Check(placement->tileX >= 0 && placement->tileX < 64 && placement->tileZ >= 0 && placement->tileZ < 64);
        Check(placement->shape < 32 && placement->rotation < 4);
    }
    return placements.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kor::fuzz::Check;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const bool primary : {true, false}) {
        const std::size_t whole = DecodeSceneryPlacementsChecked(bytes, primary);
        if (size > 0)
            Check(DecodeSceneryPlacementsChecked(bytes.first(size - 1), primary) <= whole);
    }
    return 0;
}
