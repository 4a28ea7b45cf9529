#include "ui/components/HookProperties.h"

#include "core/io/ByteReader.h"

#include <algorithm>
#include <array>

namespace kor::game {
namespace {

// Hooks of a definition record in stream order, with the version from which each is present
// (-1: every version).
struct RecordEvent {
    std::uint8_t event;
    std::int8_t fromVersion;
};

constexpr std::array<RecordEvent, 24> kRecordEvents = {{
    {36, -1}, {4, -1}, {6, -1}, {16, -1}, {15, -1}, {18, -1}, {19, -1}, {20, -1}, {37, -1}, {38, -1},
    {39, 0},  {5, -1}, {0, -1}, {1, -1},  {2, -1},  {3, -1},  {7, -1},  {8, -1},  {9, -1},  {21, -1},
    {22, -1}, {50, 6}, {51, 6}, {52, 6},
}};
constexpr RecordEvent kLastRecordEvent = {53, 8};

// Events whose watched-id lists a record carries (the list of event 23 is set by scripts only).
constexpr std::size_t kRecordWatchedLists = 5;

// Reads one hook; false when its element count is 0.
bool ReadHook(io::ByteReader& reader, ui::ScriptHook& hook)
{
    const std::uint8_t count = reader.ReadUInt8();
    if (count == 0)
        return false;
    reader.ReadUInt8();  // type of element 0
    hook.scriptId = reader.ReadInt32();
    hook.arguments.clear();
    for (std::uint8_t i = 1; i < count; ++i) {
        kor::Variant& argument = hook.arguments.emplace_back();
        switch (reader.ReadUInt8()) {
        case 0:
            argument.SetInt32(reader.ReadInt32());
            break;
        case 1: {
            std::string text;
            reader.ReadString(text);
            argument.SetString(text);
            break;
        }
        default:
            break;  // no payload: the argument stays empty
        }
    }
    return true;
}

void ReadWatched(io::ByteReader& reader, std::vector<std::int32_t>& list)
{
    const std::uint8_t count = reader.ReadUInt8();
    if (count == 0)
        return;
    list.clear();
    for (std::uint8_t i = 0; i < count && !reader.HasFailed(); ++i)
        list.push_back(reader.ReadInt32());
}

// The bytes of a block whose hooks and watched lists are all empty: one zero count each.
constexpr std::size_t CountEmptyBlock(int version)
{
    std::size_t size = kRecordWatchedLists;
    for (const RecordEvent& entry : kRecordEvents)
        size += version >= entry.fromVersion ? 1 : 0;
    return size + (version >= kLastRecordEvent.fromVersion ? 1 : 0);
}

// The empty block's size for versions -1 to 8; later versions have what 8 has.
constexpr int kLastBlockChange = 8;
constexpr auto kEmptyBlockSizes = [] {
    std::array<std::uint8_t, kLastBlockChange + 2> sizes{};
    for (int version = -1; version <= kLastBlockChange; ++version)
        sizes[static_cast<std::size_t>(version + 1)] = static_cast<std::uint8_t>(CountEmptyBlock(version));
    return sizes;
}();

// Every empty block is 25 to 30 bytes long, within the 24 to 32 that IsZeroBlock's four 8-byte
// words cover.
static_assert(std::ranges::min(kEmptyBlockSizes) >= 24 && std::ranges::max(kEmptyBlockSizes) <= 32);

}  // namespace

bool HookProperties::SkipOlderEmptyBlock(io::ByteReader& reader, int version)
{
    // The header's inline form holds the current block's version and length.
    static_assert(kCurrentBlockVersion == kLastBlockChange);
    static_assert(kCurrentEmptyBlockSize == kEmptyBlockSizes.back());
    const int clamped = version < -1 ? -1 : version > kLastBlockChange ? kLastBlockChange : version;
    const std::size_t emptySize = kEmptyBlockSizes[static_cast<std::size_t>(clamped + 1)];
    if (reader.Remaining() < emptySize || !IsZeroBlock(reader.Data() + reader.Position(), emptySize))
        return false;
    reader.Skip(emptySize);
    return true;
}

bool HookProperties::Decode(io::ByteReader& reader, int version)
{
    // Most records carry no hook at all: a run of zero counts, passed over in one step (reading
    // them one by one would leave the same state).
    if (SkipEmptyBlock(reader, version))
        return false;
    bool any = false;
    ui::ScriptHook hook;
    const auto readOne = [&](const RecordEvent& entry) {
        if (version < entry.fromVersion)
            return;
        if (ReadHook(reader, hook)) {
            m_table.Set(entry.event, hook);
            any = true;
        }
    };
    for (const RecordEvent& entry : kRecordEvents)
        readOne(entry);
    readOne(kLastRecordEvent);
    for (std::size_t i = 0; i < kRecordWatchedLists; ++i)
        ReadWatched(reader, m_watched[i]);
    return any;
}

bool HookProperties::HasHookByIndex(std::size_t index) const
{
    return index < kGroupEvents.size() && m_table.HasBit(kGroupEvents[index]);
}

}  // namespace kor::game
