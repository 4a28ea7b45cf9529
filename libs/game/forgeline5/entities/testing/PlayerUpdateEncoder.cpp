// The player form of the update encoder.
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"

namespace kor::game::testing {

void UpdateEncoder::BeginPlayer(std::uint32_t mask)
{
    U16(0);
    U8(mask);
    // The bits that announce a further byte differ from the NPC mask's. The caller sets them:
    // 0x140 gives 40 01.
    constexpr std::uint32_t kContinuations[3] = {6, 14, 23};
    for (std::uint32_t k = 0; k < 3 && (mask >> kContinuations[k] & 1); ++k)
        U8(mask >> (8 * (k + 1)));
}

void UpdateEncoder::Bytes(const std::vector<std::uint8_t>& bytes)
{
    const std::uint8_t kind = Kind();
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Kinds 1 and 3 reverse the bytes, and kinds 2 and 3 add 128 to each: {1, 2} with kind 3
        // becomes 130, 129. An empty list still uses up its kind.
        const std::uint8_t b = kind == 1 || kind == 3 ? bytes[n - 1 - i] : bytes[i];
        U8(kind >= 2 ? b + 128u : b);
    }
}

void UpdateEncoder::SkipRun(std::uint32_t code, std::uint32_t count)
{
    constexpr std::uint32_t kWidths[4] = {0, 5, 8, 11};
    Bits(1, 0), Bits(2, code);
    // Code 0 has no count field. Writing one of width 0 would also put a 0 in the recorded widths,
    // where it marks the end of a bit part.
    if (code != 0)
        Bits(kWidths[code], count);
}

void UpdateEncoder::LocalStep(bool blocks, std::uint32_t direction, bool run, std::uint32_t firstStep)
{
    Bits(1, blocks), Bits(2, 1), Bits(3, direction), Bits(1, run);
    if (run)
        Bits(2, firstStep);
}

void UpdateEncoder::LocalLongNear(bool blocks, std::uint32_t speed, std::uint32_t levelChange, std::int32_t dx,
                                  std::int32_t dz)
{
    // Only dx and dz are masked, so levelChange must fit 2 bits or it spills into speed. Speed 1,
    // no level change, dx -1 and dz 2 give 4096 + 31 * 32 + 2 = 5090.
    const std::uint32_t v = speed << 12 | levelChange << 10 | (static_cast<std::uint32_t>(dx) & 0x1f) << 5 |
                            (static_cast<std::uint32_t>(dz) & 0x1f);
    Bits(1, blocks), Bits(2, 3), Bits(1, 0), Bits(15, v);
}

void UpdateEncoder::LocalLongFar(bool blocks, std::uint32_t speed, std::uint32_t levelChange, std::uint32_t dx,
                                 std::uint32_t dz)
{
    // Nothing is masked here: the caller passes -1 as 16383, since higher bits would overwrite the
    // neighbouring field.
    Bits(1, blocks), Bits(2, 3), Bits(1, 1), Bits(3, speed), Bits(30, levelChange << 28 | dx << 14 | dz);
}

void UpdateEncoder::SquareJump(std::uint32_t speed, std::uint32_t levelChange, std::uint32_t dx, std::uint32_t dz)
{
    Bits(2, 3), Bits(20, speed << 18 | levelChange << 16 | dx << 8 | dz);
}

void UpdateEncoder::LocalStart(std::uint32_t level, std::uint32_t tileX, std::uint32_t tileZ, std::int32_t localIndex,
                               const std::vector<Square>& others)
{
    Bits(30, level << 28 | tileX << 14 | tileZ);
    for (std::int32_t index = 1; index < 2048; ++index) {
        if (index == localIndex)
            continue;
        // others is indexed by player index, so entry 0 is unused, and indexes past its end get
        // the default square with speed 1.
        const Square square = static_cast<std::size_t>(index) < others.size() ? others[static_cast<std::size_t>(index)]
                                                                               : Square{};
        Bits(20, square.speed << 18 | square.level << 16 | square.x << 8 | square.z);
    }
    EndBits();
}

std::vector<std::uint8_t> EncodePlayerUpdate(const PlayerList& list, const PlayerRecords& records,
                                             std::vector<std::uint8_t>* widths)
{
    UpdateEncoder encoder;
    encoder.RecordWidths(widths);
    const std::span<const std::int32_t> lists[2] = {list.GetActive(), list.GetInactive()};
    struct Pass {
        std::size_t list;
        bool skippedLast;
    };
    // The order of the passes is part of the format: active players come first, and the
    // skipped-last group is second among them but first among the inactive.
    for (const Pass pass : {Pass{0, false}, Pass{0, true}, Pass{1, true}, Pass{1, false}}) {
        std::vector<std::int32_t> players;
        for (const std::int32_t index : lists[pass.list]) {
            if (list.SkippedLastMessage(index) == pass.skippedLast)
                players.push_back(index);
        }
        for (std::size_t i = 0; i < players.size();) {
            if (const auto found = records.find(players[i]); found != records.end()) {
                encoder.Updated();
                // The record must write the form its pass expects, local for active players and
                // external for inactive ones.
                found->second(encoder);
                ++i;
                continue;
            }
            std::size_t run = 1;
            // The cap keeps run - 1 at 2047 or less, the most that 11 bits hold.
            while (i + run < players.size() && !records.contains(players[i + run]) && run < 2048)
                ++run;
            const auto more = static_cast<std::uint32_t>(run - 1);
            // The count excludes the first skipped player, and the narrowest fitting field is
            // used: 40 players give 39, which needs code 2 with 8 bits.
            encoder.SkipRun(more == 0 ? 0 : more < 32 ? 1 : more < 256 ? 2 : 3, more);
            i += run;
        }
        // Each pass ends on a byte boundary, even one without players.
        encoder.EndBits();
    }
    return encoder.Take();
}

}  // namespace kor::game::testing
