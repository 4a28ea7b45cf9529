/*
 * Turns typed values into readable text, and writes or reads the number that says which kind of
 * value follows in a stream. A kind that is read resolves to its handler, so the handlers must
 * have been made first.
 */
#include "game/forgeline5/config/TypedValue.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <cmath>
#include <cstdio>

namespace kor::config {

namespace {

std::int32_t TruncateToInt(float value)
{
    // Casting NaN or an out-of-range float to an integer is undefined, so those cases are settled
    // before the cast.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::string FormatTypedValue(const Variant& value)
{
    switch (value.GetType()) {
    case Variant::Type::Int32:
        return std::to_string(value.GetInt32());
    case Variant::Type::Int64:
        return std::to_string(value.GetInt64());
    case Variant::Type::String:
        return "\"" + value.GetString() + "\"";
    case Variant::Type::Coordinate: {
        const Variant::Coordinate& c = value.GetCoordinate();
        const std::int32_t x = TruncateToInt(c.x);
        const std::int32_t z = TruncateToInt(c.z);
        char text[128];
        // A tile is 512 units and a square 64 tiles, or 32768 units: x 1649764 prints as square
        // 50, tile 22, offset +100.
        std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d (+%d,+%d,Y=%d)", c.level, x >> 15, z >> 15, (x >> 9) & 63,
                      (z >> 9) & 63, x % 512, z % 512, TruncateToInt(c.y));
        return text;
    }
    default:
        return "Undefined";
    }
}

void WriteValueKind(io::ByteWriter& writer, std::uint32_t id)
{
    writer.WriteSmartCount(static_cast<std::int32_t>(id));
}

const ValueTypeHandler* ReadValueKind(io::ByteReader& reader)
{
    const std::int32_t id = reader.ReadSmart();
    // Null covers a failed read, a negative id and an id without a handler.
    return reader.HasFailed() || id < 0 ? nullptr : GetValueTypeHandler(static_cast<std::uint32_t>(id));
}

}  // namespace kor::config
