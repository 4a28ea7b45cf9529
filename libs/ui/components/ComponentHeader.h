#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kor::io {
class ByteReader;
}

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
bool ReadComponentPrefix(io::ByteReader& reader, ComponentPrefix& prefix);

// Reads the common header, the class's data (slot 9) and the tail of a record (layout beside the
// implementation) into component. false when the record runs out anywhere: the reader is failed and
// the caller must not keep the component.
bool DecodeComponentHeader(Component& component, io::ByteReader& reader, int version);

// One record as the interface builder takes it: prefix, factory, ids, header. The empty handle, with
// one log line naming interface and index, when the record runs out or its type byte names no class.
kor::shared_ptr<Component> MakeComponentFromRecord(const ComponentEnvironment& environment, std::int32_t interfaceId,
                                                   std::uint16_t componentIndex, std::span<const std::uint8_t> record);

}  // namespace kor::ui
