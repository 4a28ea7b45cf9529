/*
 * Sorts world records by one or two keys and returns their ids. Each record is first reduced to
 * one KeyValue per key in use, and the sort compares those, so texts are folded once per world and
 * not at each comparison. The direction matters twice: when a value is built, because a missing
 * count or ping takes a different number, and when two values are compared. Both steps must
 * therefore get the same flag.
 */
#include "sk2client/commands/opcodes/WorldOrder.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace kor::opcode {
namespace {

constexpr std::int32_t kNoPlayersRank = 2001;
constexpr std::int32_t kPingCeiling = 1000;

// A world's value under one key and direction, computed once per sort: a group that always sorts
// ascending ("-" activity after the rest), then a number and a text that the direction orders.
// Texts are ASCII-folded, so that comparing their bytes unsigned ignores letter case.
struct KeyValue {
    std::int32_t group = 0;
    std::int64_t number = 0;
    std::string text;
};

std::string Fold(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::int32_t Bit(const WorldRecord& world, int bit) { return (world.flags >> bit) & 1; }

KeyValue ValueOf(const WorldRecord& world, std::int32_t key, bool desc)
{
    KeyValue value;
    switch (key) {
    // A count of -1 becomes 2001 when ascending, which puts it after a world with 2000 players;
    // descending it stays -1, which the reversed order already places last.
    case 1: value.number = !desc && world.players == -1 ? kNoPlayersRank : world.players; break;
    case 2: value.text = Fold(world.locationName); break;
    case 3:
        // The group is compared before the direction applies, so "-" stays last in a descending
        // sort too. Its text stays empty, so all such worlds tie.
        value.group = world.activity == "-" ? 1 : 0;
        if (value.group == 0)
            value.text = Fold(world.activity);
        break;
    case 4: value.number = Bit(world, 3); break;
    case 5: value.number = Bit(world, 1); break;
    case 6: value.number = Bit(world, 2); break;
    case 7: value.number = Bit(world, 0); break;
    case 8:
        if (!desc)
            value.number = world.ping == -1 ? kPingCeiling : world.ping;
        else
            value.number = world.ping == kPingCeiling ? -1 : world.ping;
        break;
    default: value.number = world.id; break;
    }
    return value;
}

std::int32_t CompareValues(const KeyValue& a, const KeyValue& b, bool desc)
{
    if (a.group != b.group)
        return a.group < b.group ? -1 : 1;
    // A key fills either the number or the text, so the unused part ties and leaves the decision
    // to the other.
    std::int32_t order = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    if (order == 0) {
        const int texts = a.text.compare(b.text);
        order = texts < 0 ? -1 : texts > 0 ? 1 : 0;
    }
    return desc ? -order : order;
}

}  // namespace

std::int32_t CompareWorldsBy(const WorldRecord& a, const WorldRecord& b, std::int32_t key, bool desc)
{
    return CompareValues(ValueOf(a, key, desc), ValueOf(b, key, desc), desc);
}

std::vector<std::int32_t> SortWorlds(std::vector<WorldRecord> worlds, const WorldSortKeys& keys)
{
    struct Entry {
        std::int32_t id;
        KeyValue first;
        KeyValue second;
    };
    const bool twoKeys = keys.key2 != -1;
    std::vector<Entry> entries;
    entries.reserve(worlds.size());
    for (const WorldRecord& world : worlds)
        entries.push_back({world.id, ValueOf(world, keys.key1, keys.desc1),
                           twoKeys ? ValueOf(world, keys.key2, keys.desc2) : KeyValue{}});
    // Sorting pointers spares moving the strings; they stay valid because entries no longer grows.
    std::vector<const Entry*> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(), [&keys, twoKeys](const Entry* a, const Entry* b) {
        const std::int32_t c = CompareValues(a->first, b->first, keys.desc1);
        // std::sort needs a strict less-than, so a full tie must answer false for both argument
        // orders.
        if (c != 0 || !twoKeys)
            return c < 0;
        return CompareValues(a->second, b->second, keys.desc2) < 0;
    });
    std::vector<std::int32_t> ids;
    ids.reserve(order.size());
    for (const Entry* entry : order)
        ids.push_back(entry->id);
    return ids;
}

}  // namespace kor::opcode
