/*
 * Holds one value of several possible types, with m_type telling which member may be read. The
 * string member is built and destroyed by hand, so it must exist exactly while m_type is String;
 * every change of type goes through that rule. Both assignments work mostly through the setters,
 * and the getters assert the exact type. Values that Equals finds equal also hash equal.
 */
#include "core/Variant.h"

#include "core/hash/Fnv.h"
#include "heap/Assert.h"

#include <cmath>
#include <new>
#include <utility>

namespace kor {

namespace {

const char* TypeName(Variant::Type type)
{
    switch (type) {
    case Variant::Type::Int32: return "int32";
    case Variant::Type::Int64: return "int64";
    case Variant::Type::String: return "string";
    case Variant::Type::Coordinate: return "coordinate";
    case Variant::Type::Empty: return "empty";
    case Variant::Type::NoValue: return "no value";
    }
    // Reached when the type matches no case, so a failure message can still be printed.
    return "unknown";
}

}  // namespace

#define KOR_VARIANT_EXPECT(want)                                                                        \
    KOR_ASSERT(m_type == (want), "value holds %s, read as %s", TypeName(m_type), TypeName(want))

// Makes no test itself: the caller must already have found the mismatch.
void Variant::FailRead(Type wanted) const
{
    ::kor::core::FatalError("m_type == (wanted)", __FILE__, __LINE__, "value holds %s, read as %s", TypeName(m_type),
                            TypeName(wanted));
}

// Nothing is converted: an Int32 value read here fails the assertion instead of being widened.
std::int64_t Variant::GetInt64() const
{
    KOR_VARIANT_EXPECT(Type::Int64);
    return m_int64;
}

const std::string& Variant::GetString() const
{
    KOR_VARIANT_EXPECT(Type::String);
    return m_string;
}

const Variant::Coordinate& Variant::GetCoordinate() const
{
    KOR_VARIANT_EXPECT(Type::Coordinate);
    return m_coordinate;
}

#undef KOR_VARIANT_EXPECT

// Leaves m_type unchanged, so the caller must set a new type at once, or the string would be
// destroyed a second time.
void Variant::ReleaseString() noexcept
{
    if (m_type == Type::String)
        m_string.~basic_string();
}

void Variant::Destroy() noexcept
{
    ReleaseString();
    m_type = Type::NoValue;
}

void Variant::Reset() noexcept
{
    if (m_type == Type::Empty)
        return;
    Destroy();
    m_type = Type::Empty;
}

void Variant::SetInt32(std::int32_t v)
{
    ReleaseString();
    m_int32 = v;
    m_type = Type::Int32;
}

void Variant::SetInt64(std::int64_t v)
{
    ReleaseString();
    m_int64 = v;
    m_type = Type::Int64;
}

void Variant::SetCoordinate(const Coordinate& c)
{
    ReleaseString();
    m_coordinate = c;
    m_type = Type::Coordinate;
}

void Variant::SetString(std::string_view text)
{
    if (m_type == Type::String) {
        // Assigning the value's own whole text changes nothing and is skipped.
        if (text.data() != m_string.data() || text.size() != m_string.size())
            m_string.assign(text);
        return;
    }
    // Build the copy before touching this value: text may point into it.
    std::string copy(text);
    // If making the copy throws, the old value is still whole, because it is released only here.
    Destroy();
    new (&m_string) std::string(std::move(copy));
    m_type = Type::String;
}

// A held string keeps its text for editing; any other value is dropped for an empty string. The
// reference is valid only until the value changes type.
std::string& Variant::StringForWrite()
{
    if (m_type != Type::String) {
        Destroy();
        new (&m_string) std::string();
        m_type = Type::String;
    }
    return m_string;
}

// The source keeps its type. Numbers and coordinates are simply copied.
void Variant::MoveAssign(Variant& source) noexcept
{
    if (this == &source)
        return;
    switch (source.m_type) {
    case Type::Int32: SetInt32(source.m_int32); break;
    case Type::Int64: SetInt64(source.m_int64); break;
    case Type::Coordinate: SetCoordinate(source.m_coordinate); break;
    case Type::String:
        if (m_type == Type::String) {
            // The source is left with this value's old text: moving "b" over "a" leaves "a" in the
            // source.
            m_string.swap(source.m_string);
        } else {
            Destroy();
            new (&m_string) std::string(std::move(source.m_string));
            // A moved-from string has unspecified contents, so it is cleared to leave the source a
            // definite empty string.
            source.m_string.clear();
            m_type = Type::String;
        }
        break;
    case Type::Empty:
        ReleaseString();
        m_type = Type::Empty;
        break;
    case Type::NoValue: Destroy(); break;
    }
}

void Variant::CopyAssign(const Variant& source)
{
    if (this == &source)
        return;
    switch (source.m_type) {
    case Type::Int32: SetInt32(source.m_int32); break;
    case Type::Int64: SetInt64(source.m_int64); break;
    case Type::Coordinate: SetCoordinate(source.m_coordinate); break;
    case Type::String: SetString(source.m_string); break;
    case Type::Empty:
        ReleaseString();
        m_type = Type::Empty;
        break;
    case Type::NoValue: Destroy(); break;
    }
}

bool Variant::Equals(const Variant& other) const
{
    // Types are compared first, so Int32 5 and Int64 5 differ although their hashes match.
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case Type::Int32: return m_int32 == other.m_int32;
    case Type::Int64: return m_int64 == other.m_int64;
    case Type::String: return m_string == other.m_string;
    case Type::Coordinate:
        return m_coordinate.level == other.m_coordinate.level && m_coordinate.x == other.m_coordinate.x &&
               m_coordinate.y == other.m_coordinate.y && m_coordinate.z == other.m_coordinate.z;
    // An Empty value equals nothing, not even itself, while two NoValue values are equal.
    case Type::Empty: return false;
    case Type::NoValue: return true;
    }
    return false;
}

