// The player appearance block on arbitrary input: the first byte picks the worn-slot layout and
// colour counts (so that customisable, unsent and plain slots and both colour lists all occur),
// the rest is the block. Checks that a decoded record holds one entry per layout slot and colour
// slot, every colour choice inside its slot's count, and that decoding the block again gives the
// same answer.
#include "FuzzCheck.h"
#include "game/forgeline5/entities/PlayerAppearanceRecord.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"

#include <cstdlib>
#include <span>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::game::testing::FakeAppearanceDefinitions definitions;
    definitions.slotFlags.clear();
    for (std::size_t slot = 0; slot < 2u + (data[0] & 7); ++slot)
        definitions.slotFlags.push_back(static_cast<std::int32_t>((data[0] >> (slot % 8)) % 3));
    definitions.colourCounts.assign(data[0] >> 6, 4);
    definitions.textureCounts.assign((data[0] >> 3) & 1, 2);
    definitions.itemTeams[5] = 3;
    definitions.titles[{false, 1}] = kor::Variant(std::string_view("<name>"));
    definitions.titles[{true, 1}] = kor::Variant(std::int32_t{1});

    const std::span<const std::uint8_t> block(data + 1, size - 1);
    kor::game::AppearanceRecord record;
    const bool decoded = record.Decode(block, definitions);
    if (decoded) {
        Check(record.body.customisations.size() == definitions.slotFlags.size());
        Check(record.body.npcId != -1 || record.body.wornSlots.size() == definitions.slotFlags.size());
        Check(record.body.colours.size() == definitions.colourCounts.size());
        for (std::size_t i = 0; i < record.body.colours.size(); ++i)
            Check(record.body.colours[i] < definitions.colourCounts[i]);
        Check(record.GetSize() >= 1 && record.GetSize() <= 8);
    }
    kor::game::AppearanceRecord again;
    Check(again.Decode(block, definitions) == decoded);
    if (decoded)
        Check(again.name == record.name && again.body.wornSlots == record.body.wornSlots);
    return 0;
}
