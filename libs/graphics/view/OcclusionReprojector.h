#pragma once

#include "core/math/Matrix.h"
#include "graphics/view/RenderList.h"

#include <cstdint>
#include <future>
#include <memory>

namespace kor {
class ThreadPool;
}

namespace kor::graphics {

class OcclusionBuffer;

// Fills a pass's occlusion grid from another pass's grid seen from this pass's camera, one frame
// behind: each Run posts this frame's job to the worker pool and takes in the job posted on the
// previous call. Two slots alternate. Render thread; the jobs touch only their own slot.
class OcclusionReprojector {
public:
    // filterSize: side of the square whose farthest value each output cell takes; orthographic:
    // the target camera's projection needs no division by w.
    OcclusionReprojector(std::uint32_t filterSize, bool orthographic);
    // Waits for any job still running.
    ~OcclusionReprojector();
    OcclusionReprojector(const OcclusionReprojector&) = delete;
    OcclusionReprojector& operator=(const OcclusionReprojector&) = delete;

    struct Inputs {
        OcclusionBuffer* target = nullptr;
        const OcclusionBuffer* source = nullptr;
        ThreadPool* pool = nullptr;
        // The camera the source grid was drawn with; none leaves the source's camera at identity.
        const RenderList* sourceSnapshot = nullptr;
        const RenderList* list = nullptr;  // this pass's camera
        bool targetHasReadback = false;
        RenderList* targetSnapshot = nullptr;  // takes the camera of each merged job, when given
        std::uint32_t frameNumber = 0;
    };
    void Run(const Inputs& in);

    // Set by a Run that found a fresh source.
    bool IsReady() const { return m_ready; }
    // Whether the slot holds a posted job whose result was not taken in yet.
    bool IsSlotBusy(std::uint32_t slot) const { return m_slots[slot & 1].busy; }

    // One reprojection of a source grid into an output grid (the job's work). Public so that the
    // job can be timed and checked on its own.
    struct Job {
        const float* source = nullptr;
        std::uint32_t sourceWidth = 0;
        std::uint32_t sourceHeight = 0;
        math::Matrix4 sourceInverseProjection;
        math::Matrix4 sourceInverseView;
        math::Matrix4 targetViewProjection;
        bool merge = false;
        bool orthographic = false;
        std::uint32_t filterSize = 1;
        float* work = nullptr;    // width x height scratch
        float* output = nullptr;  // width x height result
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // Answers the smallest output value.
    static float Reproject(const Job& job);

private:
    struct Slot {
        std::unique_ptr<float[]> sourceCopy;
        std::unique_ptr<float[]> work;
        std::unique_ptr<float[]> output;
        std::size_t sourceCells = 0;
        std::size_t cells = 0;
        RenderList snapshot;
        std::future<float> pending;
        bool busy = false;
        bool merge = false;
    };
    void Wait(Slot& slot);
    void TakeIn(Slot& slot, const Inputs& in);

    Slot m_slots[2];
    std::uint32_t m_current = 0;
    std::uint32_t m_filterSize;
    bool m_orthographic;
    bool m_ready = false;
};

}  // namespace kor::graphics
