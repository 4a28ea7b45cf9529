#pragma once

#include "core/SharedPtr.h"
#include "graphics/ui/text/FontMetrics.h"

#include <cstdint>
#include <span>

namespace kor::graphics {

// Font definitions, one group per font id (byte layout beside the decoder in src/FontDefinition.cpp).
class FontDefinition {
public:
    // A new pooled record for the group: bitmap kinds fully decoded, a vector kind with its source
    // and pixel size only (the FreeType build fills the rest), other kinds with kind and id only.
    // Reads only inside data: a short or corrupt group gives a record without glyph data. Main
    // thread (the pool has its own mutex).
    static kor::shared_ptr<FontMetrics> Decode(std::int32_t fontId, std::span<const std::uint8_t> data);

    // A fresh pooled record, kind 0 and id 0.
    static kor::shared_ptr<FontMetrics> NewRecord();
};

}  // namespace kor::graphics
