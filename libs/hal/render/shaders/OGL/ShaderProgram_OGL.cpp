/*
 * Builds, links, awaits and releases GL programs, on the calling thread, on a pool thread or from
 * a binary made in a builder process. An atomic state drives the work: Building leads through
 * shader compilation and linking to Ready or Failed, with stops at LinkPending, which PollBuild
 * picks up, and BinaryReceived, which CreateFromBinary finishes. WaitUntilReady joins the build
 * job and consumes the completion fence, and has to come before the GL program is used or
 * released. Stage shaders are shared through the per-stage caches and handed back on release.
 */
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/GLUtils.h"
#include "hal/render/GpuObjectId.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ShaderCache.h"
#include "hal/render/vertex/VertexLayout.h"
#include "heap/ThreadId.h"

#include <GL/glew.h>

#include <array>
#include <functional>
#include <mutex>
#include <utility>

namespace kor::render {
namespace {

// A sync object travels as the 64-bit fence field; 1 stands for "flushed, no sync objects".
constexpr std::uint64_t kFlushedFence = 1;

GLsync ToSync(std::uint64_t fence) { return reinterpret_cast<GLsync>(static_cast<std::uintptr_t>(fence)); }

// Deletes a GL program where the frames that used it run: on a deferred device, after everything
// recorded before, on the render thread. Deleted from another context while the render thread's
// context still draws with it, the driver frees that context's compiled state of the program
// under it.
void DeleteProgramName(GLuint program)
{
    // GL may hand out a deleted name again, so the context's tracked state forgets it first;
    // otherwise a new program with the same number could pass for the one already in use.
    const auto remove = [program](RenderContext* context) {
        if (context)
            context->GetState().ForgetProgram(program);
        if (glIsProgram(program))
            glDeleteProgram(program);
    };
    RenderContext* context = MainContext();
    if (context && context->IsDeferred() && RenderDevice::IsDeferredCaller()) {
        // The command holds just the GL name, so it may run after the ShaderProgram_OGL object is
        // gone.
        context->Submit(RenderCommand::FromCallable([remove](RenderContext& owner) { remove(&owner); }));
        return;
    }
    // Tracked state belongs to the context's owner thread; on another thread null is passed and
    // only the GL name is deleted.
    remove(context && RenderContext::IsOwnerThread(*context) ? context : nullptr);
}

bool AsyncProgramBinaries()
{
    RenderContext* context = MainContext();
    return context && context->GetGL().GetSettings().asyncProgramBinaries;
}

// In the same order as m_stages, so one index serves both arrays.
constexpr std::uint32_t kStageTypes[3] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};

}  // namespace

ShaderProgram_OGL::ShaderProgram_OGL(std::string name) : m_name(std::move(name))
{
    m_retireKey = &m_handle;
    m_handle.id = NextGpuObjectId();
    // Programs with residency 1 are reported to the context when they are recreated or released.
    // One made before a device exists gets 3 and skips those reports.
    m_handle.residency = RenderDevice::Get() ? 1 : 3;
}

ShaderProgram_OGL::~ShaderProgram_OGL()
{
    // Release comes first because it retires the handle; the wait for pinned commands below relies
    // on that.
    Release();
    // Retired now: a recorded command that pinned it before finishes with it first.
    if (RenderContext* context = MainContext(); context && m_handle.residency == 1 && RenderDevice::IsDeferredCaller())
        context->WaitUntilUnpinned(&m_handle);
    // The job captured this and writes to the members, so it has to end before they are destroyed.
    if (m_buildJob.valid())
        m_buildJob.wait();
    // Release returns early in state None, so handles still held by the stages are dropped here.
    for (Stage& stage : m_stages)
        stage.object.Reset();
    if (registered) {
        if (RenderDevice* device = RenderDevice::Get())
            device->RemoveListener(this);
        registered = false;
    }
}

