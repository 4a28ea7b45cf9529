/*
 * Writes, field by field with PeerFields, the payloads of two server messages and the reply body
 * to compare with the client's answer.
 */
#include "test-world/ControlWorld.h"

#include "game-peer/PeerFields.h"

namespace kor::testworld {

std::vector<std::uint8_t> MakeServerTablePayload()
{
    peer::PeerFields f;
    f.Byte(1).Field(kServerTableId, "q0 q1 q2 q3").Byte(3);
    for (std::uint32_t key = 10; key <= 12; ++key)
        f.Field(key, "q0 q1 q2 q3");
    f.Byte(2).Field(1, "q0 q1 q2 q3").Field(2, "q0 q1 q2 q3");
    for (std::uint32_t key = 10; key <= 12; ++key) {
        f.Byte(key == 11 ? 1 : 0xFF);
        // A cell's value shows its place: row 12, column 2 holds 122.
        for (std::uint32_t column = 1; column <= 2; ++column)
            f.Byte(1).Field(key * 10 + column, "q0 q1 q2 q3");
    }
    return f.Take();
}

std::vector<std::uint8_t> MakeEchoPayload()
{
    return peer::PeerFields().Field(kEchoValueA, "q0 q1 q2 q3").Field(kEchoValueB, "q0 q1 q2 q3").Take();
}

std::vector<std::uint8_t> ExpectedEchoReply(std::uint8_t frameRateByte)
{
    // Both values take other byte orders than in the request, so a plain copy of its bytes would
    // not match.
    return peer::PeerFields()
        .Field(kEchoValueA, "q1 q0 q3 q2")
        .Byte(frameRateByte)
        .Field(kEchoValueB, "q2 q3 q0 q1")
        .Take();
}

}  // namespace kor::testworld
