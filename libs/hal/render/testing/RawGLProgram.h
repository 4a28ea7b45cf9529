#pragma once

#include "hal/render/state/DrawState.h"

#include <cstdint>

namespace kor::render::testing {

// A program compiled and linked with GL directly, outside the layer's own program objects, so that
// drawing tests depend only on the code they test. Compile and link failures are test failures.
// Owning thread of a current GL context only.
class RawGLProgram final : public DrawProgram {
public:
    RawGLProgram() = default;
    RawGLProgram(const RawGLProgram&) = delete;
    RawGLProgram& operator=(const RawGLProgram&) = delete;

    void Build(const char* vertex, const char* fragment);
    void Delete();
    std::uint32_t GetGLName() const override { return m_name; }

private:
    std::uint32_t m_name = 0;
};

// The vertex text of a triangle that covers the viewport, with no vertex input.
extern const char* const kCoveringTriangleVertexText;

}  // namespace kor::render::testing