// Without worker contexts and without asynchronous binaries nothing can build in the background,
// so both Async and ParallelLink are cleared and StartBuild compiles on the calling thread. Other
// bits stay: Async with LockedCaches becomes LockedCaches alone.
std::uint8_t ShaderProgram_OGL::MaskBuildFlags(std::uint8_t flags)
{
    const DeviceCaps* caps = Caps();
    const bool workers = caps && caps->m_multithreadedShaderCompilation && RenderDevice::Get()->HasWorkerContexts();
    const bool binaries = caps && caps->m_GLProgramBinary && AsyncProgramBinaries();
    if (!workers && !binaries)
        flags &= static_cast<std::uint8_t>(~(ProgramBuildFlag_Async | ProgramBuildFlag_ParallelLink));
    return flags;
}

void ShaderProgram_OGL::SetSource(int stage, std::string_view source)
{
    m_stages[stage].source.assign(source.data(), source.size());
    // The hash outlives the text: CheckLinkResult clears the source after a link, while Release
    // and GetProgramKey still need the hash.
    m_stages[stage].hash = HashShaderText(source);
}

bool ShaderProgram_OGL::Build(std::string_view vertexSource, std::string_view fragmentSource,
                              std::span<const ProgramAttribute> attributes, std::uint8_t flags)
{
    m_buildFlags = MaskBuildFlags(flags);
    m_attributes.assign(attributes.begin(), attributes.end());
    SetSource(kVertex, vertexSource);
    SetSource(kFragment, fragmentSource);
    return StartBuild();
}

std::vector<ProgramAttribute> ProgramAttributesOf(const VertexLayout& layout)
{
    // The layout's order must be kept, because an attribute's index here becomes its location in
    // AttachAndLink.
    std::vector<ProgramAttribute> attributes;
    attributes.reserve(layout.GetAttributeCount());
    for (const graphics::VertexAttribute& attribute : layout.GetAttributes())
        attributes.push_back({attribute.name ? attribute.name : "", attribute.format});
    return attributes;
}

bool ShaderProgram_OGL::Build(std::string_view vertexSource, std::string_view fragmentSource,
                              const VertexLayout& layout, std::uint8_t flags)
{
    const std::vector<ProgramAttribute> attributes = ProgramAttributesOf(layout);
    return Build(vertexSource, fragmentSource, attributes, flags);
}

bool ShaderProgram_OGL::BuildCompute(std::string_view computeSource, std::uint8_t flags)
{
    m_buildFlags = MaskBuildFlags(flags);
    SetSource(kCompute, computeSource);
    return StartBuild();
}

void ShaderProgram_OGL::TrackRecreated()
{
    RenderContext* context = MainContext();
    if (m_handle.residency == 1 && context && context->IsDeferred()) {
        // The context is told while the handle still carries its old id; the new one is assigned
        // afterwards.
        context->NoteObjectRecreated(&m_handle);
        m_handle.id = NextGpuObjectId();
    }
}

// For an asynchronous build, true means that the job was started, not that the program linked; the
// result shows in the state.
bool ShaderProgram_OGL::StartBuild()
{
    // Set before the job is queued, so a thread that asks in the meantime sees a build in
    // progress.
    SetState(ProgramState_Building);
    TrackRecreated();
    if (!(m_buildFlags & ProgramBuildFlag_Async))
        return CompileAndLink();
    RenderDevice* device = RenderDevice::Get();
    if (device && !registered) {
        device->AddListener(this);
        registered = true;
    }
    // An earlier job works on the same members, so it must finish before another starts.
    if (m_buildJob.valid())
        m_buildJob.wait();
    m_buildJob = ThreadPool::Instance()->Submit([this] { BuildOnWorker(); }).share();
    return true;
}

