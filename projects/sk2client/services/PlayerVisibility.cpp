/*
 * Tracks how much of the local player can be seen on screen. Once a frame Update projects the
 * model's box to a pixel rectangle, copies the GPU queries' latest answers into the player's query
 * set and steps the estimator with both. Only then does it tie the set to a query batch that the
 * player's draws issue, so an estimate rests on draws from earlier frames. The set is the shared
 * state: the estimator reads its entries, and the binding step rebuilds them when they no longer
 * mirror the batch's queries.
 */
#include "sk2client/services/PlayerVisibility.h"

#include "core/log/Logger.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/view/QueryPass.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/queries/GpuQuery.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/services/GameViewWorldSide.h"
#include "sk2client/services/MovingEntitySide.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace kor {
namespace {

// The limit is strict: a mean of 0.49 counts as hidden, 0.50 as in view.
constexpr float kHiddenBelow = 0.5f;

std::string TwoPlaces(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    return text;
}

}  // namespace

ClientOcclusionQuery::ClientOcclusionQuery(kor::shared_ptr<render::GpuQuery> gpu) : m_gpu(std::move(gpu)) {}

void ClientOcclusionQuery::Release()
{
    if (m_gpu)
        m_gpu->Release();
}

// The GPU query is read before the lock is taken, so the mutex covers just the two stored fields.
// Without an answer the result is 0 and ready is false, which tells it apart from a real count of
// 0.
void ClientOcclusionQuery::Refresh()
{
    std::uint64_t answer = 0;
    const bool read = m_gpu && m_gpu->PeekResult(answer);
    std::lock_guard<std::mutex> lock(mutex);
    ready = read;
    result = read ? answer : 0;
}

std::int32_t ClientVisibilityRenderer::GetTargetWidth() const
{
    return m_renderer && m_renderer->m_queryPass ? m_renderer->m_queryPass->GetTargetWidth() : 0;
}

std::int32_t ClientVisibilityRenderer::GetTargetHeight() const
{
    return m_renderer && m_renderer->m_queryPass ? m_renderer->m_queryPass->GetTargetHeight() : 0;
}

bool ClientVisibilityRenderer::SupportsQueries() const
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return m_renderer && m_renderer->m_queryPass && device && device->deviceCaps.m_GLOcclusionQuery;
}

void LocalPlayerVisibility::Update(graphics::Renderer* renderer, ClientPlayer* player, bool enabled, float seconds,
                                   const render::ViewTransforms* view, std::int32_t width, std::int32_t height)
{
    if (!player)
        return;
    game::VisibilitySubject& subject = player->GetVisibilitySubject();
    // The rectangle of the model's box on screen: the pick capsule's ends, its radius the margin.
    subject.rect = {};
    graphics::SceneNode* node = player->GetNode();
    if (view && node && !node->GetLocalBounds().IsEmpty()) {
        const std::optional<game::SceneObject::ScreenShape> shape =
            ModelPickShape(node->GetWorldBounds(), view->uProjectionMatrix, view->uViewProjMatrix, width, height);
        if (shape) {
            // Rounded to the nearest pixel with halves away from zero: 10.5 becomes 11 and -10.5
            // becomes -11.
            subject.rect.x0 = static_cast<std::int32_t>(std::lround(shape->x0));
            subject.rect.y0 = static_cast<std::int32_t>(std::lround(shape->y0));
            subject.rect.x1 = static_cast<std::int32_t>(std::lround(shape->x1));
            subject.rect.y1 = static_cast<std::int32_t>(std::lround(shape->y1));
            subject.rect.margin = static_cast<std::int32_t>(std::lround(shape->radius));
            subject.rect.valid = true;
        }
    }
    // Answers are taken over before the estimator runs, so it works with the newest ones. Entries
    // of another query type are left alone.
    if (subject.querySet)
        for (const shared_ptr<game::OcclusionQuery>& query : subject.querySet->queries)
            if (auto* client = dynamic_cast<ClientOcclusionQuery*>(query.Get()))
                client->Refresh();
    ClientVisibilityRenderer side(renderer, m_pool);
    m_estimator.Update(enabled, &subject, seconds, side, {0, 0, width, height});
    // Runs after the estimator, so the draws get the set that the subject holds at the end of this
    // step.
    BindDrawQueries(renderer, *player);
    Log();
}

