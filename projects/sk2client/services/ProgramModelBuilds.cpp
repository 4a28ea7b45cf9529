/*
 * Supplies what model builders need to make runtime models: a context that names this object as
 * the renderer, plus a worker pool and an archive reader. Refresh fills in the context and can be
 * called again when the pool or client changes. Separately, UpdateFrame adds up frame time and,
 * about once a second, logs how the model counters have moved since the previous report.
 */
#include "sk2client/services/ProgramModelBuilds.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "graphics/models/ModelActivity.h"
#include "graphics/view/MaterialList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/TextureDefinitions.h"

#include <string>

namespace kor {
namespace {

// The client's debug level (lines for whoever watches it run).
constexpr int kModelActivityLogLevel = 10;

}  // namespace

// The context points back at this object, so the context and copies of it are usable only while
// this object lives at the same address.
ProgramModelBuilds::ProgramModelBuilds() { m_context.renderer = this; }

ProgramModelBuilds::~ProgramModelBuilds() = default;

shared_ptr<graphics::AssetModel> ProgramModelBuilds::CreateModel()
{
    return graphics::MakeRuntimeModel();
}

bool ProgramModelBuilds::AreMaterialsReady()
{
    return m_materials && m_materials->IsReady() && graphics::TextureDefinitionTable::Get().GetCount() > 0;
}

void ProgramModelBuilds::Refresh(AssetWorkerPool* pool, Kx5Client* content)
{
    m_context.pool = pool;
    const config::ArchiveDescriptor* archive =
        content ? config::GetArchiveGlobal(config::ModelContentSource::kModelArchive) : nullptr;
    if (!archive) {
        // Clears the context's pointer alone; the reader stays in m_content, so a later call with
        // the same client uses it again.
        m_context.content = nullptr;
        return;
    }
    // Clients are told apart by address. The same client keeps its reader across calls; a
    // different one gets a new reader and the old one is destroyed, so the context is repointed
    // below.
    if (content != m_client || !m_content) {
        m_content = std::make_unique<config::Kx5ModelContent>(*content, *archive);
        m_client = content;
    }
    m_context.content = m_content.get();
}

namespace {

// "N models submitted, primitive draws per pass: <pass> n ..., M waiting for programs, A with their
// material atlas" since last.
std::string ViewDrawsText(const graphics::ModelActivity& now, const graphics::ModelActivity& last)
{
    std::string passes;
    // The counters are running totals, so each figure is a difference: 150 draws now against 120
    // last gives 30. Passes without new draws are left out.
    for (std::size_t pass = 0; pass < now.viewDrawsPerPass.size(); ++pass)
        if (const std::uint64_t draws = now.viewDrawsPerPass[pass] - last.viewDrawsPerPass[pass])
            passes += " " + std::string(graphics::GetPassTypeName(static_cast<std::uint32_t>(pass))) + " " +
                      std::to_string(draws);
    return std::to_string(now.viewSubmissions - last.viewSubmissions) +
           " models submitted, primitive draws per pass:" + (passes.empty() ? std::string(" none") : passes) + ", " +
           std::to_string(now.viewDrawsWaiting - last.viewDrawsWaiting) + " waiting for programs, " +
           std::to_string(now.viewAtlasDraws - last.viewAtlasDraws) + " with their material atlas, " +
           std::to_string(now.posedDraws - last.posedDraws) + " posed by their bones (" +
           std::to_string(now.turnedDraws - last.turnedDraws) + " turned from their rest pose)";
}

}  // namespace

void ProgramModelBuilds::UpdateFrame(float seconds)
{
    m_sinceReport += seconds;
    // Frame times summed as floats fall a little short of a whole second.
    if (m_sinceReport < 1.0f - 1e-4f)
        return;
    // Reset to zero, not reduced by one: a frame of 2.5 seconds gives one report, whose
    // differences then cover the whole 2.5 seconds.
    m_sinceReport = 0.0f;
    // One snapshot serves both the text and the next baseline, so counts that move while the line
    // is built fall into the next report.
    const graphics::ModelActivity activity = graphics::GetModelActivity();
    const std::string line = "models: " + std::to_string(activity.decoded) + " decoded, " +
                             std::to_string(activity.rejected) + " refused, " +
                             std::to_string(activity.uploadsQueued - activity.uploadsFinished) + " uploading, " +
                             std::to_string(activity.uploadsFinished) + " uploads finished; last second " +
                             std::to_string(activity.modelsDrawn - m_reportedDraws.modelsDrawn) +
                             " models drawn, " +
                             std::to_string(activity.drawBlockUploads - m_reportedDraws.drawBlockUploads) +
                             " draw-block uploads, " + std::to_string(activity.drawBlocksKept) +
                             " draw blocks kept; scene views " + ViewDrawsText(activity, m_reportedDraws);
    m_reportedDraws = activity;
    core::Logger::Get().Write(line, kModelActivityLogLevel);
}

}  // namespace kor
