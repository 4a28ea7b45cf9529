#pragma once

#include "core/SharedPtr.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::game {

// One GPU occlusion query as the model renderer fills it on the render thread: its ready flag and
// samples passed, read under its mutex.
class OcclusionQuery {
public:
    virtual ~OcclusionQuery() = default;
    // Gives up the GPU object (the set is being reused).
    virtual void Release() {}

    std::mutex mutex;
    bool ready = false;
    std::uint64_t result = 0;
};

// The queries issued while one entity's model is drawn; sets circulate through the renderer's pool.
struct OcclusionQuerySet {
    std::vector<shared_ptr<OcclusionQuery>> queries;
    std::int32_t issued = 1;
    std::int32_t reissued = 1;
};

// The entity's rectangle on screen in pixels, as the last draw left it.
struct ScreenRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t margin = 0;
    bool valid = false;
};

// What the estimator reads and sets of the local player's model draw record.
struct VisibilitySubject {
    ScreenRect rect;
    shared_ptr<OcclusionQuerySet> querySet;
};

// The renderer's side: the scene target's size, query support and the pool of query sets.
class VisibilityRenderer {
public:
    virtual ~VisibilityRenderer() = default;
    virtual std::int32_t GetTargetWidth() const = 0;
    virtual std::int32_t GetTargetHeight() const = 0;
    virtual bool SupportsQueries() const = 0;
    virtual std::vector<shared_ptr<OcclusionQuerySet>>& GetQuerySetPool() = 0;
};

struct ViewRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// How much of the local player's screen area is not hidden behind scenery: samples of passed
// occlusion samples over the expected area, at most 120 a second into a ring of ten, and a value
// that follows their mean (falling at 5, rising at 2 per second of the distance). Main thread.
class VisibilityEstimator {
public:
    static constexpr int kRing = 10;
    static constexpr float kSampleInterval = 1.0f / 120.0f;

    // subject null: the entity has no draw record, nothing happens.
    void Update(bool enabled, VisibilitySubject* subject, float dt, VisibilityRenderer& renderer, const ViewRect& view);

    float GetVisibility() const { return m_visibility; }
    float GetMean() const { return m_mean; }
    float GetMinimum() const { return m_minimum; }
    float GetMaximum() const { return m_maximum; }
    bool HasSamples() const { return m_hasSamples; }
    // How many samples went into the ring so far.
    std::uint32_t GetSampleCount() const { return m_sampleCount; }
    float GetTimer() const { return m_timer; }

private:
    void TakeSample(const OcclusionQuerySet& set, const ScreenRect& rect, VisibilityRenderer& renderer,
                    const ViewRect& view);
    static shared_ptr<OcclusionQuerySet> AcquireSet(VisibilityRenderer& renderer);

    float m_timer = 0.0f;
    float m_visibility = 1.0f;
    std::array<float, kRing> m_samples = {};
    std::int32_t m_next = 0;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    float m_mean = 0.0f;
    bool m_hasSamples = false;
    std::uint32_t m_sampleCount = 0;
};

}  // namespace kor::game
