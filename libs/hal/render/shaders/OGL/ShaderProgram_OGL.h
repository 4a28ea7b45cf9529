#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/ProgramAttribute.h"
#include "hal/render/shaders/ShaderObject.h"
#include "hal/render/shaders/UniformCaches.h"
#include "hal/render/state/DrawState.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kor::render {

class RenderContext;
class VertexLayout;

// The attributes a program binds for a vertex layout (names and formats, in layout order).
std::vector<ProgramAttribute> ProgramAttributesOf(const VertexLayout& layout);

enum ProgramState : std::uint8_t {
    ProgramState_None = 0,
    ProgramState_Building = 1,
    ProgramState_BinaryReceived = 2,
    ProgramState_Linking = 3,
    ProgramState_LinkPending = 4,
    ProgramState_LinkComplete = 5,
    ProgramState_Failed = 6,
    ProgramState_Ready = 7,
};

inline constexpr std::uint8_t ProgramBuildFlag_Async = 1 << 0;
inline constexpr std::uint8_t ProgramBuildFlag_ParallelLink = 1 << 1;
inline constexpr std::uint8_t ProgramBuildFlag_LockedCaches = 1 << 2;

// The handle render commands check with RenderContext::IsResourceUsable (its address).
struct ProgramGpuHandle {
    std::uint64_t id = 0;
    std::uint32_t residency = 0;
};

// One linked GL program: up to three stages with shared shader objects, the attribute names bound
// to locations 0..n-1, and the uniform caches. Built on the calling thread, as a default-pool job,
// with a non-blocking parallel link, from a program binary, or in a program-builder process; every
// way ends in ProgramState_Ready or ProgramState_Failed. The state byte may be read from any
// thread; builds, Release and lookups run where a GL context sharing the objects is current.
class ShaderProgram_OGL final : public DeviceListener, public DrawProgram {
public:
    explicit ShaderProgram_OGL(std::string name = {});
    ~ShaderProgram_OGL() override;
    ShaderProgram_OGL(const ShaderProgram_OGL&) = delete;
    ShaderProgram_OGL& operator=(const ShaderProgram_OGL&) = delete;

    // Stores the flags (asynchrony dropped unless the device can build on workers), the attributes
    // and the sources, and starts the build. False when a synchronous build failed.
    bool Build(std::string_view vertexSource, std::string_view fragmentSource,
               std::span<const ProgramAttribute> attributes, std::uint8_t flags);
    // The same with the attributes of a vertex layout.
    bool Build(std::string_view vertexSource, std::string_view fragmentSource, const VertexLayout& layout,
               std::uint8_t flags);
    bool BuildCompute(std::string_view computeSource, std::uint8_t flags);
    // Starts a build of the sources already assigned.
    bool StartBuild();
    // The flags the device lets a build keep.
    static std::uint8_t MaskBuildFlags(std::uint8_t flags);

    // True at ProgramState_Ready; installs a received binary first. GL thread.
    bool IsReady();
    // Waits for an asynchronous build job and makes its objects safe to use here. GL thread.
    void WaitUntilReady() override;
    // The GL program once ready, else 0 (draws with it are left out).
    std::uint32_t GetGLName() const override;
    // The owner's once-a-frame poll of an asynchronous build: finishes a parallel link that GL
    // reports complete (as a pool job), waits for a plain asynchronous build, installs a binary.
    void PollBuild();
    // Installs m_binary; Ready or Failed. GL thread.
    bool CreateFromBinary();
    // Drops the GL program and empties the caches; the program may be built again.
    void Release();

    void OnFramePresented() override;

    // Lookups: location or block index of name (-1 / GL_INVALID_INDEX when absent), cached.
    std::int32_t GetUniformLocation(const HashedName& name);
    std::int32_t GetUniformBlockIndex(const HashedName& name);
    std::int32_t GetStorageBlockIndex(const HashedName& name);

    // Setters: each records a render command only when the value differs from what was last sent
    // (array modes: bit 0 compare, bit 1 forget the range and send, neither send). A negative
    // location, or a name that is not in the program, does nothing.
    void SetUniformMatrix2ByName(const HashedName& name, const float* values);
    void SetUniformVec4ArrayByName(const HashedName& name, std::int32_t count, const float* values, std::uint32_t mode);
    void SetUniformUVec2ArrayByName(const HashedName& name, std::int32_t count, const std::uint32_t* values);
    void SetUniformVec3ByName(const HashedName& name, const float* values);
    void SetUniformVec2ByName(const HashedName& name, const float* values);
    void SetUniform4fByName(const HashedName& name, float x, float y, float z, float w);
    void SetUniformIntByName(const HashedName& name, std::int32_t value);
    void SetUniformMatrix4Array(std::int32_t location, std::int32_t count, const float* values, std::uint32_t mode);
    void SetUniformVec4(std::int32_t location, const float* values);
    void SetUniformVec4Array(std::int32_t location, std::int32_t count, const float* values);
    void SetUniformVec2(std::int32_t location, float x, float y);
    void SetUniformFloat(std::int32_t location, float value);
    void SetUniformInt(std::int32_t location, std::int32_t value);

    // The program cache's key: vertex hash combined with the fragment hash, else the compute hash.
    std::uint64_t GetProgramKey() const;
    static std::uint64_t ProgramKey(std::uint64_t vertexHash, std::uint64_t fragmentHash, std::uint64_t computeHash);

