#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/entities/VisibilityEstimator.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::render {
class GpuQuery;
struct ViewTransforms;
}  // namespace kor::render
namespace kor::graphics {
struct OcclusionQueryBatch;
class Renderer;
}  // namespace kor::graphics

namespace kor {

class ClientPlayer;

// One entry of a visibility query set: the GPU query of the same position that the player's model
// draws issue in the query pass; each frame takes over the last answer the render thread read
// (not ready until it read one). Main thread.
class ClientOcclusionQuery final : public game::OcclusionQuery {
public:
    explicit ClientOcclusionQuery(kor::shared_ptr<render::GpuQuery> gpu);
    void Release() override;
    void Refresh();
    const render::GpuQuery* GetGpu() const { return m_gpu.Get(); }

private:
    kor::shared_ptr<render::GpuQuery> m_gpu;
};

// The scene renderer as the estimate sees it: the query pass's depth target size, the device's
// query support and the sets' pool (kept here; each set draws through a query batch of the
// renderer, which the query pass's mode follows). No renderer: no queries, no target.
class ClientVisibilityRenderer final : public game::VisibilityRenderer {
public:
    ClientVisibilityRenderer(graphics::Renderer* renderer, std::vector<shared_ptr<game::OcclusionQuerySet>>& pool)
        : m_renderer(renderer), m_pool(pool)
    {
    }
    std::int32_t GetTargetWidth() const override;
    std::int32_t GetTargetHeight() const override;
    bool SupportsQueries() const override;
    std::vector<shared_ptr<game::OcclusionQuerySet>>& GetQuerySetPool() override { return m_pool; }

private:
    graphics::Renderer* m_renderer;
    std::vector<shared_ptr<game::OcclusionQuerySet>>& m_pool;
};

// The local player's visibility estimate, stepped once a frame by the game view: the player's
// rectangle on screen from its model box in the frame's view, the answers of its draws' queries,
// then the estimate; the set the estimate holds gets a query batch of the renderer that the
// player's model draws issue. The samples' mean is logged once a ring of them follows the first
// ring, then at every crossing of one half. Main thread.
class LocalPlayerVisibility {
public:
    // player null: nothing happens. view null or a size of 0: the rectangle is not valid.
    void Update(graphics::Renderer* renderer, ClientPlayer* player, bool enabled, float seconds,
                const render::ViewTransforms* view, std::int32_t width, std::int32_t height);
    const game::VisibilityEstimator& GetEstimator() const { return m_estimator; }

private:
    void BindDrawQueries(graphics::Renderer* renderer, ClientPlayer& player);
    void Log();

    game::VisibilityEstimator m_estimator;
    std::vector<shared_ptr<game::OcclusionQuerySet>> m_pool;
    // The renderer's batch behind each set of the pool, while the renderer keeps it.
    std::map<const game::OcclusionQuerySet*, weak_ptr<graphics::OcclusionQueryBatch>> m_batches;
    const graphics::Renderer* m_batchesOf = nullptr;
    // The set the player's draws measured with at the last step.
    const game::OcclusionQuerySet* m_boundSet = nullptr;
    std::uint32_t m_samplesLogged = 0;
    bool m_fullLogged = false;
    bool m_loggedHidden = false;
};

}  // namespace kor
