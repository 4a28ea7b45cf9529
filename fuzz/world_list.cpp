// Applies arbitrary input as a world-list message, on an empty list and on a list that already holds
// a full message, and checks what must hold for any input: nothing is read past the end, a refused
// message leaves the list exactly as it was, every world found has a location from the list and the
// id it is found by, and a well-formed message cut short by one byte is refused.
#include "FuzzCheck.h"
#include "sk2client/services/WorldList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kor::fuzz::Check;

// Two locations, ids 10..20, world offsets 0 and 3, populations 5 and 7.
const std::vector<std::uint8_t> kSeedList = {
    2, 1, 2, 0, 1, 0, 'A', 0, 0, 2, 0, 'B', 0,  // locations
    0, 10, 0, 20, 0, 2,                          // min, max, count
    0, 0, 0, 0, 0, 1, 0, 0, 'x', 0, 0, 0,        // world at offset 0
    3, 1, 0, 0, 0, 2, 4, 0, 'c', 0, 0, 0, 0, 0,  // world at offset 3 with a custom location
    0, 0, 0, 9,                                  // closing value
    0, 0, 5, 3, 0, 7,                            // populations
};

bool Apply(kor::WorldList& list, const std::uint8_t* data, std::size_t size, std::size_t* used = nullptr)
{
    kor::io::ByteReader reader(data, size);
    const bool ok = list.Apply(reader);
    Check(reader.Position() <= size);
    if (used)
        *used = reader.Position();
    return ok;
}

void CheckConsistent(const kor::WorldList& list)
{
    for (const auto& [offset, world] : list.GetWorlds()) {
        Check(world.locationIndex >= 0 &&
              static_cast<std::size_t>(world.locationIndex) < list.GetLocations().size());
        Check(world.locationValue == list.GetLocations()[world.locationIndex].value);
        Check(world.worldId == offset + list.GetMinWorldId());
        const auto* found = list.Find(world.worldId);
        Check(found == nullptr || found == &world || world.worldId > list.GetMaxWorldId());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::WorldList fresh;
    std::size_t used = 0;
    if (Apply(fresh, data, size, &used)) {
        CheckConsistent(fresh);
        kor::WorldList again;
        Check(!Apply(again, data, used - 1));
        Check(!again.IsLoaded() && again.GetWorlds().empty());
    } else {
        Check(!fresh.IsLoaded() && fresh.GetWorlds().empty() && fresh.GetLocations().empty());
    }

    kor::WorldList list;
    Check(Apply(list, kSeedList.data(), kSeedList.size()));
    Check(list.Find(13) != nullptr && list.Find(13)->population == 7);
    const std::uint32_t checksum = list.GetChecksum();
    const std::size_t worlds = list.GetWorlds().size();
    const std::int32_t population = list.Find(10)->population;
    if (!Apply(list, data, size)) {
        Check(list.GetChecksum() == checksum && list.GetWorlds().size() == worlds);
        Check(list.Find(10) != nullptr && list.Find(10)->population == population);
    }
    CheckConsistent(list);
    return 0;
}
