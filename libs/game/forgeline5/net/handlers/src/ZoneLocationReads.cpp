#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/handlers/src/ZoneReads.h"

#include <atomic>

namespace kor::net::zone {
namespace {

constexpr std::int32_t kLocationAdd = 2;
constexpr std::int32_t kLocationRemove = 3;
constexpr std::int32_t kLocationAddCustom = 4;

// Shape byte (after its transform): shape in bits 2-6, rotation in bits 0-1, a transform block
// follows when bit 7 is set.
bool SetLocationShape(LocationChangeFields& change, std::uint8_t shape)
{
    change.shape = (shape >> 2) & 31;
    change.rotation = shape & 3;
    change.layer = LocationChangeFields::LayerOf(change.shape);
    return (shape & 0x80) != 0;
}

// Shapes 2 and 8 stand with a partner on the same tile (23 a quarter turn on, 24 half a turn on);
// the partner carries the same values but no transform of its own.
void QueueLocationPair(const ZoneContext& context, const LocationChangeFields& change,
                       const std::shared_ptr<const LocationCustomData>& custom)
{
    if (change.shape != 2 && change.shape != 8)
        return;
    LocationChangeFields pair = change;
    pair.shape = change.shape == 2 ? 23 : 24;
    pair.rotation = (change.rotation + (change.shape == 2 ? 1 : 2)) & 3;
    pair.layer = LocationChangeFields::LayerOf(pair.shape);
    pair.hasTransform = false;
    context.sink->AddLocationChange(pair, custom);
}

// A count byte, then that many values of 4 or 2 bytes (big-endian).
void ReadLocationList(Buffer& b, std::vector<std::int32_t>& out, bool words)
{
    const std::uint8_t count = b.ReadUInt8();
    out.reserve(count);
    for (std::uint8_t i = 0; i < count && !b.HasFailed(); ++i)
        out.push_back(words ? b.ReadInt32() : static_cast<std::int32_t>(b.ReadUInt16()));
}

std::uint32_t NextCustomDataSerial()
{
    static std::atomic<std::uint32_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// 70: shape, position, id (q1 q0 q3 q2), transform block when the shape asks for one.
bool ReadLocationAdd(const ZoneContext& context, Buffer& b)
{
    LocationChangeFields change;
    change.kind = kLocationAdd;
    const bool transformed = SetLocationShape(change, b.ReadUInt8());
    change.tile = context.TileOf(b.ReadUInt8());
    change.locationId = static_cast<std::int32_t>(ReadOrdered(b, kOrderA));
    if (transformed)
        ReadLocationTransform(change, b);
    if (b.HasFailed())
        return false;
    context.sink->InvalidateMiniMapSquare(change);
    context.sink->AddLocationChange(change, nullptr);
    QueueLocationPair(context, change, nullptr);
    return true;
}

// 46: position, id (q2 q3 q0 q1), shape (+128), list flags (negated), transform block, then the
// lists flagged 0x02 (words), 0x04 and 0x08 (shorts) unless flag 0x01 is set.
bool ReadLocationAddCustom(const ZoneContext& context, Buffer& b)
{
    LocationChangeFields change;
    change.kind = kLocationAddCustom;
    change.tile = context.TileOf(b.ReadUInt8());
    change.locationId = static_cast<std::int32_t>(ReadOrdered(b, kOrderB));
    const bool transformed = SetLocationShape(change, ReadByteAs(b, ByteForm::Add128));
    const std::uint8_t lists = ReadByteAs(b, ByteForm::Negated);
    if (transformed)
        ReadLocationTransform(change, b);
    LocationCustomData data;
    if ((lists & 0x01) == 0) {
        if (lists & 0x02)
            ReadLocationList(b, data.values, true);
        if (lists & 0x04)
            ReadLocationList(b, data.shortsA, false);
        if (lists & 0x08)
            ReadLocationList(b, data.shortsB, false);
    }
    if (b.HasFailed())
        return false;
    std::shared_ptr<const LocationCustomData> custom;
    if (!data.values.empty() || !data.shortsA.empty() || !data.shortsB.empty()) {
        data.serial = NextCustomDataSerial();
        custom = std::make_shared<const LocationCustomData>(std::move(data));
    }
    context.sink->AddLocationChange(change, custom);
    QueueLocationPair(context, change, custom);
    return true;
}

// 48: shape (negated), position (128-), transform block. The standalone message's two bytes leave
// no room for the transform its shape may announce: it is read only when bytes remain.
bool ReadLocationRemove(const ZoneContext& context, Buffer& b)
{
    LocationChangeFields change;
    change.kind = kLocationRemove;
    const bool transformed = SetLocationShape(change, ReadByteAs(b, ByteForm::Negated));
    change.tile = context.TileOf(ReadByteAs(b, ByteForm::Sub128));
    if (transformed && b.Remaining() > 0)
        ReadLocationTransform(change, b);
    if (b.HasFailed())
        return false;
    context.sink->InvalidateMiniMapSquare(change);
    context.sink->CancelLocationSlot(change);
    context.sink->AddLocationChange(change, nullptr);
    QueueLocationPair(context, change, nullptr);
    return true;
}

// 34: animation id, position (negated), shape, parameter (negated), transform block (read only
// when bytes remain, as for 48).
bool ReadLocationAnimate(const ZoneContext& context, Buffer& b)
{
    LocationChangeFields change;
    change.animationId = b.ReadInt32();
    change.tile = context.TileOf(ReadByteAs(b, ByteForm::Negated));
    const bool transformed = SetLocationShape(change, b.ReadUInt8());
    change.animationParameter = ReadByteAs(b, ByteForm::Negated);
    if (transformed && b.Remaining() > 0)
        ReadLocationTransform(change, b);
    if (b.HasFailed())
        return false;
    context.sink->AddLocationChange(change, nullptr);
    return true;
}

// 180: location id, shape (23 loads as 2, 24 as 8).
bool ReadLocationPreload(const ZoneContext& context, Buffer& b)
{
    const std::int32_t id = b.ReadInt32();
    std::int32_t shape = b.ReadUInt8();
    if (b.HasFailed())
        return false;
    if (shape == 23)
        shape = 2;
    else if (shape == 24)
        shape = 8;
    context.sink->PreloadLocation(id, shape);
    return true;
}

namespace {

// Inside the region's bounds, or anywhere for region kinds 6 and 7.
bool AcceptsGroundItem(const ZoneContext& context, const game::TilePosition& tile)
{
    if (context.sink->IsInsideRegionBounds(tile))
        return true;
    const std::int32_t kind = context.sink->GetRegionKind();
    return kind == 6 || kind == 7;
}

}  // namespace

// 117: position (128-), amount, item.
bool ReadGroundItemAdd(const ZoneContext& context, Buffer& b)
{
    const game::TilePosition tile = context.TileOf(static_cast<std::uint8_t>(128 - b.ReadUInt8()));
    // Amount and item in one read: the most frequent entry of a zone update.
    const std::uint32_t amountAndItem = b.ReadUInt32();
    if (b.HasFailed())
        return false;
    const auto amount = static_cast<std::int32_t>(amountAndItem >> 16);
    const auto item = static_cast<std::int32_t>(amountAndItem & 0xFFFF);
    if (AcceptsGroundItem(context, tile))
        context.sink->AddGroundItem(tile, item, amount);
    return true;
}

// 102: the player who must not see it (q1 q0+), position, amount (q1 q0+), item.
bool ReadGroundItemAddForOthers(const ZoneContext& context, Buffer& b)
{
    const auto player = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
    const game::TilePosition tile = context.TileOf(b.ReadUInt8());
    const auto amount = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
    const auto item = static_cast<std::int32_t>(b.ReadUInt16());
    if (b.HasFailed())
        return false;
    if (player != context.sink->GetLocalPlayerIndex() && AcceptsGroundItem(context, tile))
        context.sink->AddGroundItem(tile, item, amount);
    return true;
}

// 81: item (q1 q0+), position (negated); no bounds test.
bool ReadGroundItemRemove(const ZoneContext& context, Buffer& b)
{
    const auto item = static_cast<std::int32_t>(ReadOrdered(b, kLittleEndian16Add));
    const game::TilePosition tile = context.TileOf(ReadByteAs(b, ByteForm::Negated));
    if (b.HasFailed())
        return false;
    context.sink->RemoveGroundItem(tile, item);
    return true;
}

// 126: position, item, old amount, new amount; no bounds test.
bool ReadGroundItemAmount(const ZoneContext& context, Buffer& b)
{
    const game::TilePosition tile = context.TileOf(b.ReadUInt8());
    const auto item = static_cast<std::int32_t>(b.ReadUInt16());
    const auto oldAmount = static_cast<std::int32_t>(b.ReadUInt16());
    const auto newAmount = static_cast<std::int32_t>(b.ReadUInt16());
    if (b.HasFailed())
        return false;
    context.sink->ChangeGroundItemAmount(tile, item, oldAmount, newAmount);
    return true;
}

template MessageHandler MakeZoneHandler<ReadLocationAdd>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadLocationAddCustom>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadLocationRemove>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadLocationAnimate>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadLocationPreload>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadGroundItemAdd>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadGroundItemAddForOthers>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadGroundItemRemove>(const ZoneContext&, std::int32_t, std::int32_t);
template MessageHandler MakeZoneHandler<ReadGroundItemAmount>(const ZoneContext&, std::int32_t, std::int32_t);

}  // namespace kor::net::zone
