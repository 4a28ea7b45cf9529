#include "hal/render/RenderContext.h"

#include "core/Thread.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/context/DeferredFrames.h"
#include "hal/render/state/StatePool.h"
#include "heap/Pools.h"
#include "heap/ThreadId.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kor::render {
namespace {

constexpr std::uint32_t kDepthStencilBits = 0x100 | 0x400;

template <class T>
T* CloneIfOwned(T* object, bool owned, GlobalStatePool<T>& pool)
{
    return object && owned ? pool.Clone(*object) : object;
}

// The retire key of the state's program, read while the caller still holds the program.
const void* ProgramKeyOf(const PipelineState* pipeline)
{
    return pipeline && pipeline->m_program ? pipeline->m_program->GetRetireKey() : nullptr;
}

// The draw state of a recorded command: owned objects belong to the global pools (which lock)
// and go back there with the command; copies of the command clone them; the others are shared.
struct RecordedStates {
    // Takes over the objects as they are (owned ones included).
    RecordedStates(VertexInputState* input, PipelineState* pipeline, OutputState* output, bool ownsInput,
                   bool ownsPipeline, bool ownsOutput)
        : vertexInput(input), pipeline(pipeline), output(output), ownsVertexInput(ownsInput),
          ownsPipeline(ownsPipeline), ownsOutput(ownsOutput)
    {
    }
    RecordedStates(const RecordedStates& other)
        : vertexInput(CloneIfOwned(other.vertexInput, other.ownsVertexInput, GetVertexInputStatePool())),
          pipeline(CloneIfOwned(other.pipeline, other.ownsPipeline, GetPipelineStatePool())),
          output(CloneIfOwned(other.output, other.ownsOutput, GetOutputStatePool())),
          ownsVertexInput(other.ownsVertexInput), ownsPipeline(other.ownsPipeline), ownsOutput(other.ownsOutput)
    {
    }
    // Ownership moves: the objects the caller saw stay the ones the command uses.
    RecordedStates(RecordedStates&& other) noexcept
        : vertexInput(other.vertexInput), pipeline(other.pipeline), output(other.output),
          ownsVertexInput(std::exchange(other.ownsVertexInput, false)),
          ownsPipeline(std::exchange(other.ownsPipeline, false)), ownsOutput(std::exchange(other.ownsOutput, false))
    {
    }
    RecordedStates& operator=(const RecordedStates&) = delete;
    ~RecordedStates()
    {
        if (vertexInput && ownsVertexInput)
            GetVertexInputStatePool().Free(vertexInput);
        if (pipeline && ownsPipeline)
            GetPipelineStatePool().Free(pipeline);
        if (output && ownsOutput)
            GetOutputStatePool().Free(output);
    }

    // Copies of all three in the global pools, owned.
    static RecordedStates CopiesOf(VertexInputState* input, PipelineState* pipeline, OutputState* output)
    {
        return RecordedStates(CloneIfOwned(input, true, GetVertexInputStatePool()),
                              CloneIfOwned(pipeline, true, GetPipelineStatePool()),
                              CloneIfOwned(output, true, GetOutputStatePool()), input != nullptr, pipeline != nullptr,
                              output != nullptr);
    }

    VertexInputState* vertexInput;
    PipelineState* pipeline;
    OutputState* output;
    bool ownsVertexInput;
    bool ownsPipeline;
    bool ownsOutput;
};

// A compute state a recorded command owns in the global pool; copies of the command clone it.
struct RecordedCompute {
    explicit RecordedCompute(ComputeState* owned) : state(owned) {}
    RecordedCompute(const RecordedCompute& other)
        : state(other.state ? GetComputeStatePool().Clone(*other.state) : nullptr)
    {
    }
    RecordedCompute(RecordedCompute&& other) noexcept : state(std::exchange(other.state, nullptr)) {}
    RecordedCompute& operator=(const RecordedCompute&) = delete;
    ~RecordedCompute()
    {
        if (state)
            GetComputeStatePool().Free(state);
    }
    ComputeState* state;
};

// A flag one thread sets and others wait for.
struct OneShotEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;

    void Set()
    {
        std::lock_guard<std::mutex> lock(mutex);
        set = true;
        changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return set; });
    }
};

// ---- back buffer ----
// Swaps the window's buffers where it was recorded; a failed swap is fatal. Nothing on a lost
// context (the window may be gone).
struct PresentCommand {
    void operator()(RenderContext& context) const
    {
        if (!context.IsLost())
            context.GetGL().SwapBuffers();
    }
};
// ---- end back buffer ----

}  // namespace

struct RenderContext::WaitRequest {
    const std::function<void(RenderContext&)>* task;
    bool waitForGpu;
    bool done = false;
};

RenderContext::RenderContext()
{
    kind = 1;
    m_state.SetDriver(&m_gl.GetDriver().GetDrawDriver());
}

