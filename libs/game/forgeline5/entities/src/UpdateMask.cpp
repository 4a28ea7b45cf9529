/*
 * Reads the variable-length update mask, and builds and checks the shared schedule table of read
 * kinds and block start places.
 */
#include "game/forgeline5/entities/UpdateMask.h"
#include "game/forgeline5/entities/UpdateSchedule.h"

#include "core/io/ByteReader.h"

namespace kor::game {

UpdateMask UpdateMaskReader::Read(io::ByteReader& reader, const Continuations& continuations)
{
    UpdateMask mask = reader.ReadUInt8();
    for (std::uint32_t k = 0; k < 4; ++k) {
        // Another byte follows only if the bit named for this step is set in the mask so far. If
        // that is bit 3, 0x08 followed by 0x01 gives 0x108.
        if (continuations.bits[k] == kNoMore || !(mask >> continuations.bits[k] & 1))
            break;
        mask |= static_cast<UpdateMask>(reader.ReadUInt8()) << (8 * (k + 1));
    }
    return mask;
}

bool UpdateSchedule::IsValid() const
{
    for (std::uint8_t kind : kinds) {
        if (kind > 3)
            return false;
    }
    for (std::size_t bit = 0; bit < kBlocks; ++bit) {
        if (npcStart[bit] >= kSize || playerStart[bit] >= kSize)
            return false;
    }
    return true;
}

const UpdateSchedule& UpdateSchedule::Shared()
{
    static const UpdateSchedule table = [] {
        UpdateSchedule s;
        // A fixed scramble of the four kinds; each block starts at its own place in it.
        std::uint32_t x = 0x6d2b79f5u;
        for (std::uint8_t& kind : s.kinds) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            kind = static_cast<std::uint8_t>(x & 3);
        }
        for (std::size_t bit = 0; bit < kBlocks; ++bit) {
            // Starts wrap at 64: bit 10 gives 70 % 64 = 6 here and 113 % 64 = 49 below.
            s.npcStart[bit] = static_cast<std::uint8_t>((bit * 7) % 64);
            s.playerStart[bit] = static_cast<std::uint8_t>((bit * 11 + 3) % 64);
        }
        return s;
    }();
    return table;
}

}  // namespace kor::game