void ShaderProgram_OGL::BuildOnWorker()
{
    // Lets WaitUntilReady recognise calls made from inside the job, which would otherwise wait for
    // themselves. It is reset to 0 when the job ends.
    m_jobThread.store(hal::GetCurrentThreadId());
    RenderDevice* device = RenderDevice::Get();
    const DeviceCaps* caps = Caps();
    RenderContext* context = nullptr;
    if (device && caps && caps->m_sharedContextWork) {
        context = device->GetCurrentContext();
        // A deferred context owned by another thread is not locked or used from here.
        if (context && context->IsDeferred() && !RenderContext::IsOwnerThread(*context))
            context = nullptr;
        if (context)
            context->Lock();
    }
    // The builder process is used only if the driver has program binaries, asynchronous binaries
    // are switched on, and threaded parallel compilation is missing. For example, binaries on but
    // no m_GLParallelShaderCompile goes to CompileInSubprocess; without m_GLProgramBinary the
    // build stays here.
    const bool inProcess = !caps || (caps->m_multithreadedShaderCompilation && caps->m_GLParallelShaderCompile) ||
                           !caps->m_GLProgramBinary || !AsyncProgramBinaries();
    if (inProcess) {
        // A worker without a GL context of its own cannot compile here.
        if (context || (device && device->GetCurrentContext()))
            CompileAndLink();
        else
            SetState(ProgramState_Failed);
    } else {
        CompileInSubprocess();
    }
    if (context) {
        context->Unlock();
        // A worker may issue nothing more for a while, so its commands are flushed for the
        // contexts that share these objects.
        if (!hal::IsMainThread() && !RenderDevice::IsRenderThread())
            glFlush();
    }
    m_jobThread.store(0);
}

bool ShaderProgram_OGL::CompileAndLink()
{
    if (!CompileShaders()) {
        SetState(ProgramState_Failed);
        return false;
    }
    const GLuint program = glCreateProgram();
    m_glProgram = program;
    if (program == 0) {
        SetState(ProgramState_Failed);
        return false;
    }
    const std::uint8_t parallel = ProgramBuildFlag_Async | ProgramBuildFlag_ParallelLink;
    // Both bits are needed for a link that may stay pending. Async alone takes this branch and
    // waits for the link result inside the job.
    if ((m_buildFlags & parallel) != parallel) {
        AttachAndLink();
        CheckLinkResult();
        return GetState() == ProgramState_Ready;
    }
    AttachAndLink();
    const DeviceCaps* caps = Caps();
    if (caps && caps->m_GLParallelShaderCompile) {
        GLint complete = 0;
        // This query does not block. If the link is still running, the state is left at
        // LinkPending and PollBuild finishes the work later.
        glGetProgramiv(program, GL_COMPLETION_STATUS_KHR, &complete);
        if (complete == 0) {
            SetState(ProgramState_LinkPending);
            return true;
        }
    }
    CheckLinkResult();
    return true;
}

bool ShaderProgram_OGL::CompileShaders()
{
    for (int i = 0; i < 3; ++i) {
        Stage& stage = m_stages[i];
        if (stage.source.empty())
            continue;
        ShaderCache& cache = GetShaderCache(kStageTypes[i]);
        // Programs with the same stage text share one shader object. If a stage fails, those
        // already fetched stay in m_stages until Release hands them back.
        stage.object = cache.FindOrCompile(stage.hash, stage.source, m_buildFlags);
        if (stage.object->GetState() != ShaderObjectState_Compiled)
            return false;
    }
    return true;
}