    ProgramState GetState() const { return static_cast<ProgramState>(m_state.load(std::memory_order_acquire)); }
    std::uint8_t GetBuildFlags() const { return m_buildFlags; }
    std::uint32_t GetGLProgram() const { return m_glProgram; }
    const std::string& GetName() const { return m_name; }
    const ProgramGpuHandle* GetHandle() const { return &m_handle; }
    std::int32_t GetAttachedShaderCount() const { return m_attachedShaderCount; }
    std::int32_t GetActiveUniformCount() const { return m_activeUniformCount; }
    std::int32_t GetActiveAttributeCount() const { return m_activeAttributeCount; }
    std::uint64_t GetSourceHash(int stage) const { return m_stages[stage].hash; }
    const kor::shared_ptr<ShaderObject>& GetShaderObject(int stage) const { return m_stages[stage].object; }
    const std::string& GetSource(int stage) const { return m_stages[stage].source; }
    const std::vector<ProgramAttribute>& GetAttributes() const { return m_attributes; }
    const std::vector<std::uint8_t>& GetBinary() const { return m_binary; }
    std::uint32_t GetBinaryFormat() const { return m_binaryFormat; }
    float GetLastUsedTime() const { return m_lastUsedTime; }
    // Owners that keep their own record of use (the program manager's preload) set it here.
    void SetLastUsedTime(float seconds) { m_lastUsedTime = seconds; }
    // Where uniform commands read the time they stamp into the last-used time (the application's
    // frame clock, in seconds); null restores the built-in steady clock. Set at start-up.
    using Clock = float (*)();
    static void SetClock(Clock clock);
    // The time that clock reads now.
    static float ClockSeconds();
    // Reads the linked program's binary into m_binary (empty when GL gives none). GL thread.
    bool ReadBinary();
    // Sets the binary a builder returned; CreateFromBinary installs it.
    void SetBinary(std::uint32_t format, std::vector<std::uint8_t> binary);
    // Assigns a stage's source without building (stage 0 vertex, 1 fragment, 2 compute).
    void SetSource(int stage, std::string_view source);
    void SetBuildFlags(std::uint8_t flags) { m_buildFlags = flags; }
    void SetAttributes(std::span<const ProgramAttribute> attributes)
    {
        m_attributes.assign(attributes.begin(), attributes.end());
    }
    // Builds the assigned sources in a program-builder process (the slot of the calling pool
    // thread) and takes the binary: installed at once where this thread has a GL context shared
    // with the device, else left for IsReady (ProgramState_BinaryReceived). False, in
    // ProgramState_Failed, when no binary came back.
    bool CompileInSubprocess();

    static constexpr int kVertex = 0;
    static constexpr int kFragment = 1;
    static constexpr int kCompute = 2;

private:
    struct Stage {
        std::string source;
        std::uint64_t hash = 0;
        kor::shared_ptr<ShaderObject> object;
    };

    void SetState(ProgramState state) { m_state.exchange(state, std::memory_order_acq_rel); }
    void TrackRecreated();
    void BuildOnWorker();
    bool CompileAndLink();
    bool CompileShaders();
    void AttachAndLink();
    void CheckLinkResult();
    bool ValidateLink();
    void ReleaseGLObjects();
    void RetireHandle();
    void WaitForFence();

    // Runs a looked-up location through the cache.
    std::int32_t Lookup(const HashedName& name, int kind);
    // The uniform value cache test under its lock (when locking is on).
    bool ValuesChanged(std::int32_t location, const void* values, std::int32_t count);
    bool ArrayChanged(std::int32_t location, const void* values, std::int32_t count, std::uint32_t mode);
    // Ready to take a uniform call on the command's thread: usable handle, ready (or binary
    // installed), made current.
    bool PrepareForUniform(RenderContext& context);
    template <class F>
    void SubmitUniform(F body);
    // Pointer data copied into frame data when the command runs later, else the caller's own.
    const void* CommandData(const void* data, std::size_t bytes);

    ProgramGpuHandle m_handle;
    std::vector<ProgramAttribute> m_attributes;
    Stage m_stages[3];
    std::vector<std::uint8_t> m_binary;
    std::uint32_t m_binaryFormat = 0;
    std::int32_t m_attachedShaderCount = 0;
    std::int32_t m_activeUniformCount = 0;
    std::int32_t m_activeAttributeCount = 0;
    float m_lastUsedTime = 0.0f;
    std::string m_name;
    std::uint8_t m_buildFlags = 0;
    std::atomic<std::uint8_t> m_state{ProgramState_None};
    // Shared, so that several threads may wait on one build.
    std::shared_future<void> m_buildJob;
    std::atomic<std::uint64_t> m_completionFence{0};
    // The pool thread running this program's build job (0: none).
    std::atomic<std::uint64_t> m_jobThread{0};

    UniformValueCache m_uniformValues;
    std::unordered_map<std::int32_t, std::int32_t> m_intUniforms;
    std::mutex m_valueCacheMutex;
    bool m_uniformCacheLocked = false;
    UniformNameCache m_nameCache;
    std::mutex m_nameCacheMutex;

    std::atomic<std::uint32_t> m_glProgram{0};
};

}  // namespace kor::render
