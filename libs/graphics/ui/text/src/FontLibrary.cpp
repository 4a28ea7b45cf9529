/*
 * Keeps one FreeType library for the whole process and opens font faces on it from bytes in
 * memory. FreeType's heap traffic goes through the engine's allocator by way of a callback table.
 * A caller first obtains the shared library, then passes it to the face opener, which returns an
 * owning pointer that closes the face on destruction.
 */
#include "graphics/ui/text/FontLibrary.h"

#include "core/log/Logger.h"
#include "heap/Memory.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace kor::graphics {
namespace {

void* FreeTypeAlloc(FT_Memory, long size) { return kor::memory::Allocate(static_cast<std::size_t>(size)); }

void FreeTypeFree(FT_Memory, void* block) { kor::memory::Deallocate(block); }

// Moves the block by allocating, copying and freeing. Only the smaller size is copied: growing 64
// to 256 bytes or shrinking 256 to 64 both copy 64. A null block is a plain allocation.
void* FreeTypeRealloc(FT_Memory, long currentSize, long newSize, void* block)
{
    void* grown = kor::memory::Allocate(static_cast<std::size_t>(newSize));
    if (block) {
        std::memcpy(grown, block, static_cast<std::size_t>(std::min(currentSize, newSize)));
        kor::memory::Deallocate(block);
    }
    return grown;
}

// FreeType keeps this pointer rather than a copy, so the record must live as long as the library.
FT_MemoryRec_ g_freeTypeMemory = {nullptr, FreeTypeAlloc, FreeTypeFree, FreeTypeRealloc};

void LogFreeTypeFailure(const char* what, FT_Error error)
{
    core::Logger::Get().Write(std::string("FreeType: ") + what + " failed with error " + std::to_string(error),
                              kLogError);
}

}  // namespace

FontLibrary* FontLibrary::Instance()
{
    static std::mutex mutex;
    static FontLibrary* instance = nullptr;
    static bool tried = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tried) {
        // Set before the attempt, so a failure is logged once and later calls return null without
        // retrying.
        tried = true;
        FT_Library library = nullptr;
        if (const FT_Error error = FT_New_Library(&g_freeTypeMemory, &library)) {
            LogFreeTypeFailure("FT_New_Library", error);
        } else {
            // FT_New_Library registers no modules; without this step no font format could be
            // opened.
            FT_Add_Default_Modules(library);
            FT_Set_Default_Properties(library);
            instance = new FontLibrary(library);
        }
    }
    return instance;
}

std::unique_ptr<FontFace> FontFace::Open(FontLibrary* library, std::span<const std::uint8_t> bytes)
{
    if (!library || bytes.empty())
        return nullptr;
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    // FreeType reads these bytes in place, so the caller must keep them alive until the face is
    // destroyed.
    args.memory_base = bytes.data();
    args.memory_size = static_cast<FT_Long>(bytes.size());
    FT_Face face = nullptr;
    if (FT_Open_Face(library->Handle(), &args, 0, &face) != 0)
        return nullptr;
    return std::unique_ptr<FontFace>(new FontFace(face));
}

FontFace::~FontFace() { FT_Done_Face(m_face); }

}  // namespace kor::graphics