void ShaderProgram_OGL::AttachAndLink()
{
    SetState(ProgramState_Linking);
    const GLuint program = m_glProgram;
    const DeviceCaps* caps = Caps();
    // The hint takes effect at the next link, so it has to be set before glLinkProgram for
    // ReadBinary to get a binary afterwards.
    if (caps && caps->m_GLProgramBinary)
        glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    // The shared shaders' link locks, taken in address order.
    std::array<std::mutex*, 3> locks{};
    std::size_t lockCount = 0;
    for (const Stage& stage : m_stages) {
        // A placeholder has no GL shader to attach.
        const GLuint shader = stage.object ? stage.object->GetGLName() : 0;
        if (shader != 0 && shader != ShaderObject::kPlaceholderName) {
            glAttachShader(program, shader);
            locks[lockCount++] = &stage.object->LinkMutex();
        }
    }
    // Bindings also take effect at the link: the attribute at index 2 is read from location 2,
    // whatever the shader text's order.
    for (std::size_t i = 0; i < m_attributes.size(); ++i)
        glBindAttribLocation(program, static_cast<GLuint>(i), m_attributes[i].name.c_str());
    // Three at most, sorted by insertion: std::sort's path for long ranges, never taken here, is
    // seen by the optimiser as reading past the array.
    for (std::size_t i = 1; i < lockCount; ++i)
        for (std::size_t j = i; j > 0 && std::less<>()(locks[j], locks[j - 1]); --j)
            std::swap(locks[j], locks[j - 1]);
    // One common order keeps two threads that link programs sharing the same two shaders from each
    // holding one lock and waiting for the other.
    for (std::size_t i = 0; i < lockCount; ++i)
        locks[i]->lock();
    glLinkProgram(program);
    if (!caps || !caps->m_GLParallelShaderCompile) {
        GLint linked = 0;
        // Asking for the status makes the driver finish the link while the shaders are still
        // locked. With parallel compilation that would block, so it is skipped.
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
    }
    for (std::size_t i = lockCount; i > 0; --i)
        locks[i - 1]->unlock();
}

void ShaderProgram_OGL::CheckLinkResult()
{
    const bool linked = ValidateLink();
    if (linked) {
        const DeviceCaps* caps = Caps();
        if (caps && caps->m_GLSync) {
            const GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            // The fence marks the end of the link commands. It is flushed so that another
            // context's wait on it can end, and kFlushedFence takes its place where sync objects
            // are missing.
            m_completionFence.store(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(fence)));
            if (fence)
                glFlush();
        } else {
            m_completionFence.store(kFlushedFence);
            glFlush();
        }
        // The linked program no longer needs the texts, so their memory is returned; the hashes
        // stay.
        for (Stage& stage : m_stages) {
            stage.source.clear();
            stage.source.shrink_to_fit();
        }
    }
    // Set last: a thread that sees Ready finds the fence and the counts already in place.
    SetState(linked ? ProgramState_Ready : ProgramState_Failed);
}

bool ShaderProgram_OGL::ValidateLink()
{
    const GLuint program = m_glProgram;
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        glGetProgramiv(program, GL_ATTACHED_SHADERS, &m_attachedShaderCount);
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &m_activeUniformCount);
        glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &m_activeAttributeCount);
        // Judged by the hashes, since the texts may already have been cleared.
        const bool compute = m_stages[kCompute].hash != 0 && m_stages[kVertex].hash == 0;
        if (compute)
            m_activeAttributeCount = 0;
        {
            // A newly linked program starts from its initial uniform values, so remembered ones
            // would wrongly suppress the first sets.
            std::lock_guard lock(m_valueCacheMutex);
            m_uniformValues.Clear();
            m_intUniforms.clear();
        }
        m_uniformCacheLocked = (m_buildFlags & ProgramBuildFlag_LockedCaches) != 0;
        return true;
    }
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
        std::vector<char> log(static_cast<std::size_t>(logLength) + 1, '\0');
        glGetProgramInfoLog(program, logLength, nullptr, log.data());
    }
    // Release leaves the state at None; both callers then set Failed.
    Release();
    return false;
}

bool ShaderProgram_OGL::IsReady()
{
    for (;;) {
        const ProgramState state = GetState();
        if (state == ProgramState_Ready)
            return true;
        if (state != ProgramState_BinaryReceived)
            return false;
        // CreateFromBinary ends in Ready or Failed, so the next pass of the loop returns.
        CreateFromBinary();
    }
}

