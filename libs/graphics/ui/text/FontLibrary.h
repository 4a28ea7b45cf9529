#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kor::graphics {

// The process-wide FreeType library, its memory from the program's allocator. Made once under a
// mutex and kept for the life of the process; faces and bitmap conversions use it on the main
// thread only.
class FontLibrary {
public:
    // The library, made on the first call; null (with the reason logged) when FreeType fails. Any thread.
    static FontLibrary* Instance();

    FT_LibraryRec_* Handle() const { return m_library; }

private:
    explicit FontLibrary(FT_LibraryRec_* library) : m_library(library) {}

    FT_LibraryRec_* m_library;
};

// A face opened over font-file bytes in memory (face index 0); the bytes must outlive it.
class FontFace {
public:
    // Null when the library is missing or FreeType cannot read the bytes.
    static std::unique_ptr<FontFace> Open(FontLibrary* library, std::span<const std::uint8_t> bytes);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    FT_FaceRec_* Handle() const { return m_face; }

private:
    explicit FontFace(FT_FaceRec_* face) : m_face(face) {}

    FT_FaceRec_* m_face;
};

}  // namespace kor::graphics
