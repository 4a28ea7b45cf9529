/*
 * Compiles a single shader stage and publishes the outcome through an atomic state that other
 * threads can sleep on. CompileNew takes the state through Compiling to Compiled or Failed, and
 * WaitUntilDone returns at either of these two. An object may instead be a placeholder, which
 * counts as Compiled without a GL shader behind it, until Compile is asked for the real one.
 */
#include "hal/render/shaders/ShaderObject.h"

#include "hal/render/GLUtils.h"
#include "hal/render/RenderDevice.h"
#include "heap/ThreadId.h"

#include <GL/glew.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kor::render {

ShaderObject::~ShaderObject()
{
    // Only a compile in progress is awaited: an object nobody compiled has nothing to finish.
    if (GetState() == ShaderObjectState_Compiling)
        WaitUntilDone();
    const std::uint32_t name = m_glName.load();
    // The placeholder value stands for no GL shader, so it must not reach glDeleteShader.
    if (name != 0 && name != kPlaceholderName && glIsShader(name))
        glDeleteShader(name);
    m_glName = 0;
    m_state = ShaderObjectState_None;
}

void ShaderObject::SetState(std::uint8_t state)
{
    m_state.store(state, std::memory_order_release);
    m_state.notify_all();
}

void ShaderObject::CompileNew(std::string_view source, std::uint8_t flags)
{
    SetState(ShaderObjectState_Compiling);
    m_buildFlags = flags;
    const std::uint32_t name = CompileShader(source, GetType());
    // The name is stored before the final state, so a thread that sees Compiled can already read
    // the name.
    m_glName.store(name, std::memory_order_release);
    SetState(name != 0 ? ShaderObjectState_Compiled : ShaderObjectState_Failed);
}

bool ShaderObject::Compile(std::string_view source, std::uint8_t flags)
{
    std::lock_guard lock(m_mutex);
    WaitUntilDone();
    // Only a placeholder is compiled here. An object that already has a real shader keeps it, and
    // the source passed in is ignored.
    if (m_glName.load() == kPlaceholderName) {
        m_glName = 0;
        SetState(ShaderObjectState_None);
        CompileNew(source, flags);
    }
    return m_glName.load() != 0 && GetState() == ShaderObjectState_Compiled;
}

void ShaderObject::WaitUntilDone() const
{
    // The main thread keeps its tasks moving while it waits (the compiling thread may need one).
    RenderDevice* device = hal::IsMainThread() ? RenderDevice::Get() : nullptr;
    // State None is not an end state either, so waiting on an object that nobody compiles or marks
    // does not return. The atomic wait sleeps only while the value still equals the one just read,
    // so a change in between is not missed.
    for (;;) {
        const std::uint8_t state = m_state.load(std::memory_order_acquire);
        if (state == ShaderObjectState_Failed || state == ShaderObjectState_Compiled)
            return;
        if (device && device->RunMainThreadPump())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            m_state.wait(state, std::memory_order_acquire);
    }
}

void ShaderObject::MakePlaceholder()
{
    m_glName.store(kPlaceholderName, std::memory_order_release);
    SetState(ShaderObjectState_Compiled);
}

std::uint32_t CompileShader(std::string_view source, std::uint32_t type)
{
    const GLuint shader = glCreateShader(type);
    GLCheckError("glCreateShader", __FILE__, __LINE__, "CompileShader");
    if (shader == 0)
        return 0;
    const GLchar* text = source.data();
    // The length goes along because a string_view need not end in a zero.
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE)
        return shader;
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
        std::vector<char> log(static_cast<std::size_t>(logLength) + 1, '\0');
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    }
    // Deleted on failure, so a result of 0 leaves the caller nothing to free.
    glDeleteShader(shader);
    return 0;
}

}  // namespace kor::render