RenderContext::~RenderContext()
{
    if (m_deferred) {
        StopRenderThread();
        AllowTeardown();
        if (m_thread.joinable())
            m_thread.join();
    } else {
        m_gl.SetLost(true);
        m_gl.DeleteContext();
    }
}

void RenderContext::ReleaseDeviceObjects()
{
    // Nothing to release on a context whose GL context was never made.
    if (!m_deferred && !m_gl.GetHandle())
        return;
    WaitIdle([](RenderContext& context) { context.m_gl.ReleaseDefaults(); });
}

bool RenderContext::IsOwnerThread(const RenderContext& context)
{
    return hal::GetCurrentThreadId() == context.GetOwnerThread();
}

bool RenderContext::RunsNow() const { return !m_deferred || IsOwnerThread(*this); }

bool RenderContext::IsRecordingIntoFrame() const
{
    // The thread test comes first: other threads never read m_writeFrame.
    return hal::GetCurrentThreadId() == m_recordingThread.load() && m_writeFrame != nullptr;
}

bool RenderContext::Start(const RenderContextSettings& settings)
{
    if (!settings.deferred) {
        if (RenderDevice* device = RenderDevice::Get())
            device->SetCurrentContext(this);
        const bool ok = m_gl.CreateForWindow(settings);
        m_state.SetDefaultVertexArray(m_gl.GetDefaultVertexArray());
        m_state.SetDefaultTexture(m_gl.GetDefaultTexture());  // Textures and targets
        return ok && InitialiseBackBuffer(settings);
    }
    StopRenderThread();
    AllowTeardown();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_teardownMutex);
        m_renderLoopFinished = m_teardownAllowed = m_renderThreadDone = false;
    }
    m_deferred = true;
    m_running = true;
    m_threadStarted = false;
    m_buffers = std::make_unique<DeferredCommandBuffers>();
    m_thread = std::thread([this, &settings] { RenderThreadMain(&settings); });
    {
        // The settings stay valid: this thread waits until the render thread has used them.
        std::unique_lock<std::mutex> lock(m_waitMutex);
        m_waitDone.wait(lock, [this] { return m_threadStarted.load(); });
    }
    m_threadContextOk = m_threadContextOk && InitialiseBackBuffer(settings);
    return m_threadContextOk;
}

void RenderContext::RenderThreadMain(const RenderContextSettings* settings)
{
    hal::SetThreadName("Deferred Render");
    memory::ConfigureThreadPools(memory::PoolProfile::DeferredRender);
    if (RenderDevice* device = RenderDevice::Get())
        device->SetCurrentContext(this);
    const bool ok = m_gl.CreateForWindow(*settings);
    m_state.SetDefaultVertexArray(m_gl.GetDefaultVertexArray());
    m_state.SetDefaultTexture(m_gl.GetDefaultTexture());  // Textures and targets
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_threadContextOk = ok;
        m_threadStarted = true;
        m_waitDone.notify_all();
    }
    RunDeferredFrames();

    // Nobody may wait for this thread any more: serve who is already waiting.
    ServeWaitRequests();
    // Commands submitted until the owner allows the teardown still run below.
    WaitForTeardown();
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (ok) {
            m_gl.Lock();
            for (RenderCommand& command : m_pending)
                command.Run(*this);
            m_gl.Unlock();
        }
        m_pending.clear();
        m_carriedResources.clear();
    }
    if (ok)
        m_gl.ReleaseDefaults();
    m_gl.SetLost(true);
    m_gl.DeleteContext();
    memory::OnThreadPoolsExit();
    std::lock_guard<std::mutex> lock(m_teardownMutex);
    m_renderThreadDone = true;
    m_teardownChanged.notify_all();
}

void RenderContext::RunDeferredFrames()
{
    while (m_running.load()) {
        ServeWaitRequests();
        DeferredFrame* frame = m_buffers->AcquireForRender();
        if (!frame)
            continue;
        m_renderFrame = frame;
        m_applied = {};
        // Without a GL context (creation failed) the commands still run: they skip their GL work
        // on the lost context.
        const bool locked = m_gl.GetHandle() != nullptr;
        if (locked)
            m_gl.Lock();
        if (frame->m_hasWork) {
            if (frame->m_fence) {
                m_state.GetDriver()->WaitSync(frame->m_fence);
                m_state.GetDriver()->DeleteSync(frame->m_fence);
                frame->m_fence = nullptr;
            }
            for (RenderCommand& command : frame->m_commands) {
                if (!m_running.load())
                    break;
                ServeWaitRequests();
                command.Run(*this);
                // What the command checked it has used: retiring threads may go on.
                UnlockReleasedObjects();
            }
            if (m_present.load() && m_running.load() && !IsLost())
                m_gl.SwapBuffers();
        }
        if (locked)
            m_gl.Unlock();
        UnlockReleasedObjects();
        m_applied = {};
        m_renderFrame = nullptr;
        m_framesRun.fetch_add(1);
        m_buffers->ReleaseRendered();
    }
}

