/*
 * Wraps an AssetWorkerPool as a client part that owns the pool and forwards job steps and loaders
 * to it.
 */
#include "sk2client/services/AssetJobsPart.h"

#include "content/assets/AssetWorkerPool.h"

#include <memory>

namespace kor {
namespace {

class ProgramAssetJobsPart final : public AssetJobsPart {
public:
    explicit ProgramAssetJobsPart(std::uint32_t workers) : m_pool(workers) {}
    void StepJobs() override { m_pool.StepJobs(); }
    void SetLoaders(Kx5Client* contentClient, config::DefinitionManager* definitions) override
    {
        // Both pointers go straight to the pool; this part neither keeps nor frees them.
        m_pool.SetLoaders(contentClient, definitions);
    }
    AssetWorkerPool& GetPool() override { return m_pool; }

private:
    AssetWorkerPool m_pool;
};

}  // namespace

SubsystemHandle MakeAssetWorkerPoolPart(std::uint32_t workers)
{
    return std::make_unique<ProgramAssetJobsPart>(workers);
}

}  // namespace kor
