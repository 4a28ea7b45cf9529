/*
 * Sets uniforms by name or by location, skipping GL work for names and values already known. A
 * setter resolves the location, drops the call if it is negative or the value is unchanged, and
 * hands the GL call to SubmitUniform as a command. When the command runs, PrepareForUniform makes
 * the program current first, so the bodies just issue their glUniform call. Values are compared
 * when the setter is called, not when the command runs, so the value caches describe what was
 * submitted last.
 */
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"

#include <GL/glew.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

namespace kor::render {
namespace {

enum LookupKind { kUniform, kBlock, kStorageBlock };

constexpr std::uint32_t kArrayCompare = 1;
constexpr std::uint32_t kArrayForget = 2;

// True when a submitted command runs before the setter returns, so that the caller's pointers are
// still valid inside it.
bool RunsNow(const RenderContext& context) { return !context.IsDeferred() || RenderContext::IsOwnerThread(context); }

float SteadySeconds()
{
    // Fixed at the first call, so times count from then and the float stays small enough to keep
    // its fine steps.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

std::atomic<ShaderProgram_OGL::Clock> g_clock{nullptr};

float SecondsNow()
{
    // Loaded once into a local, so that a SetClock(nullptr) from another thread cannot come
    // between the test and the call.
    const ShaderProgram_OGL::Clock clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock() : SteadySeconds();
}

// Values a command reads when it runs: the caller's own when it runs now, else a copy (in the
// frame's data when the caller records into a frame, else owned by the command).
template <class T>
struct CommandValues {
    const T* pointer = nullptr;
    std::vector<T> owned;

    // Decided at each call instead of storing owned.data() in pointer: a copied command has its
    // own vector, and a stored address would still lead to the old one.
    const T* Get() const { return owned.empty() ? pointer : owned.data(); }
};

// The count is in scalars, not in vectors or matrices: three vec4 are passed as 12 and take 48
// bytes. It must be above 0, since an empty owned vector would make Get return a null pointer; the
// array setters reject such counts first.
template <class T>
CommandValues<T> MakeValues(RenderContext& context, const T* data, std::size_t count)
{
    CommandValues<T> values;
    if (RunsNow(context)) {
        values.pointer = data;
        return values;
    }
    const FrameAllocation frame = context.AllocateFrameData(count * sizeof(T));
    if (frame.pointer) {
        std::memcpy(frame.pointer, data, count * sizeof(T));
        values.pointer = static_cast<const T*>(frame.pointer);
    } else {
        values.owned.assign(data, data + count);
    }
    return values;
}

}  // namespace

void ShaderProgram_OGL::SetClock(Clock clock) { g_clock.store(clock, std::memory_order_release); }

float ShaderProgram_OGL::ClockSeconds() { return SecondsNow(); }

std::int32_t ShaderProgram_OGL::Lookup(const HashedName& name, int kind)
{
    // Locked only for programs built with ProgramBuildFlag_LockedCaches. Without that flag the
    // cache is used bare, so lookups on such a program must not run on two threads at once.
    std::unique_lock<std::mutex> lock(m_nameCacheMutex, std::defer_lock);
    if (m_buildFlags & ProgramBuildFlag_LockedCaches)
        lock.lock();
    std::int32_t result = -1;
    if (m_nameCache.Find(name, result))
        return result;
    // A location can be asked only of a linked program, so a first lookup may block until an
    // asynchronous build ends.
    WaitUntilReady();
    const GLuint program = m_glProgram;
    // A program without a GL name answers nothing, and that is not remembered: a rebuild may.
    if (program == 0)
        return -1;
    switch (kind) {
    case kUniform:
        result = glGetUniformLocation(program, name.text);
        break;
    case kBlock:
        // GL reports an unknown block as GL_INVALID_INDEX, 0xFFFFFFFF, which becomes -1 here, the
        // same "not found" that glGetUniformLocation gives.
        result = static_cast<std::int32_t>(glGetUniformBlockIndex(program, name.text));
        break;
    default:
        result = static_cast<std::int32_t>(glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, name.text));
        break;
    }
    // A -1 is remembered as well, so GL is asked just once for a name the program does not have.
    // Release clears the cache.
    m_nameCache.Insert(name, result);
    return result;
}

std::int32_t ShaderProgram_OGL::GetUniformLocation(const HashedName& name) { return Lookup(name, kUniform); }
std::int32_t ShaderProgram_OGL::GetUniformBlockIndex(const HashedName& name) { return Lookup(name, kBlock); }
std::int32_t ShaderProgram_OGL::GetStorageBlockIndex(const HashedName& name) { return Lookup(name, kStorageBlock); }

bool ShaderProgram_OGL::ValuesChanged(std::int32_t location, const void* values, std::int32_t count)
{
    std::unique_lock<std::mutex> lock(m_valueCacheMutex, std::defer_lock);
    if (m_uniformCacheLocked)
        lock.lock();
    // Compares and stores in one step under one lock, so the new values count as submitted from
    // here on.
    return m_uniformValues.CompareAndStore(location, values, count);
}

// With kArrayCompare the array is submitted only if it changed, and that bit wins over
// kArrayForget. In the other modes the array is submitted without a comparison.
bool ShaderProgram_OGL::ArrayChanged(std::int32_t location, const void* values, std::int32_t count, std::uint32_t mode)
{
    if (mode & kArrayCompare)
        return ValuesChanged(location, values, count);
    if (mode & kArrayForget) {
        std::unique_lock<std::mutex> lock(m_valueCacheMutex, std::defer_lock);
        if (m_uniformCacheLocked)
            lock.lock();
        // The upload that follows bypasses the cache, so what was stored for these locations is
        // dropped; a later comparison must not match values that GL no longer holds.
        m_uniformValues.Forget(location, count);
    }
    return true;
}

// Returns false when the uniform has to be dropped: the program could not be made from its binary,
// its handle is no longer usable on this context, or it is not Ready. On true, the program is
// current on the context.
bool ShaderProgram_OGL::PrepareForUniform(RenderContext& context)
{
    // Made from its binary before the check: that may wait for shader objects that other threads
    // compile, and a command waits for no other thread after its first check. The command pinned
    // the program first, so it is still there.
    if (GetState() == ProgramState_BinaryReceived) {
        CreateFromBinary();
        if (!IsReady())
            return false;
    }
    if (!context.IsResourceUsable(&m_handle) || GetState() != ProgramState_Ready)
        return false;
    // Stamped when the command runs, so the time reflects use on the context and not the moment of
    // recording.
    m_lastUsedTime = SecondsNow();
    // The state is Ready at this point, so there is no build to await; the call consumes the
    // completion fence, which orders a link made on another context before this use.
    WaitUntilReady();
    context.GetState().UseProgram(m_glProgram);
    return true;
}

template <class F>
void ShaderProgram_OGL::SubmitUniform(F body)
{
    // The retire key is captured while recording, because the program may no longer exist when the
    // command runs. PinForWait is given that key alone, and only if it succeeds does
    // PrepareForUniform touch the program. Bodies must therefore capture values and never members.
    RenderContext* context = MainContext();
    if (!context)
        return;
    // A program retired before its command runs may be gone: the command then touches nothing of it.
    context->Submit(
        RenderCommand::FromCallable([this, key = GetRetireKey(), body = std::move(body)](RenderContext& runner) {
            if (runner.PinForWait(key) && PrepareForUniform(runner))
                body();
        }));
}

void ShaderProgram_OGL::SetUniformMatrix2ByName(const HashedName& name, const float* values)
{
    const std::int32_t location = GetUniformLocation(name);
    RenderContext* context = MainContext();
    // The context is tested before ValuesChanged, which stores as it compares: otherwise a value
    // could be remembered that was never submitted.
    if (location < 0 || !context || !ValuesChanged(location, values, 4))
        return;
    // MakeValues runs now, while recording, so the caller may change or free its array as soon as
    // the setter returns.
    SubmitUniform([location, data = MakeValues(*context, values, 4)] {
        glUniformMatrix2fv(location, 1, GL_FALSE, data.Get());
    });
}

void ShaderProgram_OGL::SetUniformVec4ArrayByName(const HashedName& name, std::int32_t count, const float* values,
                                                  std::uint32_t mode)
{
    const std::int32_t location = GetUniformLocation(name);
    RenderContext* context = MainContext();
    // The cache counts scalars while GL counts vectors: a count of 3 compares 12 floats here and
    // uploads 3 vec4 below. Testing the count first keeps zero and negative sizes out of the
    // comparison.
    if (location < 0 || count <= 0 || !context || !ArrayChanged(location, values, 4 * count, mode))
        return;
    SubmitUniform([location, count, data = MakeValues(*context, values, 4 * static_cast<std::size_t>(count))] {
        glUniform4fv(location, count, data.Get());
    });
}

void ShaderProgram_OGL::SetUniformUVec2ArrayByName(const HashedName& name, std::int32_t count,
                                                   const std::uint32_t* values)
{
    const std::int32_t location = GetUniformLocation(name);
    RenderContext* context = MainContext();
    if (location < 0 || count <= 0 || !context || !ValuesChanged(location, values, 2 * count))
        return;
    SubmitUniform([location, count, data = MakeValues(*context, values, 2 * static_cast<std::size_t>(count))] {
        glUniform2uiv(location, count, data.Get());
    });
}

void ShaderProgram_OGL::SetUniformVec3ByName(const HashedName& name, const float* values)
{
    const std::int32_t location = GetUniformLocation(name);
    if (location < 0 || !ValuesChanged(location, values, 3))
        return;
    // A few floats travel inside the command by value, so neither frame data nor a vector is
    // needed.
    SubmitUniform([location, x = values[0], y = values[1], z = values[2]] {
        const float copy[3] = {x, y, z};
        glUniform3fv(location, 1, copy);
    });
}

void ShaderProgram_OGL::SetUniformVec2ByName(const HashedName& name, const float* values)
{
    const std::int32_t location = GetUniformLocation(name);
    RenderContext* context = MainContext();
    if (location < 0 || !context || !ValuesChanged(location, values, 2))
        return;
    SubmitUniform([location, data = MakeValues(*context, values, 2)] { glUniform2fv(location, 1, data.Get()); });
}

// The four values are gathered into an array just for the comparison; the command carries them
// separately.
void ShaderProgram_OGL::SetUniform4fByName(const HashedName& name, float x, float y, float z, float w)
{
    const std::int32_t location = GetUniformLocation(name);
    const float values[4] = {x, y, z, w};
    if (location < 0 || !ValuesChanged(location, values, 4))
        return;
    SubmitUniform([location, x, y, z, w] { glUniform4f(location, x, y, z, w); });
}

void ShaderProgram_OGL::SetUniformIntByName(const HashedName& name, std::int32_t value)
{
    const std::int32_t location = GetUniformLocation(name);
    if (location < 0 || !ValuesChanged(location, &value, 1))
        return;
    SubmitUniform([location, value] { glUniform1i(location, value); });
}

void ShaderProgram_OGL::SetUniformMatrix4Array(std::int32_t location, std::int32_t count, const float* values,
                                               std::uint32_t mode)
{
    RenderContext* context = MainContext();
    // Sixteen floats per matrix, so two matrices compare 32. The upload passes GL_FALSE for
    // transpose, so the values must already be in column-major order.
    if (location < 0 || count <= 0 || !context || !ArrayChanged(location, values, 16 * count, mode))
        return;
    SubmitUniform([location, count, data = MakeValues(*context, values, 16 * static_cast<std::size_t>(count))] {
        glUniformMatrix4fv(location, count, GL_FALSE, data.Get());
    });
}

void ShaderProgram_OGL::SetUniformVec4(std::int32_t location, const float* values)
{
    // A location of -1 from a failed lookup may be passed straight in and is ignored.
    if (location < 0 || !ValuesChanged(location, values, 4))
        return;
    SubmitUniform([location, x = values[0], y = values[1], z = values[2], w = values[3]] {
        const float copy[4] = {x, y, z, w};
        glUniform4fv(location, 1, copy);
    });
}

void ShaderProgram_OGL::SetUniformVec4Array(std::int32_t location, std::int32_t count, const float* values)
{
    RenderContext* context = MainContext();
    // Unlike the variant by name, this one takes no mode and compares each time.
    if (location < 0 || count <= 0 || !context || !ValuesChanged(location, values, 4 * count))
        return;
    SubmitUniform([location, count, data = MakeValues(*context, values, 4 * static_cast<std::size_t>(count))] {
        glUniform4fv(location, count, data.Get());
    });
}

void ShaderProgram_OGL::SetUniformVec2(std::int32_t location, float x, float y)
{
    const float values[2] = {x, y};
    if (location < 0 || !ValuesChanged(location, values, 2))
        return;
    SubmitUniform([location, x, y] { glUniform2f(location, x, y); });
}

void ShaderProgram_OGL::SetUniformFloat(std::int32_t location, float value)
{
    if (location < 0 || !ValuesChanged(location, &value, 1))
        return;
    SubmitUniform([location, value] { glUniform1f(location, value); });
}

void ShaderProgram_OGL::SetUniformInt(std::int32_t location, std::int32_t value)
{
    if (location < 0)
        return;
    {
        std::unique_lock<std::mutex> lock(m_valueCacheMutex, std::defer_lock);
        if (m_uniformCacheLocked)
            lock.lock();
        // Integers set by location have a map of their own. The first value for a location is
        // inserted and submitted even if it is 0; setting 0 again finds an equal entry and
        // returns, and setting 5 then replaces it and submits.
        auto [it, inserted] = m_intUniforms.try_emplace(location, value);
        if (!inserted) {
            if (it->second == value)
                return;
            it->second = value;
        }
    }
    // Submitted after the lock's scope has ended: the command may run at once, and making the
    // program from its binary takes m_valueCacheMutex in ValidateLink.
    SubmitUniform([location, value] { glUniform1i(location, value); });
}

}  // namespace kor::render