void RenderContext::ServeWaitRequests()
{
    if (m_waitCount.load() == 0)
        return;
    std::deque<WaitRequest*> requests;
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        requests.swap(m_waitRequests);
        m_waitCount.store(0);
    }
    for (WaitRequest* request : requests) {
        const bool locked = m_gl.GetHandle() != nullptr;
        if (locked)
            m_gl.Lock();
        (*request->task)(*this);
        UnlockReleasedObjects();
        if (request->waitForGpu && !IsLost())
            m_gl.GetDriver().Finish();
        if (locked)
            m_gl.Unlock();
        std::lock_guard<std::mutex> lock(m_waitMutex);
        request->done = true;
    }
    std::lock_guard<std::mutex> lock(m_waitMutex);
    m_waitDone.notify_all();
}

void RenderContext::WaitIdle(const std::function<void(RenderContext&)>& task, bool waitForGpu)
{
    if (RunsNow()) {
        m_gl.Lock();
        task(*this);
        m_gl.Unlock();
        return;
    }
    WaitRequest request{&task, waitForGpu && !IsLost()};
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        // Without a running render thread nobody would serve the request.
        if (!m_buffers || !m_threadStarted.load() || !m_running.load())
            return;
        m_waitRequests.push_back(&request);
        m_waitCount.fetch_add(1);
    }
    m_buffers->Wake();
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_waitDone.wait(lock, [&request] { return request.done; });
}

void RenderContext::StopRenderThread()
{
    if (!m_buffers)
        return;
    {
        // Under the wait mutex: a WaitIdle either posted before (and is served at the thread's
        // end) or sees the stop and returns.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_running = false;
    }
    m_buffers->Shutdown();
    {
        // The thread now waits for its teardown (AllowTeardown) and no longer needs the frames.
        std::unique_lock<std::mutex> lock(m_teardownMutex);
        m_teardownChanged.wait(lock, [this] { return m_renderLoopFinished; });
    }
    m_writeFrame = nullptr;
    m_buffers.reset();
}

template <class F>
void RenderContext::Record(F body)
{
    if (RunsNow())
        body(*this);
    else
        AppendRecorded(RenderCommand::FromCallable(std::move(body)));
}

template <class F>
void RenderContext::RecordDrawCall(F draw, bool dispatch)
{
    if (RunsNow()) {
        // Immediate, or inside a command that keeps what it checked until it is done.
        bool& skip = dispatch ? m_dispatchSkipped : m_drawSkipped;
        if (!skip)
            draw(*this);
        skip = false;
        return;
    }
    AppendRecorded(RenderCommand::FromCallable([draw, dispatch](RenderContext& context) {
        bool& skip = dispatch ? context.m_dispatchSkipped : context.m_drawSkipped;
        context.HoldAppliedObjects(dispatch, skip);
        if (!skip)
            draw(context);
        skip = false;
    }));
}