void LocalPlayerVisibility::BindDrawQueries(graphics::Renderer* renderer, ClientPlayer& player)
{
    const shared_ptr<game::OcclusionQuerySet>& set = player.GetVisibilitySubject().querySet;
    // Compared with the set of the last step. A step without a set stores null, so the same set
    // coming back later counts as taken afresh.
    const bool taken = set.Get() != m_boundSet;
    m_boundSet = set.Get();
    if (!set || !renderer) {
        player.SetDrawQueries({});
        return;
    }
    // Batches are registered with one renderer, so another renderer starts with an empty map.
    if (m_batchesOf != renderer) {
        m_batches.clear();
        m_batchesOf = renderer;
    }
    // A set seen for the first time gets an empty weak pointer here, so it takes the same path as
    // one whose batch is gone.
    shared_ptr<graphics::OcclusionQueryBatch> batch = m_batches[set.Get()].Lock();
    if (!batch) {
        // A batch of the renderer, active: while the player's draws hold it, the query pass draws
        // into its own depth target.
        batch = MakeShared<graphics::OcclusionQueryBatch>();
        batch->m_active = true;
        batch->m_queries.Initialise(render::GpuQuery::SamplesPassed, 0);
        renderer->m_queryBatches.push_back(batch);
        m_batches[set.Get()] = batch;
    }
    render::GpuQuerySet& queries = batch->m_queries;
    // A set taken afresh has released its queries: the draws make new ones.
    if (taken && queries.GetCount() > 0)
        queries.Refill(0);
    // Entry i must wrap query i of the batch. A different count or one different pointer rebuilds
    // the whole list, and the new entries have no answer until a later Refresh.
    bool same = set->queries.size() == queries.GetCount();
    for (std::size_t i = 0; same && i < set->queries.size(); ++i) {
        const auto* client = dynamic_cast<const ClientOcclusionQuery*>(set->queries[i].Get());
        same = client && client->GetGpu() == queries.Get(static_cast<std::uint32_t>(i)).Get();
    }
    if (!same) {
        set->queries.clear();
        for (std::uint32_t i = 0; i < queries.GetCount(); ++i)
            set->queries.push_back(MakeShared<ClientOcclusionQuery>(queries.Get(i)));
    }
    player.SetDrawQueries(std::move(batch));
}

void LocalPlayerVisibility::Log()
{
    const std::uint32_t samples = m_estimator.GetSampleCount();
    // Without a new sample the mean has nothing new to report.
    if (samples == m_samplesLogged)
        return;
    m_samplesLogged = samples;
    const float mean = m_estimator.GetMean();
    const std::string values = "mean " + TwoPlaces(mean) + " of the last " +
                               std::to_string(game::VisibilityEstimator::kRing) + " samples (lowest " +
                               TwoPlaces(m_estimator.GetMinimum()) + "), estimate " +
                               TwoPlaces(m_estimator.GetVisibility());
    // The first ring holds the samples taken before the queries' first answers came back.
    if (!m_fullLogged && samples >= 2 * static_cast<std::uint32_t>(game::VisibilityEstimator::kRing)) {
        m_fullLogged = true;
        core::Logger::Get().Write("local player visibility: " + values, kLogInfo);
    }
    if (!m_fullLogged)
        return;
    // The logged state starts as in view, so a low mean adds the hidden line in the same call that
    // wrote the first summary.
    const bool hidden = mean < kHiddenBelow;
    if (hidden != m_loggedHidden) {
        m_loggedHidden = hidden;
        core::Logger::Get().Write(std::string("local player visibility: ") + (hidden ? "hidden, " : "in view again, ") +
                                      values,
                                  kLogInfo);
    }
}

}  // namespace kor
