#pragma once

#include <cstdint>

namespace kor::render {

class GLStateApplier;

// The texture-update bracket: GL texture unit 0 is borrowed for an upload, a parameter change or
// a copy. Binds go through the state cache of the calling thread's own context (straight to GL
// without one); when the last bracket of the thread closes, the context's default texture is
// bound on unit 0 again. Per thread; nests.
class TextureUnitScope {
public:
    TextureUnitScope();
    ~TextureUnitScope();
    TextureUnitScope(const TextureUnitScope&) = delete;
    TextureUnitScope& operator=(const TextureUnitScope&) = delete;

    void Bind(std::uint32_t target, std::uint32_t name);
    // Open brackets of the calling thread.
    static int GetDepth();

private:
    GLStateApplier* m_cache;
};

}  // namespace kor::render