void ShaderProgram_OGL::PollBuild()
{
    const ProgramState state = GetState();
    if (state == ProgramState_LinkPending) {
        GLint complete = 0;
        glGetProgramiv(m_glProgram, GL_COMPLETION_STATUS_KHR, &complete);
        if (complete != 0) {
            // Changed before the job is queued, so the next poll does not queue a second one.
            SetState(ProgramState_LinkComplete);
            if (m_buildJob.valid())
                m_buildJob.wait();
            m_buildJob = ThreadPool::Instance()->Submit([this] {
                m_jobThread.store(hal::GetCurrentThreadId());
                RenderDevice* device = RenderDevice::Get();
                RenderContext* context = device ? device->GetCurrentContext() : nullptr;
                if (context && context->IsDeferred() && !RenderContext::IsOwnerThread(*context))
                    context = nullptr;
                if (context)
                    context->Lock();
                CheckLinkResult();
                if (context)
                    context->Unlock();
                m_jobThread.store(0);
            }).share();
        }
    } else if ((m_buildFlags & ProgramBuildFlag_Async) && !(m_buildFlags & ProgramBuildFlag_ParallelLink)) {
        // Without ParallelLink there is no pending state to look at, so polling waits for the
        // whole build.
        WaitUntilReady();
    }
    if (GetState() == ProgramState_BinaryReceived) {
        CreateFromBinary();
        IsReady();
    }
}

void ShaderProgram_OGL::WaitForFence()
{
    // The exchange gives the fence to exactly one caller, who waits on it and deletes it; others
    // find 0 and return.
    const std::uint64_t fence = m_completionFence.exchange(0);
    if (fence == 0)
        return;
    const DeviceCaps* caps = Caps();
    if (caps && caps->m_GLSync && fence != kFlushedFence) {
        // This makes the GPU's command stream wait, not the calling thread.
        glWaitSync(ToSync(fence), 0, GL_TIMEOUT_IGNORED);
        if (glIsSync(ToSync(fence)))
            glDeleteSync(ToSync(fence));
    } else {
        glFlush();
    }
}

void ShaderProgram_OGL::WaitUntilReady()
{
    const std::uint8_t state = m_state.load(std::memory_order_acquire);
    const bool building = (state >= ProgramState_Building && state <= ProgramState_LinkComplete) ||
                          state > ProgramState_Ready;
    // The build job itself may get here (a failed link releases the program): it never waits on
    // its own future, nor reads it (the thread that started the job may still be storing it).
    const bool inJob = m_jobThread.load() == hal::GetCurrentThreadId();
    if (!inJob && (m_buildFlags & ProgramBuildFlag_Async) && building && m_buildJob.valid()) {
        m_buildJob.wait();
        // The job may have stopped at BinaryReceived; the program is then made here, on the
        // waiting thread.
        IsReady();
    }
    // The job leaves the fence in place for the thread that will use the program.
    if (!inJob)
        WaitForFence();
}

std::uint32_t ShaderProgram_OGL::GetGLName() const
{
    // The name exists from before the link, so it is hidden until the state is Ready.
    return GetState() == ProgramState_Ready ? m_glProgram.load() : 0;
}

bool ShaderProgram_OGL::CreateFromBinary()
{
    TrackRecreated();
    for (int i = 0; i < 2; ++i) {
        Stage& stage = m_stages[i];
        if (stage.hash == 0)
            continue;
        ShaderCache& cache = GetShaderCache(kStageTypes[i]);
        ShaderCache::Lookup lookup = cache.FindOrCreate(stage.hash, stage.source);
        // A binary needs no shader objects, but the new cache entry must reach an end state, or
        // others waiting for it would never wake. An entry that already existed may be compiling
        // on another thread and is awaited.
        if (lookup.created)
            lookup.handle->MakePlaceholder();
        else
            lookup.handle->WaitUntilDone();
        stage.object = std::move(lookup.handle);
    }
    const GLuint program = glCreateProgram();
    m_glProgram = program;
    if (program == 0) {
        SetState(ProgramState_Failed);
        return false;
    }
    glProgramBinary(program, m_binaryFormat, m_binary.data(), static_cast<GLsizei>(m_binary.size()));
    for (std::size_t i = 0; i < m_attributes.size(); ++i)
        glBindAttribLocation(program, static_cast<GLuint>(i), m_attributes[i].name.c_str());
    // A driver can reject a binary, for example after an update; the link status shows it, and the
    // program then ends as Failed.
    const bool ok = ValidateLink();
    SetState(ok ? ProgramState_Ready : ProgramState_Failed);
    return ok;
}

