// Decodes key conditions one after another from arbitrary input, as a key-binding definition carries
// them, and checks what must hold for any input: the reader never passes the end, a decoded
// condition writes back to exactly the bytes it was read from, the same bytes cut short by one are
// refused, and evaluation stays inside the key arrays it is given.
#include "FuzzCheck.h"
#include "sk2client/services/KeyCondition.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The held-key flags and the records come from the input as well, so evaluation sees hostile
    // key codes and counts.
    std::array<std::uint8_t, 256> held{};
    for (std::size_t i = 0; i < size && i < held.size(); ++i)
        held[data[i]] = data[i] & 1;
    const kor::KeyConditionState state{held.data(), size > 0 ? data[0] : 0u};
    std::vector<kor::KeyConditionKeyRecord> records;
    for (std::size_t i = 0; i + 1 < size && records.size() < 8; i += 2)
        records.push_back({data[i], data[i + 1]});
    const kor::KeyConditionPress press{size > 1 ? static_cast<std::int8_t>(data[1]) : 0, size > 2 ? data[2] : 1};

    kor::io::ByteReader reader(data, size);
    while (reader.Remaining() > 0 && !reader.HasFailed()) {
        const std::size_t start = reader.Position();
        auto condition = kor::KeyCondition::Decode(reader);
        Check(reader.Position() <= size);
        const std::size_t used = reader.Position() - start;
        if (!condition) {
            // An unknown kind consumes its byte; a cut payload fails the reader.
            Check(reader.HasFailed() || (used == 1 && data[start] >= 3));
            continue;
        }
        Check(!reader.HasFailed());
        Check(used == 1 + condition->GetPayloadSize());

        kor::io::ByteWriter writer = kor::io::ByteWriter::Fixed(used);
        writer.WriteUInt8(static_cast<std::uint8_t>(condition->GetKind()));
        condition->Write(writer);
        Check(!writer.HasFailed() && writer.Position() == used);
        Check(std::memcmp(writer.Written().data(), data + start, used) == 0);

        kor::io::ByteReader cut(data + start, used - 1);
        Check(kor::KeyCondition::Decode(cut) == nullptr && cut.HasFailed());

        condition->Evaluate(nullptr, records, static_cast<std::uint32_t>(size), state);
        condition->Evaluate(&press, records, 3, state);
        condition->Evaluate(&press, {}, 1000, kor::KeyConditionState{});
    }
    return 0;
}
