// Worn-item customisation records from arbitrary bytes. The first byte shapes the item the record
// belongs to (bit 0 and 1: second body model of either form, bit 2 and 3: third body model, bit 4:
// second head model, bits 5-7: the length of its colour and texture vectors); the rest is the
// record. Decoding stays inside the buffer and the vectors keep the item's lengths; a complete
// record reads to a known place, a short one leaves the item's values.
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ItemModels.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void CheckCustomisation(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::config;
    if (size == 0)
        return 0;
    const std::uint8_t shape = data[0];
    ItemType item(nullptr, 1);
    item.wornMale = WornModels{1, (shape & 0x01) ? 2 : -1, (shape & 0x04) ? 3 : -1, 4, (shape & 0x10) ? 5 : -1, {}};
    item.wornFemale = WornModels{6, (shape & 0x02) ? 7 : -1, (shape & 0x08) ? 8 : -1, 9, -1, {}};
    const std::size_t length = shape >> 5;
    item.recolourFrom.assign(length, 10);
    item.recolourTo.assign(length, 11);
    item.retextureFrom.assign(length / 2, 12);
    item.retextureTo.assign(length / 2, 13);

    WornItemCustomisation custom;
    kor::io::ByteReader reader(std::span<const std::uint8_t>(data + 1, size - 1));
    const WornItemCustomisation::Outcome outcome = custom.Decode(item, reader);
    CheckCustomisation(custom.recolourTo.size() == item.recolourTo.size());
    CheckCustomisation(custom.retextureTo.size() == item.retextureTo.size());
    CheckCustomisation(reader.Position() <= size - 1);
    if (!outcome.complete) {
        CheckCustomisation(custom.male == item.wornMale && custom.female == item.wornFemale);
        CheckCustomisation(custom.recolourTo == item.recolourTo && custom.retextureTo == item.retextureTo);
    }
    WornItemCustomisation copy = custom;
    CheckCustomisation(copy.Equals(custom));
    return 0;
}
