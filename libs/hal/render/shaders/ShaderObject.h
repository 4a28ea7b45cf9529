#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace kor::render {

enum ShaderObjectState : std::uint8_t {
    ShaderObjectState_None = 0,
    ShaderObjectState_Compiling = 1,
    ShaderObjectState_Failed = 2,
    ShaderObjectState_Compiled = 3,
};

// A GL shader object compiled from one source text and shared by every program that uses the
// text (through a stage's ShaderCache). GL work runs on a thread with a current context that
// shares the objects.
class ShaderObject {
public:
    // The GL name of an object that a program loaded from a binary stands in for: it counts as
    // compiled but has no GL shader until a program needs the source.
    static constexpr std::uint32_t kPlaceholderName = 0xFFFFFFFFu;

    ShaderObject() = default;
    // Waits for a compile still running, then deletes the GL shader (not a placeholder).
    virtual ~ShaderObject();
    ShaderObject(const ShaderObject&) = delete;
    ShaderObject& operator=(const ShaderObject&) = delete;

    // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER or GL_COMPUTE_SHADER.
    virtual std::uint32_t GetType() const = 0;

    // Compiles source now (state 1, then 3 with a GL name or 2 without). GL thread.
    void CompileNew(std::string_view source, std::uint8_t flags);
    // Serialised: waits for another thread's compile; a placeholder compiles for real. True when
    // the object is compiled with a GL name.
    bool Compile(std::string_view source, std::uint8_t flags);
    // Blocks while another thread compiles the object (state 1).
    void WaitUntilDone() const;
    // Turns a new object into a placeholder (compiled, no GL shader).
    void MakePlaceholder();

    std::uint8_t GetState() const { return m_state.load(std::memory_order_acquire); }
    std::uint32_t GetGLName() const { return m_glName.load(std::memory_order_acquire); }
    std::uint8_t GetBuildFlags() const { return m_buildFlags; }

    // Held by a program linking with the object: a driver may finish there a compile it put off,
    // writing to the shared shader, so two programs sharing it never link at once.
    std::mutex& LinkMutex() const { return m_linkMutex; }

private:
    void SetState(std::uint8_t state);

    std::atomic<std::uint8_t> m_state{ShaderObjectState_None};
    std::uint8_t m_buildFlags = 0;
    std::mutex m_mutex;
    mutable std::mutex m_linkMutex;
    std::atomic<std::uint32_t> m_glName{0};
};

class VertexShaderObject final : public ShaderObject {
public:
    std::uint32_t GetType() const override { return 0x8B31; }
};
class FragmentShaderObject final : public ShaderObject {
public:
    std::uint32_t GetType() const override { return 0x8B30; }
};
class ComputeShaderObject final : public ShaderObject {
public:
    std::uint32_t GetType() const override { return 0x91B9; }
};

// Compiles one GL shader of type from source. The GL name, or 0 when it does not compile (the
// info log is read and dropped). GL thread.
std::uint32_t CompileShader(std::string_view source, std::uint32_t type);

}  // namespace kor::render
