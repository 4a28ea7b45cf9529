#include "sk2client/commands/opcodes/WorldOrder.h"

#include <algorithm>
#include <string_view>

namespace kor::opcode {
namespace {

constexpr std::int32_t kNoPlayersRank = 2001;
constexpr std::int32_t kPingCeiling = 1000;

std::int32_t Sign(std::int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

unsigned char FoldAscii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

std::int32_t CompareFolded(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (const unsigned char x = FoldAscii(a[i]), y = FoldAscii(b[i]); x != y)
            return x < y ? -1 : 1;
    return Sign(static_cast<std::int64_t>(a.size()) - static_cast<std::int64_t>(b.size()));
}

std::int32_t Bit(const WorldRecord& world, int bit) { return (world.flags >> bit) & 1; }

}  // namespace

std::int32_t CompareWorldsBy(const WorldRecord& a, const WorldRecord& b, std::int32_t key, bool desc)
{
    const std::int32_t direction = desc ? -1 : 1;
    switch (key) {
    case 1: {
        const auto rank = [desc](std::int32_t players) { return !desc && players == -1 ? kNoPlayersRank : players; };
        return direction * Sign(static_cast<std::int64_t>(rank(a.players)) - rank(b.players));
    }
    case 2: return direction * CompareFolded(a.locationName, b.locationName);
    case 3: {
        const bool dashA = a.activity == "-";
        const bool dashB = b.activity == "-";
        if (dashA || dashB)
            return static_cast<std::int32_t>(dashA) - static_cast<std::int32_t>(dashB);
        return direction * CompareFolded(a.activity, b.activity);
    }
    case 4: return direction * (Bit(a, 3) - Bit(b, 3));
    case 5: return direction * (Bit(a, 1) - Bit(b, 1));
    case 6: return direction * (Bit(a, 2) - Bit(b, 2));
    case 7: return direction * (Bit(a, 0) - Bit(b, 0));
    case 8: {
        const auto rank = [desc](std::int32_t ping) {
            if (!desc)
                return ping == -1 ? kPingCeiling : ping;
            return ping == kPingCeiling ? -1 : ping;
        };
        return direction * Sign(static_cast<std::int64_t>(rank(a.ping)) - rank(b.ping));
    }
    default: return direction * Sign(static_cast<std::int64_t>(a.id) - b.id);
    }
}

std::vector<std::int32_t> SortWorlds(std::vector<WorldRecord> worlds, const WorldSortKeys& keys)
{
    std::vector<const WorldRecord*> order;
    order.reserve(worlds.size());
    for (const WorldRecord& world : worlds)
        order.push_back(&world);
    std::sort(order.begin(), order.end(), [&keys](const WorldRecord* a, const WorldRecord* b) {
        std::int32_t c = CompareWorldsBy(*a, *b, keys.key1, keys.desc1);
        if (c == 0 && keys.key2 != -1)
            c = CompareWorldsBy(*a, *b, keys.key2, keys.desc2);
        return c < 0;
    });
    std::vector<std::int32_t> ids;
    ids.reserve(order.size());
    for (const WorldRecord* world : order)
        ids.push_back(world->id);
    return ids;
}

}  // namespace kor::opcode
