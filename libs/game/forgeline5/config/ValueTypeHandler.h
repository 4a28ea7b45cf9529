#pragma once

#include "core/Variant.h"

#include <cstddef>
#include <cstdint>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor::game {
// The value scripts, definitions and messages exchange.
using ScriptValue = kor::Variant;
}  // namespace kor::game

namespace kor::config {

// One of the four base value types (0 int, 1 long, 2 string, 3 coordinate): the id equals the tag of
// a script value of that kind; it reads and writes the big-endian content and message form.
// The four are process-wide, made and destroyed by the definition manager; callers tell them apart
// by identity. Main thread.
class ValueTypeHandler {
public:
    explicit ValueTypeHandler(std::uint32_t id) : m_id(id) {}
    ValueTypeHandler(const ValueTypeHandler&) = delete;
    ValueTypeHandler& operator=(const ValueTypeHandler&) = delete;
    virtual ~ValueTypeHandler() = default;

    std::uint32_t GetId() const { return m_id; }

    // Byte form of a value of this type: int 4, long 8, coordinate 13 (level byte, then x, y and z
    // each as a truncated 32-bit integer), string the characters plus 2 (a version byte 0, the
    // 8-bit characters, a 0 byte). A value of another kind counts as this type's zero value.
    virtual std::size_t EncodedSize(const game::ScriptValue& value) const = 0;
    // Writes the form; a writer without room fails as usual.
    virtual void Write(io::ByteWriter& writer, const game::ScriptValue& value) const = 0;
    // Reads the form; a short reader fails and yields the zero value of the type. A string is read
    // without the leading byte Write puts first (the two forms differ by design).
    virtual game::ScriptValue Read(io::ByteReader& reader) const = 0;

private:
    std::uint32_t m_id;
};

// Makes the four process-wide handlers (ids 0, 1, 2, 3 in that order) unless they exist.
void MakeValueTypeHandlers();
// Destroys them; afterwards every lookup answers null.
void FreeValueTypeHandlers();
// The handler of a base type id 0..3, or null (another id, or none made).
const ValueTypeHandler* GetValueTypeHandler(std::uint32_t id);

}  // namespace kor::config

namespace kor::game {
// The script machine's name for the four descriptors.
using BaseVarType = config::ValueTypeHandler;

// The base type of a value: the handler whose id equals the value's tag; null for an empty value.
const config::ValueTypeHandler* GetBaseVarType(const ScriptValue& value);
}  // namespace kor::game
