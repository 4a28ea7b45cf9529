// The player update message (its bit part, then the update blocks of the players it lists) on
// arbitrary input, over a list started with every other
// player out of view (the first input byte picks their speed indexes, so that passes 3 and 4 both
// run), decoded twice so that the second message moves the players the first one brought in.
// Checks that nothing reads outside the payload, the cursor ends inside it and every listed index
// has a record.
#include "FuzzCheck.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"

#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/net/Buffer.h"

#include <cstdlib>
#include <vector>

using kor::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const bool handlers = (kor::config::MakeValueTypeHandlers(), true);
    (void)handlers;
    using kor::game::testing::UpdateEncoder;
    kor::game::testing::RecordingPlayerHost host;
    host.localIndex = 1 + data[0] % 4;
    kor::game::PlayerList list(host);
    std::vector<UpdateEncoder::Square> others(2048);
    for (std::size_t i = 0; i < others.size(); ++i)
        others[i] = {static_cast<std::uint32_t>(i % 4), static_cast<std::uint32_t>(i % 256),
                     static_cast<std::uint32_t>(i / 8 % 256), (data[0] >> (i % 8) & 1) ? 0u : 1u};
    UpdateEncoder encoder;
    encoder.LocalStart(1, 3200, 3200, host.localIndex, others);
    const std::vector<std::uint8_t> start = encoder.Take();
    kor::net::Buffer startMessage(start.size());
    startMessage.Assign(start);
    Check(list.InitLocalPlayer(startMessage));

    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    for (int pass = 0; pass < 2; ++pass) {
        kor::net::Buffer message(payload.size() + 1);
        message.Assign(payload);
        if (kor::game::PlayerUpdate::Decode(list, message, static_cast<std::int32_t>(payload.size())) ==
            kor::game::PlayerUpdate::Result::Applied)
            kor::game::PlayerUpdate::DecodeBlocks(list, message);
        Check(message.Position() <= payload.size());
        for (const std::int32_t index : list.GetActive())
            Check(list.GetRecord(index) && list.GetRecord(index)->entity);
        for (const std::int32_t index : list.GetInactive())
            Check(list.GetRecord(index) && !list.GetRecord(index)->entity);
        Check(list.GetActive().size() + list.GetInactive().size() <= 2047);
    }
    list.Reset();
    return 0;
}
