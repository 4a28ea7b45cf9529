/*
 * Estimates how much of a subject can be seen by comparing the pixels that passed its occlusion
 * queries with the number its screen rectangle should yield. Update first gets a query set for the
 * subject, then takes a sample at each interval into a ring, and moves the visibility smoothly
 * towards the ring's mean.
 */
#include "game/forgeline5/entities/VisibilityEstimator.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace kor::game {

namespace {

// Share of the overlap's pixels the player's silhouette is expected to cover.
constexpr float kCoverage = 0.175f;
constexpr float kFallRate = 5.0f;
constexpr float kRiseRate = 2.0f;

}  // namespace

void VisibilityEstimator::Update(bool enabled, VisibilitySubject* subject, float dt, VisibilityRenderer& renderer,
                                 const ViewRect& view)
{
    if (!subject)
        return;
    if (!enabled) {
        m_visibility = 1.0f;
        // Dropping the reference lets AcquireSet hand the set out again.
        subject->querySet.Reset();
        return;
    }
    // Sampling begins on a later call. If queries are not supported the set stays empty and each
    // call ends here.
    if (!subject->querySet) {
        subject->querySet = AcquireSet(renderer);
        return;
    }
    m_timer -= dt;
    if (m_timer <= 0.0f)
        TakeSample(*subject->querySet, subject->rect, renderer, view);
    // The step shrinks as the mean gets near, and the clamps prevent overshoot. With dt 0.1,
    // falling from 1 towards 0.5 gives 0.75, while rising from 0.5 towards 1 gives 0.6.
    const float step = (m_mean - m_visibility) * dt;
    if (m_mean < m_visibility)
        m_visibility = std::max(m_visibility + kFallRate * step, m_mean);
    else
        m_visibility = std::min(m_visibility + kRiseRate * step, m_mean);
}

void VisibilityEstimator::TakeSample(const OcclusionQuerySet& set, const ScreenRect& rect,
                                     VisibilityRenderer& renderer, const ViewRect& view)
{
    // Adding the interval instead of setting it carries the overrun into the next wait.
    m_timer += kSampleInterval;
    const std::int32_t targetWidth = renderer.GetTargetWidth();
    const std::int32_t targetHeight = renderer.GetTargetHeight();
    // Nothing to scale by: no sample rather than a division by zero.
    if (view.width <= 0 || view.height <= 0 || targetWidth <= 0 || targetHeight <= 0)
        return;

    std::uint64_t passed = 0;
    for (const shared_ptr<OcclusionQuery>& query : set.queries) {
        std::lock_guard<std::mutex> lock(query->mutex);
        // A query without a result yet adds nothing.
        if (query->ready)
            passed += query->result;
    }

    std::int64_t xs = 0, ws = 0, ys = 0, hs = 0;
    if (rect.valid) {
        // The corners may come in either order; 64-bit sums keep the margins from overflowing.
        xs = static_cast<std::int64_t>(std::min(rect.x0, rect.x1)) - rect.margin;
        ws = std::llabs(static_cast<std::int64_t>(rect.x1) - rect.x0) + 2 * static_cast<std::int64_t>(rect.margin);
        ys = static_cast<std::int64_t>(std::min(rect.y0, rect.y1)) - rect.margin;
        hs = std::llabs(static_cast<std::int64_t>(rect.y1) - rect.y0) + 2 * static_cast<std::int64_t>(rect.margin);
    }
    const std::int64_t vx = view.x, vy = view.y, vw = view.width, vh = view.height;
    const std::int64_t overlapWidth = std::min(vx + vw, xs + ws) - std::max(xs, vx);
    const std::int64_t overlapHeight = std::min(vy + vh, ys + hs) - std::max(ys, vy);

    float sample = 0.0f;
    if (overlapWidth > 0 && overlapHeight > 0) {
        // The overlap is scaled from view to target pixels. At equal sizes, 100 by 200 expects
        // 20000 * 0.175 = 3500 pixels, so 1750 passed give 0.5.
        const float area = static_cast<float>(overlapWidth) * (static_cast<float>(targetWidth) / static_cast<float>(vw)) *
                           kCoverage * static_cast<float>(overlapHeight) *
                           (static_cast<float>(targetHeight) / static_cast<float>(vh));
        sample = std::clamp(static_cast<float>(passed) / area, 0.0f, 1.0f);
    }

    m_samples[static_cast<std::size_t>(m_next)] = sample;
    m_next = (m_next + 1) % kRing;
    m_minimum = *std::min_element(m_samples.begin(), m_samples.end());
    m_maximum = *std::max_element(m_samples.begin(), m_samples.end());
    // Divides by the full ring size, so slots not yet sampled count with the value they hold.
    m_mean = std::accumulate(m_samples.begin(), m_samples.end(), 0.0f) / static_cast<float>(kRing);
    m_hasSamples = true;
    ++m_sampleCount;
}

shared_ptr<OcclusionQuerySet> VisibilityEstimator::AcquireSet(VisibilityRenderer& renderer)
{
    if (!renderer.SupportsQueries())
        return {};
    std::vector<shared_ptr<OcclusionQuerySet>>& pool = renderer.GetQuerySetPool();
    for (shared_ptr<OcclusionQuerySet>& set : pool) {
        // A use count of 1 means only the pool still holds the set.
        if (!set || set.UseCount() != 1)
            continue;
        for (shared_ptr<OcclusionQuery>& query : set->queries)
            query->Release();
        set->queries.clear();
        set->issued = 1;
        set->reissued = 1;
        return set;
    }
    pool.push_back(MakeShared<OcclusionQuerySet>());
    return pool.back();
}

}  // namespace kor::game
