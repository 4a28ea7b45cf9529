/*
 * Converts script values to and from their binary form, with one stateless handler per base type.
 * The handlers sit in a table indexed by the same number that the variant type has, so a value's
 * type leads straight to its handler. MakeValueTypeHandlers fills the table and has to run before
 * any lookup; FreeValueTypeHandlers empties it. A handler given a value of another type writes a
 * zero or empty value, so the stream keeps its layout.
 */
#include "game/forgeline5/config/ValueTypeHandler.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/text/Cp1252.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace kor::config {

namespace {

class IntValueHandler final : public ValueTypeHandler {
public:
    IntValueHandler() : ValueTypeHandler(0) {}
    // The size holds for a value of another type too, because Write then puts out a 4-byte zero.
    std::size_t EncodedSize(const game::ScriptValue&) const override { return 4; }
    void Write(io::ByteWriter& writer, const game::ScriptValue& value) const override
    {
        writer.WriteInt32(value.GetType() == Variant::Type::Int32 ? value.GetInt32() : 0);
    }
    game::ScriptValue Read(io::ByteReader& reader) const override { return game::ScriptValue(reader.ReadInt32()); }
};

class LongValueHandler final : public ValueTypeHandler {
public:
    LongValueHandler() : ValueTypeHandler(1) {}
    std::size_t EncodedSize(const game::ScriptValue&) const override { return 8; }
    void Write(io::ByteWriter& writer, const game::ScriptValue& value) const override
    {
        writer.WriteInt64(value.GetType() == Variant::Type::Int64 ? value.GetInt64() : 0);
    }
    game::ScriptValue Read(io::ByteReader& reader) const override { return game::ScriptValue(reader.ReadInt64()); }
};

class StringValueHandler final : public ValueTypeHandler {
public:
    StringValueHandler() : ValueTypeHandler(2) {}
    std::size_t EncodedSize(const game::ScriptValue& value) const override
    {
        // A value that is not a string is written as an empty one, which still takes the two bytes
        // around the text.
        if (value.GetType() != Variant::Type::String)
            return 2;
        return text::Utf8Length(value.GetString()) + 2;
    }
    void Write(io::ByteWriter& writer, const game::ScriptValue& value) const override
    {
        writer.WriteStringCp1252(value.GetType() == Variant::Type::String ? std::string_view(value.GetString())
                                                                          : std::string_view(),
                                 true);
    }
    game::ScriptValue Read(io::ByteReader& reader) const override
    {
        // Read without a leading byte: the written form's leading 0 is not part of what is read.
        std::string text;
        reader.ReadString(text);
        return game::ScriptValue(std::string_view(text));
    }
};

// Components travel as truncated integers; a value outside the 32-bit range saturates.
std::int32_t ToWireComponent(float value)
{
    // NaN fails both comparisons below and would reach the cast, where the result is undefined.
    if (std::isnan(value))
        return 0;
    // As a float this limit rounds up to 2147483648, the first value that no longer fits, so the
    // test must include equality.
    if (value >= 2147483647.0f)
        return 2147483647;
    // Spelled as a subtraction because 2147483648 alone does not fit an int.
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(value);
}

class CoordinateValueHandler final : public ValueTypeHandler {
public:
    CoordinateValueHandler() : ValueTypeHandler(3) {}
    // One byte of level and three 4-byte components.
    std::size_t EncodedSize(const game::ScriptValue&) const override { return 13; }
    void Write(io::ByteWriter& writer, const game::ScriptValue& value) const override
    {
        Variant::Coordinate c{0, 0.0f, 0.0f, 0.0f};
        if (value.GetType() == Variant::Type::Coordinate)
            c = value.GetCoordinate();
        // Read takes the fields back in this same order: level, x, y, z. Only the low byte of the
        // level is kept, and fractions are lost, so 10.75 comes back as 10.
        writer.WriteUInt8(static_cast<std::uint8_t>(c.level));
        writer.WriteInt32(ToWireComponent(c.x));
        writer.WriteInt32(ToWireComponent(c.y));
        writer.WriteInt32(ToWireComponent(c.z));
    }
    game::ScriptValue Read(io::ByteReader& reader) const override
    {
        Variant::Coordinate c{};
        c.level = reader.ReadUInt8();
        c.x = static_cast<float>(reader.ReadInt32());
        c.y = static_cast<float>(reader.ReadInt32());
        c.z = static_cast<float>(reader.ReadInt32());
        return game::ScriptValue(c);
    }
};

// Owns the handlers; lookups hand out plain pointers, which must not be used after
// FreeValueTypeHandlers.
std::array<std::unique_ptr<ValueTypeHandler>, 4> g_valueTypeHandlers;

}  // namespace

void MakeValueTypeHandlers()
{
    // The first slot stands for the whole table, so a repeated call keeps the handlers and the
    // pointers already given out.
    if (g_valueTypeHandlers[0])
        return;
    g_valueTypeHandlers[0] = std::make_unique<IntValueHandler>();
    g_valueTypeHandlers[1] = std::make_unique<LongValueHandler>();
    g_valueTypeHandlers[2] = std::make_unique<StringValueHandler>();
    g_valueTypeHandlers[3] = std::make_unique<CoordinateValueHandler>();
}

void FreeValueTypeHandlers()
{
    for (auto& handler : g_valueTypeHandlers)
        handler.reset();
}

const ValueTypeHandler* GetValueTypeHandler(std::uint32_t id)
{
    // An id past the table gives null, and so does a valid id while the table is empty.
    return id < g_valueTypeHandlers.size() ? g_valueTypeHandlers[id].get() : nullptr;
}

}  // namespace kor::config

namespace kor::game {

const config::ValueTypeHandler* GetBaseVarType(const ScriptValue& value)
{
    const auto type = value.GetType();
    // These two types carry no value to encode and have no handler.
    if (type == Variant::Type::Empty || type == Variant::Type::NoValue)
        return nullptr;
    return config::GetValueTypeHandler(static_cast<std::uint32_t>(type));
}

}  // namespace kor::game
