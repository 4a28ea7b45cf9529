#pragma once

#include "core/SharedPtr.h"
#include "ui/components/Stylesheet.h"
#include "ui/components/StylesheetRegistry.h"

#include <cstdint>

namespace kor::io {
class ByteReader;
}

namespace kor::ui {

// Stylesheet file, big-endian: parent id (signed 16 bits, -1 none), property count n (unsigned 16
// bits), then n properties of 9 bytes: kind byte (must be 0), key hash (u32), value (u32).
inline constexpr std::size_t kStylesheetPropertyBytes = 9;

// Decodes one stylesheet file as stylesheet id. Properties are kept sorted by hash as an unsigned
// number; of two with the same hash the first read wins. Empty when a kind byte is not 0 or the file
// ends early (a count beyond the bytes is refused before anything is reserved).
kor::shared_ptr<Stylesheet> DecodeStylesheet(std::int32_t id, io::ByteReader& reader);

// The per-file step of the stylesheet archive: decodes file 0 of group id and registers it under id
// unless that id is registered already (the first file wins). A file that fails to decode registers
// nothing. Returns whether the stylesheet was registered.
bool DecodeStylesheetFile(StylesheetRegistry& registry, std::int32_t id, io::ByteReader& reader);

// The completion step, once every stylesheet file is in: links each registered stylesheet with a
// parent id to the first registered stylesheet with that id, replacing an earlier link. A link that
// would close a parent cycle (a sheet its own parent included) is not made; the sheet keeps no parent.
// Returns the number of links refused as cycles.
int LinkStylesheetParents(StylesheetRegistry& registry);

}  // namespace kor::ui