void RenderContext::AppendRecorded(const RenderCommand& command)
{
    if (IsRecordingIntoFrame()) {
        m_writeFrame->m_commands.push_back(command);
        return;
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pending.push_back(command);
}

void RenderContext::Submit(const RenderCommand& command)
{
    if (RunsNow()) {
        RenderCommand copy(command);
        copy.Run(*this);
        return;
    }
    AppendRecorded(command);
}

FrameAllocation RenderContext::AllocateFrameData(std::uint64_t size)
{
    if (RunsNow() || !IsRecordingIntoFrame())
        return {};
    return m_writeFrame->Allocate(size);
}

void RenderContext::RetainBlock(SharedControlBlock* control, const void* object, std::int32_t flags)
{
    if (!m_deferred || !m_running.load() || !control)
        return;
    if (IsRecordingIntoFrame()) {
        m_writeFrame->m_tracked.insert(object);
        m_writeFrame->m_keepAlive.emplace_back(control, object, flags);
        return;
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_carriedResources.emplace_back(control, object, flags);
}

void RenderContext::TrackObject(const void* object)
{
    if (!m_deferred || !object)
        return;
    if (IsRecordingIntoFrame()) {
        m_writeFrame->m_tracked.insert(object);
        return;
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingTracked.push_back(object);
}

void RenderContext::NoteObjectReleased(const void* object)
{
    if (!m_deferred || !object)
        return;
    {
        std::lock_guard<std::mutex> lock(m_recreatedObjectsMutex);
        m_recreatedObjects.erase(std::remove(m_recreatedObjects.begin(), m_recreatedObjects.end(), object),
                                 m_recreatedObjects.end());
    }
    // Waits while the render thread runs a command that checked objects: that command may be
    // about to use this one's GL name.
    std::lock_guard<std::mutex> lock(m_releasedObjectsMutex);
    m_releasedObjects[object] = 3;
    ++m_releaseCount;
}

void RenderContext::NoteObjectRecreated(const void* object)
{
    if (!m_deferred || !object)
        return;
    std::lock_guard<std::mutex> lock(m_recreatedObjectsMutex);
    m_recreatedObjects.push_back(object);
}

void RenderContext::LockReleasedObjects()
{
    if (!m_releasedObjectsLocked) {
        m_releasedObjectsMutex.lock();
        m_releasedObjectsLocked = true;
    }
}

bool RenderContext::IsResourceUsable(const void* object)
{
    if (!m_deferred || !object || !m_renderFrame)
        return true;
    // Kept until the command is done (RunDeferredFrames lets go after each command).
    LockReleasedObjects();
    if (m_releasedObjects.empty() || m_releasedObjects.find(object) == m_releasedObjects.end())
        return true;
    return m_renderFrame->m_tracked.count(object) != 0;
}

bool RenderContext::PinForWait(const void* object)
{
    if (!m_deferred || !object || !m_renderFrame)
        return true;
    if (m_releasedObjectsLocked)
        return IsResourceUsable(object);
    std::lock_guard<std::mutex> lock(m_releasedObjectsMutex);
    if (m_releasedObjects.find(object) != m_releasedObjects.end() && m_renderFrame->m_tracked.count(object) == 0)
        return false;
    m_pinned = object;
    return true;
}

void RenderContext::WaitUntilUnpinned(const void* object)
{
    if (!m_deferred || !object || IsOwnerThread(*this))
        return;
    std::unique_lock<std::mutex> lock(m_releasedObjectsMutex);
    m_unpinned.wait(lock, [this, object] { return m_pinned != object; });
}

void RenderContext::AgeReleasedObjects()
{
    std::unique_lock<std::mutex> lock(m_releasedObjectsMutex, std::defer_lock);
    if (!m_releasedObjectsLocked)
        lock.lock();
    for (auto it = m_releasedObjects.begin(); it != m_releasedObjects.end();) {
        if (it->second <= 1)
            it = m_releasedObjects.erase(it);
        else
            --(it++)->second;
    }
    std::lock_guard<std::mutex> recreatedLock(m_recreatedObjectsMutex);
    for (const void* object : m_recreatedObjects)
        m_releasedObjects.erase(object);
    m_recreatedObjects.clear();
}

void RenderContext::DropKeptResources(std::int32_t flags)
{
    const auto drop = [flags](std::vector<KeptResource>& kept) {
        kept.erase(std::remove_if(kept.begin(), kept.end(), [flags](const KeptResource& k) { return k.flags == flags; }),
                   kept.end());
    };
    if (m_buffers) {
        for (int i = 0; i < DeferredCommandBuffers::FrameCount(); ++i)
            drop(m_buffers->GetFrame(i).m_keepAlive);
    }
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    drop(m_carriedResources);
}

void RenderContext::ClearBackBuffer()
{
    // ---- back buffer: cleared as its target, with the target's mask ----
    const ClearColourValue black{};
    Clear(m_gl.GetBackBuffer(), &black, 1, 1.0f, 0, m_gl.GetBackBufferClearMask());
}

bool RenderContext::BeginFrame(bool force)
{
    if (!force && IsLost())
        return false;
    const bool recorded = !RunsNow();
    if (recorded) {
        if (!m_buffers)
            return false;
        DeferredFrame& frame = m_buffers->GetWriteFrame();
        {
            // Objects kept for a frame that never ran stay kept for the next one.
            std::lock_guard<std::mutex> lock(m_pendingMutex);
            for (KeptResource& kept : frame.m_keepAlive) {
                if (kept.flags == 0 && kept.control)
                    m_carriedResources.push_back(std::move(kept));
            }
        }
        frame.Reset();
        m_recordingThread = hal::GetCurrentThreadId();
        m_writeFrame = &frame;
        Record([](RenderContext& context) {
            context.m_present = true;
            context.m_drawSkipped = false;
            context.m_dispatchSkipped = false;
            context.AgeReleasedObjects();
        });
    }
    Record([](RenderContext& context) {
        context.m_gl.RunFrameStatistics();
        context.m_state.ResetCounters();
        context.m_state.SetDefaultVertexArray(context.m_gl.GetDefaultVertexArray());
        context.m_state.SetDefaultTexture(context.m_gl.GetDefaultTexture());  // Textures and targets
        if (!context.IsLost())
            context.m_state.ResetState(context.m_gl.GetBackBufferWidth(), context.m_gl.GetBackBufferHeight());
    });
    if (recorded) {
        Record([](RenderContext& context) { context.RecordFrameStart(); });
        // Commands and objects handed over by other threads since the last frame.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (RenderCommand& command : m_pending)
            m_writeFrame->m_commands.push_back(command);
        m_pending.clear();
        for (KeptResource& kept : m_carriedResources)
            m_writeFrame->m_keepAlive.push_back(std::move(kept));
        m_carriedResources.clear();
        m_writeFrame->m_tracked.insert(m_pendingTracked.begin(), m_pendingTracked.end());
        m_pendingTracked.clear();
    }
    m_frameOpen = true;
    ClearBackBuffer();
    if (!recorded)
        m_framePending = !IsLost();
    return true;
}

void RenderContext::EndFrame(const std::function<void()>& completion)
{
    m_frameOpen = false;
    Record([](RenderContext& context) {
        if (!context.IsLost())
            context.m_gl.BindBackBuffer();
        context.m_state.BindFramebuffer(0);
    });
    if (m_writeFrame && !RunsNow()) {
        Record([](RenderContext& context) { context.RecordFrameEnd(); });
        Record([](RenderContext& context) {
            // Objects kept for this frame only are let go once its commands ran.
            std::vector<KeptResource>& kept = context.m_renderFrame->m_keepAlive;
            kept.erase(std::remove_if(kept.begin(), kept.end(), [](const KeptResource& k) { return k.flags == 0; }),
                       kept.end());
        });
        if (completion)
            Record([completion](RenderContext&) { completion(); });
        PlaceFrameFence(*m_writeFrame);
        m_writeFrame->m_hasWork = true;
        m_writeFrame = nullptr;
        m_buffers->SubmitWriteFrame();
        return;
    }
    if (completion)
        completion();
}

void RenderContext::Present()
{
    if (m_deferred && !RunsNow()) {
        // ---- back buffer: a present asked for inside a recorded frame swaps there ----
        if (IsRecordingIntoFrame())
            m_writeFrame->m_commands.push_back(RenderCommand::FromCallable(PresentCommand{}));
        return;
    }
    // Only a frame that was begun since the last present is shown: presenting otherwise would show
    // a buffer nobody drew (or swap a context that is gone).
    if (!m_framePending)
        return;
    m_framePending = false;
    if (IsLost())
        return;
    m_gl.SwapBuffers();
}

void RenderContext::Flush()
{
    if (!m_deferred && !m_gl.GetHandle())
        return;
    if (!m_gl.GetSettings().sharedContext) {
        if (m_deferred && !RunsNow()) {
            if (!m_buffers)
                return;
            WaitIdle([](RenderContext& context) { context.m_present = false; });
            if (!m_frameOpen)
                BeginFrame(true);
            auto done = std::make_shared<OneShotEvent>();
            EndFrame([this, done] {
                m_present = false;
                done->Set();
            });
            if (!m_buffers->IsShutdown())
                done->Wait();
        } else {
            if (!m_frameOpen)
                BeginFrame(true);
            EndFrame();
            // What a flush ran is never presented.
            m_framePending = false;
        }
    }
    WaitIdle([](RenderContext& context) { context.m_gl.GetDriver().Finish(); });
    // The render thread is idle now: objects kept until a flush can go.
    if (m_deferred && !RunsNow() && !m_gl.GetSettings().sharedContext && m_buffers) {
        DropKeptResources(1);
        for (int i = 0; i < DeferredCommandBuffers::FrameCount(); ++i)
            m_buffers->GetFrame(i).m_tracked.clear();
    }
}

bool RenderContext::AreDrawObjectsUsable(const VertexInputState* input, const PipelineState* pipeline,
                                         const OutputState* output, const void* programKey)
{
    if (pipeline && pipeline->m_program) {
        // A program still building (or failed, or retired) has no GL name: its draw is left out.
        if (!IsResourceUsable(programKey) || pipeline->m_program->GetGLName() == 0)
            return false;
    }
    return AreBuffersUsable(input, pipeline) && AreTargetsAndTexturesUsable(pipeline, output);
}

void RenderContext::ApplyValidated(VertexInputState* input, PipelineState* pipeline, OutputState* output,
                                   const void* programKey)
{
    if (IsLost()) {
        m_drawSkipped = true;
        return;
    }
    // The wait comes before the first check: a command never waits for another thread while it
    // keeps retiring threads waiting. A program retired since the state was recorded is not
    // touched; one that is not stays until the command is done.
    if (pipeline && pipeline->m_program) {
        if (!PinForWait(programKey)) {
            m_drawSkipped = true;
            return;
        }
        const_cast<DrawProgram*>(pipeline->m_program)->WaitUntilReady();
    }
    if (!AreDrawObjectsUsable(input, pipeline, output, programKey)) {
        m_drawSkipped = true;
        return;
    }
    DrawState view;
    view.m_vertexInputState = input;
    view.m_pipelineState = pipeline;
    view.m_outputState = output;
    m_state.ApplyDrawState(view);
}

void RenderContext::ApplyDrawState(DrawState& state)
{
    OutputState* output = state.GetOutputState();
    const void* programKey = ProgramKeyOf(state.m_pipelineState);
    if (RunsNow()) {
        ApplyValidated(state.m_vertexInputState, state.m_pipelineState, output, programKey);
    } else if (IsRecordingIntoFrame()) {
        if (state.m_vertexInputState)
            state.m_vertexInputState->LookupVertexArray();
        // Copies from the frame's pools: later changes by the caller do not reach the draw.
        DeferredFrame& frame = *m_writeFrame;
        VertexInputState* input =
            state.m_vertexInputState ? frame.m_vertexInputStates.Clone(*state.m_vertexInputState) : nullptr;
        PipelineState* pipeline = state.m_pipelineState ? frame.m_pipelineStates.Clone(*state.m_pipelineState) : nullptr;
        OutputState* outputCopy = frame.m_outputStates.Clone(*output);
        frame.m_commands.push_back(
            RenderCommand::FromCallable([input, pipeline, outputCopy, programKey](RenderContext& context) {
                context.ApplyRecorded(input, pipeline, outputCopy, programKey);
            }));
    } else {
        // Off the recording thread the frame's pools are not ours: copies come from the global ones.
        AppendRecorded(RenderCommand::FromCallable(
            [copies = RecordedStates::CopiesOf(state.m_vertexInputState, state.m_pipelineState, output),
             programKey](RenderContext& context) {
                context.ApplyRecorded(copies.vertexInput, copies.pipeline, copies.output, programKey);
            }));
    }
    output->ResetClears();
}

void RenderContext::ApplyAndRecordDrawState(DrawState& state)
{
    OutputState* output = state.GetOutputState();
    const void* programKey = ProgramKeyOf(state.m_pipelineState);
    if (RunsNow()) {
        ApplyValidated(state.m_vertexInputState, state.m_pipelineState, output, programKey);
        output->ResetClears();
        return;
    }
    if (state.m_vertexInputState)
        state.m_vertexInputState->LookupVertexArray();
    if (IsRecordingIntoFrame()) {
        DeferredFrame& frame = *m_writeFrame;
        if (state.m_vertexInputState && !state.m_ownsVertexInputState)
            state.m_vertexInputState = frame.m_vertexInputStates.Clone(*state.m_vertexInputState);
        if (state.m_pipelineState && !state.m_ownsPipelineState)
            state.m_pipelineState = frame.m_pipelineStates.Clone(*state.m_pipelineState);
        if (!state.m_ownsOutputState)
            state.m_outputState = frame.m_outputStates.Clone(*state.m_outputState);
    } else {
        // Shared objects are copied so the command never reads memory the caller may change.
        if (state.m_vertexInputState && !state.m_ownsVertexInputState) {
            state.m_vertexInputState = GetVertexInputStatePool().Clone(*state.m_vertexInputState);
            state.m_ownsVertexInputState = true;
        }
        if (state.m_pipelineState && !state.m_ownsPipelineState) {
            state.m_pipelineState = GetPipelineStatePool().Clone(*state.m_pipelineState);
            state.m_ownsPipelineState = true;
        }
        if (!state.m_ownsOutputState) {
            state.m_outputState = GetOutputStatePool().Clone(*state.m_outputState);
            state.m_ownsOutputState = true;
        }
    }
    AppendRecorded(RenderCommand::FromCallable(
        [states = RecordedStates(state.m_vertexInputState, state.m_pipelineState, state.m_outputState,
                                 state.m_ownsVertexInputState, state.m_ownsPipelineState, state.m_ownsOutputState),
         programKey](RenderContext& context) {
            context.ApplyRecorded(states.vertexInput, states.pipeline, states.output, programKey);
        }));
    // The command owns them now.
    state.m_ownsVertexInputState = state.m_ownsPipelineState = state.m_ownsOutputState = false;
    state.m_outputState->ResetClears();
}

bool RenderContext::AreComputeObjectsUsable(const ComputeState* state, const void* programKey)
{
    if (!state)
        return true;
    if (state->m_program && (!IsResourceUsable(programKey) || state->m_program->GetGLName() == 0))
        return false;
    return AreBuffersUsable(*state) && AreComputeTexturesUsable(state);
}

void RenderContext::ApplyComputeValidated(const ComputeState* state, const void* programKey)
{
    if (IsLost()) {
        m_dispatchSkipped = true;
        return;
    }
    // As a draw's apply: a program retired since the state was recorded is not touched.
    if (state && state->m_program) {
        if (!PinForWait(programKey)) {
            m_dispatchSkipped = true;
            return;
        }
        const_cast<DrawProgram*>(state->m_program)->WaitUntilReady();
    }
    if (!AreComputeObjectsUsable(state, programKey)) {
        m_dispatchSkipped = true;
        return;
    }
    m_state.ApplyComputeState(state);
}

void RenderContext::ApplyRecorded(VertexInputState* input, PipelineState* pipeline, OutputState* output,
                                  const void* programKey)
{
    ApplyValidated(input, pipeline, output, programKey);
    // Only what was checked under the lock needs checking again; a skipped draw uses nothing.
    m_applied.draw = !m_drawSkipped && m_releasedObjectsLocked;
    if (m_applied.draw) {
        m_applied.input = input;
        m_applied.pipeline = pipeline;
        m_applied.output = output;
        m_applied.programKey = programKey;
        m_applied.drawReleaseCount = m_releaseCount;
    }
}

void RenderContext::ApplyComputeRecorded(const ComputeState* state, const void* programKey)
{
    ApplyComputeValidated(state, programKey);
    m_applied.dispatch = !m_dispatchSkipped && m_releasedObjectsLocked;
    if (m_applied.dispatch) {
        m_applied.compute = state;
        m_applied.computeProgramKey = programKey;
        m_applied.dispatchReleaseCount = m_releaseCount;
    }
}

void RenderContext::HoldAppliedObjects(bool dispatch, bool& skipped)
{
    if (skipped || !(dispatch ? m_applied.dispatch : m_applied.draw) || !m_renderFrame)
        return;
    LockReleasedObjects();
    std::uint64_t& seen = dispatch ? m_applied.dispatchReleaseCount : m_applied.drawReleaseCount;
    if (m_releaseCount == seen)
        return;
    // Retired since the apply: the call goes ahead only when none of its objects was. A failed
    // check leaves the count behind, so later calls after the same apply are left out too.
    const bool usable = dispatch ? AreComputeObjectsUsable(m_applied.compute, m_applied.computeProgramKey)
                                 : AreDrawObjectsUsable(m_applied.input, m_applied.pipeline, m_applied.output,
                                                        m_applied.programKey);
    if (usable)
        seen = m_releaseCount;
    else
        skipped = true;
}

void RenderContext::ApplyComputeState(ComputeState*& state)
{
    const void* programKey = state && state->m_program ? state->m_program->GetRetireKey() : nullptr;
    if (RunsNow()) {
        ApplyComputeValidated(state, programKey);
        return;
    }
    if (IsRecordingIntoFrame()) {
        ComputeState* copy = state ? m_writeFrame->m_computeStates.Clone(*state) : nullptr;
        m_writeFrame->m_commands.push_back(RenderCommand::FromCallable(
            [copy, programKey](RenderContext& context) { context.ApplyComputeRecorded(copy, programKey); }));
    } else {
        // Off the recording thread the command owns a copy in the global pool (which locks).
        AppendRecorded(RenderCommand::FromCallable(
            [copy = RecordedCompute(state ? GetComputeStatePool().Clone(*state) : nullptr),
             programKey](RenderContext& context) { context.ApplyComputeRecorded(copy.state, programKey); }));
    }
    if (state && GetComputeStatePool().Free(state))
        state = nullptr;
}

void RenderContext::DispatchCompute(ComputeState*& state, std::uint32_t x, std::uint32_t y)
{
    ApplyComputeState(state);
    RecordDrawCall(
        [x, y](RenderContext& context) {
            const RenderDevice* device = RenderDevice::Get();
            context.m_state.DispatchCompute(x, y, 1, device && device->deviceCaps.m_GLComputeShader);
        },
        true);
}

void RenderContext::MemoryBarrier(std::uint32_t barriers)
{
    Record([barriers](RenderContext& context) {
        if (!context.IsLost())
            context.m_state.GetDriver()->MemoryBarrier(barriers);
    });
}

void RenderContext::MultiDrawArrays(std::int32_t n, const std::int32_t* firsts, const std::int32_t* counts)
{
    if (n <= 0)
        return;
    const auto draw = [](RenderContext& context, std::int32_t count, const std::int32_t* f, const std::int32_t* c) {
        if (!context.m_drawSkipped) {
            const RenderDevice* device = RenderDevice::Get();
            context.m_state.MultiDrawArrays(4, count, f, c, device && device->deviceCaps.m_GLMultiDraw);
        }
        context.m_drawSkipped = false;
    };
    if (RunsNow()) {
        draw(*this, n, firsts, counts);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(std::int32_t);
    const FrameAllocation data = AllocateFrameData(2 * bytes);
    if (data.pointer) {
        auto* f = static_cast<std::int32_t*>(data.pointer);
        std::memcpy(f, firsts, bytes);
        std::memcpy(f + n, counts, bytes);
        AppendRecorded(RenderCommand::FromCallable([draw, n, f](RenderContext& context) {
            context.HoldAppliedObjects(false, context.m_drawSkipped);
            draw(context, n, f, f + n);
        }));
        return;
    }
    AppendRecorded(RenderCommand::FromCallable(
        [draw, f = std::vector<std::int32_t>(firsts, firsts + n), c = std::vector<std::int32_t>(counts, counts + n)](
            RenderContext& context) {
            context.HoldAppliedObjects(false, context.m_drawSkipped);
            draw(context, static_cast<std::int32_t>(f.size()), f.data(), c.data());
        }));
}

void RenderContext::MultiDrawIndexed(std::int32_t n, const std::int32_t* counts, const std::uint64_t* offsets,
                                     std::uint32_t indexType)
{
    if (n <= 0)
        return;
    const auto draw = [](RenderContext& context, std::int32_t count, const std::int32_t* c, const std::uint64_t* o,
                         std::uint32_t type) {
        if (!context.m_drawSkipped) {
            const RenderDevice* device = RenderDevice::Get();
            context.m_state.MultiDrawIndexed(4, count, c, o, type, device && device->deviceCaps.m_GLMultiDraw);
        }
        context.m_drawSkipped = false;
    };
    if (RunsNow()) {
        draw(*this, n, counts, offsets, indexType);
        return;
    }
    const std::size_t countBytes = (static_cast<std::size_t>(n) * sizeof(std::int32_t) + 7) / 8 * 8;
    const std::size_t offsetBytes = static_cast<std::size_t>(n) * sizeof(std::uint64_t);
    const FrameAllocation data = AllocateFrameData(countBytes + offsetBytes);
    if (data.pointer) {
        auto* bytes = static_cast<unsigned char*>(data.pointer);
        auto* c = reinterpret_cast<std::int32_t*>(bytes);
        auto* o = reinterpret_cast<std::uint64_t*>(bytes + countBytes);
        std::memcpy(c, counts, static_cast<std::size_t>(n) * sizeof(std::int32_t));
        std::memcpy(o, offsets, offsetBytes);
        AppendRecorded(RenderCommand::FromCallable(
            [draw, n, c, o, indexType](RenderContext& context) {
                context.HoldAppliedObjects(false, context.m_drawSkipped);
                draw(context, n, c, o, indexType);
            }));
        return;
    }
    AppendRecorded(RenderCommand::FromCallable(
        [draw, indexType, c = std::vector<std::int32_t>(counts, counts + n),
         o = std::vector<std::uint64_t>(offsets, offsets + n)](RenderContext& context) {
            context.HoldAppliedObjects(false, context.m_drawSkipped);
            draw(context, static_cast<std::int32_t>(c.size()), c.data(), o.data(), indexType);
        }));
}

void RenderContext::DrawArrays(DrawState& state, std::uint32_t mode, std::int32_t count)
{
    ApplyDrawState(state);
    RecordDrawCall([mode, count](RenderContext& context) { context.m_state.DrawArrays(mode, 0, count); },
                   false);
}

void RenderContext::DrawIndexed(std::uint32_t mode, std::int32_t count, std::uint32_t firstIndex,
                                std::uint32_t indexType)
{
    RecordDrawCall([mode, count, firstIndex, indexType](
                       RenderContext& context) { context.m_state.DrawIndexed(mode, count, firstIndex, indexType); },
                   false);
}

void RenderContext::SetScissor(bool enable, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    Record([=](RenderContext& context) {
        if (!context.IsLost())
            context.m_state.Scissor(enable, x, y, width, height);
    });
}

void RenderContext::Clear(const ClearColourValue& colour, float depth, std::int32_t stencil, std::uint32_t mask)
{
    Record([=](RenderContext& context) {
        if (context.IsLost() || mask == 0)
            return;
        context.m_state.BindFramebuffer(0);
        if (mask & kColourBit)
            context.m_state.ClearColour(1, &colour);
        if (mask & kDepthStencilBits)
            context.m_state.ClearDepthStencil(depth, stencil, mask);
    });
}

void RenderContext::InsertMarker()
{
    Record([](RenderContext&) {});
}

void RenderContext::SetSwapInterval(std::int32_t interval)
{
    Record([interval](RenderContext& context) { context.m_gl.SwapInterval(interval); });
}

void RenderContext::BindBackBuffer()
{
    Record([](RenderContext& context) {
        context.m_gl.BindDefaultFramebuffer();
        context.m_state.BindFramebuffer(0);
    });
}

bool RenderContext::SetWindow(const kor::shared_ptr<GLSurface>& window)
{
    if (RunsNow())
        return m_gl.InitialiseDeviceContext(window);
    Record([window](RenderContext& context) { context.m_gl.InitialiseDeviceContext(window); });
    return true;
}

}  // namespace kor::render
