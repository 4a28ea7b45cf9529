/*
 * Frees a TextureData's pixel block when it is replaced, cleared or destroyed, allocates such
 * blocks on 16-byte boundaries, and formats the texture code's log lines.
 */
#include "graphics/ui/textures/TextureData.h"

#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/src/TextureLog.h"

#include "core/log/Logger.h"
#include "heap/Memory.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kor::graphics {

void TextureLog(int level, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and the closing null.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    core::Logger::Get().Write(line, level);
}

TextureData::~TextureData() { memory::Deallocate(pixels); }

// Takes ownership of newPixels, which must come from the same heap. Passing the current pointer
// again frees nothing.
void TextureData::SetPixels(std::uint8_t* newPixels)
{
    if (pixels != newPixels)
        memory::Deallocate(pixels);
    pixels = newPixels;
}

void TextureData::Clear()
{
    SetPixels(nullptr);
    size = levels = width = height = 0;
}

std::uint8_t* TextureDataProvider::Allocate(std::uint32_t size)
{
    return static_cast<std::uint8_t*>(memory::AllocateAligned(size == 0 ? 16 : size, 16));
}

}  // namespace kor::graphics
