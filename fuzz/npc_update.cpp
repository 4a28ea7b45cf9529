// The NPC update message on arbitrary input: movement, new NPCs and every update block, run twice
// over the same list so that the second pass moves and updates the NPCs the first one made. Checks
// that nothing reads outside the payload, the local list stays bounded and the cursor ends inside it.
#include "FuzzCheck.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/NpcUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"

#include <cstdlib>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    kor::config::MakeValueTypeHandlers();
    kor::game::testing::FakeNpcHost host;
    kor::game::NpcList list(host);
    // The first byte: the coordinate delta width (also out of range) and the reset flag.
    list.SetDeltaWidth(data[0] & 0x3f);
    if (data[0] & 0x40)
        list.SetResetFlag();
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    for (int pass = 0; pass < 2; ++pass) {
        kor::net::Buffer message(payload.size() + 1);
        message.Assign(payload);
        kor::game::NpcUpdate::Decode(list, message, static_cast<std::int32_t>(payload.size()));
        Check(message.Position() <= payload.size());
        Check(list.GetLocalIndexes().size() <= kor::game::NpcList::kMaxLocal);
    }
    list.Tick(1);
    list.UpdateFrame(1);
    return 0;
}
