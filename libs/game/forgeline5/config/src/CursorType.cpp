/*
 * Decodes a cursor definition one opcode at a time: a sprite id and a hot spot; other opcodes
 * change nothing.
 */
#include "game/forgeline5/config/CursorType.h"

namespace kor::config {

const LoadResult& CursorType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1: m_spriteId = reader.ReadBigSmartOrNone(); break;
    case 2:
        m_hotSpotX = reader.ReadInt8();
        m_hotSpotY = reader.ReadInt8();
        break;
    default: break;
    }
    return LoadResult::Ready();
}

}  // namespace kor::config
