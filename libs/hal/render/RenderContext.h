#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/RenderContextSettings.h"
#include "hal/render/commands/RenderCommand.h"
#include "hal/render/context/GLStateApplier.h"
#include "hal/render/context/OGL/ImmediateRenderContext_OGL.h"
#include "hal/render/state/DrawState.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kor::render {

class DeferredCommandBuffers;
class RenderTarget_OGL;
class Texture_OGL;
struct DeferredFrame;
struct KeptResource;

// The front of the GL layer: one per GL context. Every operation runs at once when the context is
// immediate or the caller owns the GL context; on a deferred context other callers record it for
// the "Deferred Render" thread, which runs the frames in recording order.
class RenderContext : public DeviceResource {
public:
    // Lost until started; kind 1 (the device registers its main context as kind 0).
    RenderContext();
    // Deferred: stops and joins the render thread. Immediate: deletes the GL context.
    ~RenderContext() override;

    // Runs ReleaseDefaults of the GL context on the owning thread.
    void ReleaseDeviceObjects() override;

    // Immediate: the calling thread creates and owns the GL context. Deferred: starts the render
    // thread, which creates and owns it; true when it came up.
    bool Start(const RenderContextSettings& settings);
    // Sizes the back buffer from the drawable. True.
    bool InitialiseBackBuffer(const RenderContextSettings& settings);

    // Starts a frame: unless force, false (recording nothing) on a lost context. Counts the frame
    // statistics, resets the GL state and clears the back buffer (colour 0, depth 1, stencil 0).
    bool BeginFrame(bool force);
    // Ends the frame: binds the back buffer and then runs completion (may be empty); deferred,
    // hands the frame to the render thread (waiting until it finished the previous one).
    void EndFrame(const std::function<void()>& completion = {});
    // Immediate: presents the frame begun and ended since the last present. Deferred: the render
    // thread presents every frame it runs, unless a flush asked otherwise.
    void Present();
    // Runs task on the owning thread with the GL context locked, after everything recorded before
    // it, and returns once it ran. Any number of threads may wait at once; each task runs once.
    void WaitIdle(const std::function<void(RenderContext&)>& task, bool waitForGpu = false);
    // Runs everything recorded so far, without presenting it, and waits for the GPU.
    void Flush();
    // Deferred: ends the render thread's loop and waits for it.
    void StopRenderThread();

    // Runs command now (owner or immediate) or records it: into the open frame when the caller
    // is the recording thread, else into the list run at the next frame's start.
    void Submit(const RenderCommand& command);
    // Bytes that live until the frame is reused; {0, null, 0} unless recording into a frame.
    FrameAllocation AllocateFrameData(std::uint64_t size);
    // Keeps object alive until the frame recorded now has run (deferred only).
    template <class T>
    void RetainResource(const kor::shared_ptr<T>& object, std::int32_t flags = 0)
    {
        RetainBlock(object.GetControlBlock(), object.Get(), flags);
    }

    // A tracked GPU object was retired by a thread that records: commands about its address are
    // left out for three executed frames unless the frame running holds the object. Deferred only.
    // Waits while the render thread runs a command that checked objects (see IsResourceUsable).
    void NoteObjectReleased(const void* object);
    // An object was made again at an address that may still be listed as released.
    void NoteObjectRecreated(const void* object);
    // In a command on the owning thread: whether the object at this address may be used. While a
    // frame runs, the first check of a command takes the released-objects lock and the command keeps
    // it until it is done, so no object it checked is retired (and its GL name deleted) before it
    // used it. A recorded draw or dispatch holds the lock for its GL call too and checks the applied
    // state again when an object was retired since that state was applied. A command must not wait
    // for another thread after its first check: that thread may be waiting to retire an object.
    bool IsResourceUsable(const void* object);
    // In a command on the owning thread, before it waits on an object (a program still building,
    // say) that it checks afterwards with IsResourceUsable: false when the object was retired and
    // must not be touched (its memory may be gone already). Otherwise the object is pinned until the
    // command is done: a thread about to free it waits (WaitUntilUnpinned). One object per command.
    bool PinForWait(const void* object);
    // Before the memory of an object retired by this thread goes: waits while a command on the
    // owning thread has it pinned.
    void WaitUntilUnpinned(const void* object);
    // Adds the address to the objects the frame recorded now uses.
    void TrackObject(const void* object);

