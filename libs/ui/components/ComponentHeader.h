#pragma once

#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kor::ui {

class Component;
struct ComponentEnvironment;

// The prefix of a component record (read by the interface builder):
//   uint8  version (255 = -1)
//   uint8  type: bit 7 set = a name follows; bits 0 to 6 the factory's type byte
//   text   name, zero-terminated Windows-1252, only with type bit 7
//   uint16 content kind
struct ComponentPrefix {
    int version = -1;
    std::uint8_t typeByte = 0;
    std::string name;
    std::uint16_t contentKind = 0;
};

// Reads the prefix; nullopt when the record runs out (the reader is then failed).
std::optional<ComponentPrefix> ReadComponentPrefix(io::ByteReader& reader);
// The same into prefix (a builder reuses one for every record); false when the record runs out.
// ReadComponentPrefixFields reads it field by field.
bool ReadComponentPrefixFields(io::ByteReader& reader, ComponentPrefix& prefix);
inline bool ReadComponentPrefix(io::ByteReader& reader, ComponentPrefix& prefix)
{
    // Without an editor name (nearly every record) the prefix is 4 bytes, read in place here: a
    // builder reads one for every record.
    if (reader.Remaining() < 4 || (reader.Data()[reader.Position() + 1] & 0x80))
        return ReadComponentPrefixFields(reader, prefix);
    const std::uint8_t* at = reader.Data() + reader.Position();
    reader.Skip(4);  // before the stores, as the header's front
    prefix.version = at[0] == 255 ? -1 : at[0];
    prefix.typeByte = at[1];
    prefix.name.clear();
    prefix.contentKind = static_cast<std::uint16_t>(at[2] << 8 | at[3]);
    return true;
}

// Reads the common header, the class's data (slot 9) and the tail of a record (layout beside the
// implementation) into component. false when the record runs out anywhere: the reader is failed and
// the caller must not keep the component.
bool DecodeComponentHeader(Component& component, io::ByteReader& reader, int version);

// One record as the interface builder takes it: prefix, factory, ids, header. The empty handle, with
// one log line naming interface and index, when the record runs out or its type byte names no class.
kor::shared_ptr<Component> MakeComponentFromRecord(const ComponentEnvironment& environment, std::int32_t interfaceId,
                                                   std::uint16_t componentIndex, std::span<const std::uint8_t> record);

}  // namespace kor::ui
