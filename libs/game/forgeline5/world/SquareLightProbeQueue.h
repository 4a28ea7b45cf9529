#pragma once

#include "core/math/Vector.h"
#include "game/forgeline5/world/SquareLightingTransition.h"

#include <cstdint>
#include <list>
#include <map>
#include <vector>

namespace kor::game {

class World;

// One cube-face render of a light-probe capture, as the world-instance holder's cube-face render
// takes it.
struct CubeFaceRequest {
    math::Vector3 position;
    math::Vector3 up{0.0f, -1.0f, 0.0f};
    float nearPlane = 512.0f;
    float farPlane = 65536.0f;
    std::int32_t viewport[4] = {};
    std::int32_t viewValue = 0;
    std::int32_t passKind = 4;
    std::int32_t viewKind = 0;
    std::uint32_t faceCode = 0;
    std::int32_t faceCount = 1;
    // The capture's render flags go to the draw; no per-face flags.
    std::uint32_t drawFlags = 0;
    std::uint32_t faceFlags = 0;
};

// The renderer's side of light-probe captures: read-back targets from the light-probe effect's
// pool, the capture feature set, the cube-face render, the copy into the read-back and the
// read-back's conversion into packed irradiance. The null form captures nothing. Main thread.
class LightProbeCapture {
public:
    static constexpr std::int32_t kNoTarget = -1;
    enum class ReadBack { Success, InFlight, Failed };

    virtual ~LightProbeCapture() = default;
    // The renderer's capture-blocking value is not 0.
    virtual bool IsCaptureBlocked() const { return false; }
    // The pending 2-D batch flushed before captures, its lists cleared after them.
    virtual void FlushBatch() {}
    virtual void ClearBatchLists() {}
    // A free read-back target, or kNoTarget.
    virtual std::int32_t AllocateTarget() { return kNoTarget; }
    virtual void ReleaseTarget(std::int32_t /*target*/) {}
    // One face's edge in pixels.
    virtual std::int32_t GetFaceSize(std::int32_t /*target*/) const { return 0; }
    // The render device's class value.
    virtual std::int32_t GetDeviceClass() const { return 0; }
    // Transitions off, irradiance softly disabled, model detail forced low for one face; restored
    // after it.
    virtual void OverrideCaptureFeatures() {}
    virtual void RestoreFeatures() {}
    // The sky-box object's brightness during captures (0 otherwise).
    virtual void SetSkyBrightness(float /*brightness*/) {}
    // Renders one face into the capture target; false on failure.
    virtual bool RenderCubeFace(const CubeFaceRequest& /*request*/) { return false; }
    // Copies the capture into the read-back texture at slot x N (the projection's face order).
    virtual void CopyFace(std::int32_t /*target*/, std::int32_t /*slot*/, std::int32_t /*faceSize*/) {}
    // Drops the read-back's fences and requests it.
    virtual void RequestReadBack(std::int32_t /*target*/) {}
    // The six faces projected and packed into lighting on Success; an all-zero capture is Failed.
    virtual ReadBack ReadBackLighting(std::int32_t /*target*/, SquareIrradiance& /*lighting*/)
    {
        return ReadBack::Failed;
    }

    static LightProbeCapture& Null();
};

// The world's schedule of light-probe captures: six cube faces per square, rendered at most a budget
// of faces per call in the order of the squares' wanted priority, read back square by square into
// the squares' lighting, which then fades in over 750 ms. Main thread.
class SquareLightProbeQueue {
public:
    static constexpr std::uint32_t kFirstFace = 0x8515;
    static constexpr std::int64_t kLightingTransitionMs = 750;
    static constexpr float kCaptureHeight = 5000.0f;

    struct FaceTask {
        std::uint8_t x;
        std::uint8_t z;
        std::uint16_t face;
    };
    using Key = std::uint16_t;  // x << 8 | z

    SquareLightProbeQueue(LightProbeCapture& capture, World& world);
    // Gives back the read-back targets of captures still in progress; never throws.
    ~SquareLightProbeQueue();
    SquareLightProbeQueue(const SquareLightProbeQueue&) = delete;
    SquareLightProbeQueue& operator=(const SquareLightProbeQueue&) = delete;

    // Six faces of a square whose terrain bounds are valid, once while it is pending.
    void QueueSquare(std::uint8_t x, std::uint8_t z);
    // Forgets all work and queues every square of the world again.
    void RequeueAll();
    // Forgets all work and releases the targets (the world's reset).
    void Clear();
    // Renders at most budget faces; viewValue and viewKind go to the cube-face render unchanged.
    void Process(std::int32_t viewValue, std::int32_t budget, std::int32_t viewKind, bool loading);
    // Turns at most one ready square into lighting.
    void ProcessNextLighting();

    const std::vector<FaceTask>& GetFaceTasks() const { return m_tasks; }
    const std::vector<Key>& GetPending() const { return m_pending; }
    const std::list<Key>& GetReady() const { return m_ready; }
    bool IsBusy() const { return m_busy; }
    // The read-back target a square's probe holds (kNoTarget when none).
    std::int32_t GetTarget(std::uint8_t x, std::uint8_t z) const;

private:
    static Key MakeKey(std::uint8_t x, std::uint8_t z) { return static_cast<Key>(x << 8 | z); }
    bool IsUsable(std::uint8_t x, std::uint8_t z, bool needEnvironment);
    void RemovePending(Key key);
    void ReleaseTarget(Key key);
    // Renders and copies one face; false when it waits for a target or the render failed.
    bool CaptureFace(const FaceTask& task, std::int32_t viewValue, std::int32_t viewKind, bool loading);

    LightProbeCapture* m_capture;
    World* m_world;
    std::vector<FaceTask> m_tasks;
    std::list<Key> m_ready;
    std::vector<Key> m_pending;
    // The read-back target each square's probe holds while a capture is in progress.
    std::map<Key, std::int32_t> m_targets;
    bool m_busy = false;
};

}  // namespace kor::game