    // Recordable operations.
    void ApplyDrawState(DrawState& state);
    void DrawArrays(DrawState& state, std::uint32_t mode, std::int32_t count);
    void DrawIndexed(std::uint32_t mode, std::int32_t count, std::uint32_t firstIndex, std::uint32_t indexType);
    // Triangle ranges; the arrays are copied (into frame data when recorded).
    void MultiDrawArrays(std::int32_t n, const std::int32_t* firsts, const std::int32_t* counts);
    // offsets are byte offsets into the bound element buffer.
    void MultiDrawIndexed(std::int32_t n, const std::int32_t* counts, const std::uint64_t* offsets,
                          std::uint32_t indexType);
    // As ApplyDrawState, but a recorded command takes over the objects the draw state owns, and
    // the others are replaced by the frame's copies; the caller's state then points at those.
    void ApplyAndRecordDrawState(DrawState& state);
    // Recorded: a copy is recorded and a caller's state from the global compute pool is returned
    // to it (the pointer becomes null).
    void ApplyComputeState(ComputeState*& state);
    // Applies the state, then dispatches x by y by 1 unless the state's program was not usable.
    void DispatchCompute(ComputeState*& state, std::uint32_t x, std::uint32_t y);
    void MemoryBarrier(std::uint32_t barriers);
    void SetScissor(bool enable, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    // Clears the back buffer as mask says (0x4000 colour, 0x100 depth, 0x400 stencil).
    void Clear(const ClearColourValue& colour, float depth, std::int32_t stencil, std::uint32_t mask);
    void InsertMarker();
    void SetSwapInterval(std::int32_t interval);

    // Follows the drawable's size (forced: re-announces the current size); tells the device's
    // resources of a non-empty new size and binds the back buffer.
    void ResizeBackBuffer(bool force);
    // Binds the back buffer's framebuffer when the context is alive.
    void BindBackBuffer();
    // Takes another drawable. True.
    bool SetWindow(const kor::shared_ptr<GLSurface>& window);

    // Lock and unlock the GL context for the calling thread (ImmediateRenderContext_OGL::Lock).
    bool Lock() { return m_gl.Lock(); }
    void Unlock() { m_gl.Unlock(); }

    bool IsLost() const { return m_gl.IsLost(); }
    void SetLost() { m_gl.SetLost(true); }
    bool IsDeferred() const { return m_deferred; }
    bool IsFrameOpen() const { return m_frameOpen; }
    std::uint64_t GetOwnerThread() const { return m_gl.GetOwnerThread(); }
    ImmediateRenderContext_OGL& GetGL() { return m_gl; }
    const ImmediateRenderContext_OGL& GetGL() const { return m_gl; }
    GLStateApplier& GetState() { return m_state; }
    // Frames the render thread has run (deferred).
    std::uint64_t GetFramesRun() const { return m_framesRun.load(); }

    // True when the calling thread owns the context's GL context.
    static bool IsOwnerThread(const RenderContext& context);

    // Frame timing and teardown.
    // The render thread's latest frame (deferred), in nanoseconds of a steady clock.
    struct FrameTimes {
        std::uint64_t startNs = 0;
        std::uint64_t endNs = 0;
        std::uint64_t sinceStartNs = 0;  // from the previous frame's start to this one's
        std::uint64_t sinceEndNs = 0;    // from the previous frame's end to this one's start
        std::uint64_t durationNs = 0;
        std::uint64_t frames = 0;
    };
    FrameTimes GetFrameTimes();
    // Hears the times of every frame the render thread ran (deferred), on that thread, after the
    // frame's commands. Any thread may set or clear it; once the call that clears it returned, the
    // old listener is not running and never runs again.
    using FrameTimesListener = std::function<void(const FrameTimes&)>;
    void SetFrameTimesListener(FrameTimesListener listener);
    // Deferred: lets the stopped render thread run what was submitted since and delete its GL
    // context; returns once it did. Nothing when the thread is not stopped in its teardown.
    void AllowTeardown();

    // Textures and targets
    // Binds the target's framebuffer (null: the back buffer) when it is usable, with the
    // framebuffer invalidation before and after the switch.
    void BindRenderTarget(RenderTarget_OGL* target);
    // Copies a width x height rectangle at (sourceX, sourceY) of the target's colour attachment
    // readAttachment (null target: the back buffer) into level of texture at (x, y); textureTarget
    // -1 means the texture's own target (else a cube face). Skipped when the texture was released.
    void CopyToTexture(RenderTarget_OGL* target, Texture_OGL* texture, std::int32_t readAttachment,
                       std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t sourceX, std::int32_t sourceY,
                       std::int32_t width, std::int32_t height, std::int32_t textureTarget = -1);
    // Framebuffer blit of the mask's colour and depth (0x4000, 0x100) between two targets (null:
    // the back buffer); rectangles are x0, y0, x1, y1. filter 1 asks for linear scaling.
    // Copy programs: between two targets (neither null) an image copy, the blit or a draw with the
    // copy programs, as the blit plan decides; filter may carry its option bits (28, 30).
    void BlitRenderTarget(RenderTarget_OGL* source, RenderTarget_OGL* destination, std::uint32_t mask,
                          std::int32_t filter, const std::int32_t sourceRect[4], const std::int32_t destinationRect[4]);
    // Owning thread only (never recorded): reads width x height pixels at the origin of the
    // target's colour attachment 0 as the format's pixel format and type into destination.
    void ReadPixels(RenderTarget_OGL* target, void* destination, std::int32_t format, std::int32_t width,
                    std::int32_t height);
    // In a command on the owning thread: whether the output's target and the bound textures may
    // be used now.
    bool AreTargetsAndTexturesUsable(const PipelineState* pipeline, const OutputState* output);
    // The same for a dispatch's textures and images.
    bool AreComputeTexturesUsable(const ComputeState* state);
    // Clears a render target (null: the back buffer) when it is usable: up to four colours, one
    // per colour attachment, when mask has 0x4000; depth and stencil as the target has them.
    void Clear(RenderTarget_OGL* target, const ClearColourValue* colours, std::uint32_t count, float depth,
               std::int32_t stencil, std::uint32_t mask);

private:
    struct WaitRequest;

    bool RunsNow() const;
    // The caller opened the write frame that is open now.
    bool IsRecordingIntoFrame() const;
    void RetainBlock(SharedControlBlock* control, const void* object, std::int32_t flags);
    // Records a callable body as a typed command.
    template <class F>
    void Record(F body);
    // Runs or records a draw (dispatch) call, run as draw(context), that follows an applied state:
    // skipped when m_drawSkipped (m_dispatchSkipped) is set, which it clears.
    template <class F>
    void RecordDrawCall(F draw, bool dispatch);
    void AppendRecorded(const RenderCommand& command);
    // programKey: the retire key of the state's program, read when the state was recorded (a
    // program retired since may be gone, so it is not read again before the check).
    void ApplyValidated(VertexInputState* input, PipelineState* pipeline, OutputState* output,
                        const void* programKey);
    void ApplyComputeValidated(const ComputeState* state, const void* programKey);
    // The bodies of recorded applies: the validating apply, remembering what the draw (dispatch)
    // after it checks again when objects were retired in between.
    void ApplyRecorded(VertexInputState* input, PipelineState* pipeline, OutputState* output,
                       const void* programKey);
    void ApplyComputeRecorded(const ComputeState* state, const void* programKey);
    // Whether every object of the state may be used now (the program also has a GL name).
    bool AreDrawObjectsUsable(const VertexInputState* input, const PipelineState* pipeline,
                              const OutputState* output, const void* programKey);
    bool AreComputeObjectsUsable(const ComputeState* state, const void* programKey);
    // In a recorded draw (dispatch) on the owning thread, before its GL call: keeps the released-
    // objects lock until the command is done and sets skipped when an object of the applied state
    // was retired since it was applied.
    void HoldAppliedObjects(bool dispatch, bool& skipped);
    // The owning thread's hold on m_releasedObjectsMutex (see IsResourceUsable).
    void LockReleasedObjects();
    // Also ends the command's pin (see PinForWait).
    void UnlockReleasedObjects()
    {
        if (m_releasedObjectsLocked) {
            m_releasedObjectsLocked = false;
            const bool pinned = m_pinned != nullptr;
            m_pinned = nullptr;
            m_releasedObjectsMutex.unlock();
            if (pinned)
                m_unpinned.notify_all();
        } else if (m_pinned) {
            {
                std::lock_guard<std::mutex> lock(m_releasedObjectsMutex);
                m_pinned = nullptr;
            }
            m_unpinned.notify_all();
        }
    }
    // Buffers: every buffer the states name may be used by the command being run (and the
    // bound ones have GL names).
    bool AreBuffersUsable(const VertexInputState* input, const PipelineState* pipeline);
    bool AreBuffersUsable(const ComputeState& state);
    void ClearBackBuffer();
    void RenderThreadMain(const RenderContextSettings* settings);
    void RunDeferredFrames();
    void ServeWaitRequests();
    void AgeReleasedObjects();
    // Lets go of kept objects with these flags in both frames and in the carried list.
    void DropKeptResources(std::int32_t flags);

    // Frame fences, timing and teardown.
    void RecordFrameStart();
    void RecordFrameEnd();
    // The recording thread's GL work (uploads on its shared context) is done before the frame's
    // commands run.
    void PlaceFrameFence(DeferredFrame& frame);
    void WaitForTeardown();
    std::mutex m_frameTimesMutex;
    FrameTimes m_frameTimes;
    std::mutex m_frameListenerMutex;
    FrameTimesListener m_frameListener;
    std::mutex m_teardownMutex;
    std::condition_variable m_teardownChanged;
    bool m_renderLoopFinished = false;
    bool m_teardownAllowed = false;
    bool m_renderThreadDone = false;

    ImmediateRenderContext_OGL m_gl;
    GLStateApplier m_state;
    bool m_deferred = false;
    bool m_frameOpen = false;
    // A frame was begun since the last present (immediate; a flush's frame does not count).
    bool m_framePending = false;
    bool m_drawSkipped = false;
    bool m_dispatchSkipped = false;

    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_present{true};
    std::atomic<bool> m_threadStarted{false};
    bool m_threadContextOk = false;
    std::atomic<std::uint64_t> m_framesRun{0};
    std::unique_ptr<DeferredCommandBuffers> m_buffers;
    DeferredFrame* m_writeFrame = nullptr;
    DeferredFrame* m_renderFrame = nullptr;
    // The thread that opened the write frame; only it touches m_writeFrame.
    std::atomic<std::uint64_t> m_recordingThread{0};

    std::mutex m_pendingMutex;
    std::vector<RenderCommand> m_pending;
    std::vector<KeptResource> m_carriedResources;
    std::vector<const void*> m_pendingTracked;

    std::mutex m_releasedObjectsMutex;
    std::unordered_map<const void*, std::uint8_t> m_releasedObjects;
    // Retirements noted so far (under m_releasedObjectsMutex).
    std::uint64_t m_releaseCount = 0;
    // The owning thread holds m_releasedObjectsMutex for the command it runs.
    bool m_releasedObjectsLocked = false;
    // The object the running command waits on before its first check (written by the owning thread
    // under m_releasedObjectsMutex); m_unpinned is told when it is let go.
    const void* m_pinned = nullptr;
    std::condition_variable m_unpinned;
    // The states of the last recorded apply whose checks held the lock, and the retirements noted
    // by then (owning thread; cleared at each frame's start). draw (dispatch) false: the next draw
    // (dispatch) has nothing to check again.
    struct AppliedObjects {
        const VertexInputState* input = nullptr;
        const PipelineState* pipeline = nullptr;
        const OutputState* output = nullptr;
        const ComputeState* compute = nullptr;
        const void* programKey = nullptr;
        const void* computeProgramKey = nullptr;
        bool draw = false;
        bool dispatch = false;
        std::uint64_t drawReleaseCount = 0;
        std::uint64_t dispatchReleaseCount = 0;
    } m_applied;
    std::mutex m_recreatedObjectsMutex;
    std::vector<const void*> m_recreatedObjects;

    // Posted wait requests: each is served once, in posting order.
    std::mutex m_waitMutex;
    std::condition_variable m_waitDone;
    std::deque<WaitRequest*> m_waitRequests;
    std::atomic<int> m_waitCount{0};
};

}  // namespace kor::render