namespace {

// One coordinate term: the single-precision product truncated toward zero. Products outside the
// 64-bit range saturate and a NaN counts 0, where a plain conversion would be undefined.
std::int64_t CoordinateTerm(float component, float factor)
{
    const float product = component * factor;
    if (std::isnan(product))
        return 0;
    // As a float this literal rounds up to 2^63, the first value that no longer fits, hence the >=
    // test.
    if (product >= 9223372036854775807.0f)
        return INT64_MAX;
    if (product <= -9223372036854775808.0f)
        return INT64_MIN;
    return static_cast<std::int64_t>(product);
}

}  // namespace

std::uint64_t Variant::HashValue() const noexcept
{
    switch (m_type) {
    // Widening through the signed type gives -1 the same hash as an Int64 -1.
    case Type::Int32: return static_cast<std::uint64_t>(static_cast<std::int64_t>(m_int32));
    case Type::Int64: return static_cast<std::uint64_t>(m_int64);
    case Type::String: {
        const std::string_view text(m_string.c_str());  // up to the first zero byte
        // Strings that differ only after a zero byte share a hash, and Equals still tells them
        // apart.
        return hash::Fnv1Hash32(text);
    }
    case Type::Coordinate: {
        const std::int64_t a = CoordinateTerm(m_coordinate.z, 83492792.0f);
        const std::int64_t b = CoordinateTerm(m_coordinate.y, 19349652.0f);
        const std::int64_t c = CoordinateTerm(m_coordinate.x, 73856096.0f);
        // The two low bits of level go to bits 30 and 31, so levels 1 and 5 hash alike. With x =
        // 1, y = z = 0 and level 2 the result is 73856096 + 2147483648 = 2221339744.
        return static_cast<std::uint64_t>(a ^ b ^ c) |
               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_coordinate.level) & 3u) << 30);
    }
    case Type::Empty:
    case Type::NoValue: return 0;
    }
    return 0;
}

}  // namespace kor