bool ShaderProgram_OGL::ReadBinary()
{
    if (!m_binary.empty())
        return true;
    WaitUntilReady();
    GLint length = -1;
    glGetProgramiv(m_glProgram, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length <= 0)
        return false;
    m_binary.resize(static_cast<std::size_t>(length));
    GLenum format = 0;
    GLsizei written = 0;
    glGetProgramBinary(m_glProgram, length, &written, &format, m_binary.data());
    // The driver may write less than it announced: with a length of 4096 and 4000 written, 4000
    // bytes are kept.
    m_binary.resize(static_cast<std::size_t>(written > 0 ? written : 0));
    m_binaryFormat = format;
    return !m_binary.empty();
}

void ShaderProgram_OGL::SetBinary(std::uint32_t format, std::vector<std::uint8_t> binary)
{
    m_binaryFormat = format;
    m_binary = std::move(binary);
}

void ShaderProgram_OGL::RetireHandle()
{
    m_handle.id = NextGpuObjectId();
    RenderContext* context = MainContext();
    if (m_handle.residency == 1 && context && RenderDevice::IsDeferredCaller())
        context->NoteObjectReleased(&m_handle);
}

void ShaderProgram_OGL::Release()
{
    // There is nothing to free in state None, yet the handle still gets a new id.
    if (GetState() == ProgramState_None) {
        RetireHandle();
        return;
    }
    WaitUntilReady();
    // Read before ReleaseGLObjects sets the name to 0, since it decides whether the caches need
    // clearing.
    const bool hadProgram = m_glProgram != 0;
    ReleaseGLObjects();
    m_attributes.clear();
    m_attachedShaderCount = 0;
    m_activeUniformCount = 0;
    m_activeAttributeCount = 0;
    if (hadProgram) {
        {
            std::lock_guard lock(m_valueCacheMutex);
            m_uniformValues.Clear();
            m_intUniforms.clear();
        }
        std::lock_guard lock(m_nameCacheMutex);
        m_nameCache.Clear();
    }
}

void ShaderProgram_OGL::ReleaseGLObjects()
{
    WaitUntilReady();
    RetireHandle();
    for (int i = 2; i >= 0; --i) {
        Stage& stage = m_stages[i];
        if (!stage.object)
            continue;
        // Find rather than Get: at shutdown the cache may already be destroyed, and it must not be
        // created again just to take a shader back.
        if (ShaderCache* cache = FindShaderCache(kStageTypes[i]))
            cache->Release(stage.hash, stage.object);
        stage.object.Reset();
    }
    // Taking the name out leaves 0, so a second call cannot delete the same program twice.
    const GLuint program = m_glProgram.exchange(0);
    if (program != 0)
        DeleteProgramName(program);
    SetState(ProgramState_None);
}

void ShaderProgram_OGL::OnFramePresented()
{
    RenderContext* context = MainContext();
    // Once the fence has been consumed, a presented frame records no command for this program.
    if (!context || m_completionFence.load() == 0)
        return;
    context->Submit(RenderCommand::FromCallable([this](RenderContext& runner) {
        if (runner.IsResourceUsable(&m_handle))
            WaitForFence();
    }));
}

// The vertex hash leads and the compute hash counts only without one. Mixing depends on the order:
// hashes 1 and 2 give 1 ^ (2 + 0x9E3779B9 + 64 + 0) = 0x9E3779FA, while 2 and 1 give 0x9E377A38.
std::uint64_t ShaderProgram_OGL::ProgramKey(std::uint64_t vertexHash, std::uint64_t fragmentHash,
                                            std::uint64_t computeHash)
{
    if (vertexHash != 0) {
        std::uint64_t key = vertexHash;
        if (fragmentHash != 0)
            key = CombineHash(key, fragmentHash);
        return key;
    }
    return computeHash;
}

std::uint64_t ShaderProgram_OGL::GetProgramKey() const
{
    return ProgramKey(m_stages[kVertex].hash, m_stages[kFragment].hash, m_stages[kCompute].hash);
}

}  // namespace kor::render
