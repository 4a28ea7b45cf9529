#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kor {

// The tagged value scripts, definitions, settings and message handlers exchange: a 32-bit or 64-bit
// integer, a UTF-8 string, a coordinate or nothing. Copied and moved by value; only the string owns
// storage. Values are created empty. One thread at a time.
class Variant {
public:
    // The tag values are part of stored and exchanged forms.
    enum class Type : std::uint8_t { Int32 = 0, Int64 = 1, String = 2, Coordinate = 3, Empty = 4, NoValue = 255 };

    struct Coordinate {
        std::int32_t level;
        float x;
        float y;
        float z;
    };

    Variant() noexcept : m_type(Type::Empty) {}
    explicit Variant(std::int32_t v) noexcept : m_int32(v), m_type(Type::Int32) {}
    explicit Variant(std::int64_t v) noexcept : m_int64(v), m_type(Type::Int64) {}
    explicit Variant(std::string_view text) : m_string(text), m_type(Type::String) {}
    explicit Variant(const Coordinate& c) noexcept : m_coordinate(c), m_type(Type::Coordinate) {}

    Variant(const Variant& other) : m_type(Type::Empty) { CopyAssign(other); }
    Variant(Variant&& other) noexcept : m_type(Type::Empty) { MoveAssign(other); }
    Variant& operator=(const Variant& other)
    {
        CopyAssign(other);
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept
    {
        MoveAssign(other);
        return *this;
    }
    // Inline: only a string has anything to release, and values are made and dropped in hot loops.
    ~Variant()
    {
        if (m_type == Type::String)
            ReleaseString();
    }

    Type GetType() const { return m_type; }
    // The tag plus one (1 to 5); 0 for no value.
    int TypeIndex() const { return m_type == Type::NoValue ? 0 : static_cast<int>(m_type) + 1; }
    bool IsEmpty() const { return m_type == Type::Empty; }

    // Reading an alternative the value does not hold is a programmer error (fatal): test GetType first.
    // Inline: variable and varbit reads take it on every lookup.
    std::int32_t GetInt32() const
    {
        if (m_type != Type::Int32) [[unlikely]]
            FailRead(Type::Int32);
        return m_int32;
    }
    std::int64_t GetInt64() const;
    const std::string& GetString() const;
    const Coordinate& GetCoordinate() const;

    void SetInt32(std::int32_t v);
    void SetInt64(std::int64_t v);
    void SetCoordinate(const Coordinate& c);
    // Stores a copy of the text (assigned into the string the value already holds, if any).
    void SetString(std::string_view text);
    // The string the value holds, to be written in place; a value of another type becomes an empty
    // string first. A reader fills it without an intermediate copy.
    std::string& StringForWrite();

    // Releases a string and leaves no value (tag 255).
    void Destroy() noexcept;
    // Leaves the value empty (tag 4).
    void Reset() noexcept;

    // Takes source's alternative. Strings are exchanged when this value already holds one (source
    // ends with this value's old text); otherwise source keeps an empty string.
    void MoveAssign(Variant& source) noexcept;
    // Copies source's alternative.
    void CopyAssign(const Variant& source);

    // Same tag and same contents. Two empty values are never equal; two values without a value are;
    // coordinates compare their floats as floats (a NaN never equals, +0 equals -0).
    bool Equals(const Variant& other) const;
    bool operator==(const Variant& other) const { return Equals(other); }

    // The hash of maps keyed by values, a function of the value alone: an int sign-extended, a long
    // itself, a string's 32-bit FNV-1 up to its first zero byte, a coordinate's three truncated
    // single-precision products mixed with the level's low two bits; 0 for an empty value or none.
    // Allocates nothing.
    std::uint64_t HashValue() const noexcept;
    struct Hash {
        std::size_t operator()(const Variant& value) const noexcept { return value.HashValue(); }
    };

private:
    void ReleaseString() noexcept;
    // The fatal error of reading an alternative the value does not hold.
    [[noreturn]] void FailRead(Type wanted) const;

    union {
        std::int32_t m_int32;
        std::int64_t m_int64;
        std::string m_string;
        Coordinate m_coordinate;
    };
    Type m_type;
};

}  // namespace kor
