// Font definitions over arbitrary group bytes, each decoded under the group id taken from the first
// four bytes. The decoder must stay inside the group (AddressSanitizer) and a record that kept glyph
// data must be whole: a bitmap kind with an atlas, its tab four 'M' advances wide.
#include "graphics/ui/text/FontDefinition.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::int32_t id = 0;
    if (size >= 4) {
        std::memcpy(&id, data, 4);
        data += 4;
        size -= 4;
    }
    // Copy so that a read past the group hits the sanitizer's redzone, not the caller's bytes.
    auto* group = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(group, data, size);
    const auto m = kor::graphics::FontDefinition::Decode(id, std::span<const std::uint8_t>(group, size));
    std::free(group);
    if (!m || m->fontId != id)
        std::abort();
    if ((m->kind == 0 || m->kind == 1) && m->atlasWidth != 0 &&
        m->glyphs[9].advance != static_cast<std::uint8_t>(4 * m->glyphs['M'].advance))
        std::abort();
    return 0;
}
