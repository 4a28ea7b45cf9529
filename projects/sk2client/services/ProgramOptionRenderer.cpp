#include "sk2client/services/ProgramOptionRenderer.h"

#include "graphics/view/postprocess/PostProcessSettings.h"

namespace kor {

ProgramOptionRenderer::ProgramOptionRenderer(TopRecord top) : m_post(std::move(top)) {}

void ProgramOptionRenderer::TopRecordPost::SetFxaaEnabled(bool enabled)
{
    if (graphics::PostProcessSettings* top = m_top())
        top->fxaa = enabled;
}

void ProgramOptionRenderer::TopRecordPost::SetFxaaQuality(std::int32_t quality)
{
    if (graphics::PostProcessSettings* top = m_top())
        top->fxaaPreset = quality;
}

void ProgramOptionRenderer::TopRecordPost::SetBloomEnabled(bool enabled)
{
    if (graphics::PostProcessSettings* top = m_top())
        top->toneMap.bloom = enabled;
}

// In the record's order: the Kawase quality, the dual-filtering count, the quality level, the
// source level and the Gaussian passes.
void ProgramOptionRenderer::TopRecordPost::SetBloomParameters(const std::array<std::int32_t, 5>& parameters)
{
    graphics::PostProcessSettings* top = m_top();
    if (!top)
        return;
    top->toneMap.bloomKawaseQuality = parameters[0];
    top->toneMap.bloomDualFilteringCount = parameters[1];
    top->toneMap.bloomQualityLevel = parameters[2];
    top->toneMap.bloomSourceLevel = parameters[3];
    top->toneMap.gaussianBloomPasses = parameters[4];
}

void ProgramOptionRenderer::TopRecordPost::SetDepthOfFieldEnabled(bool enabled)
{
    if (graphics::PostProcessSettings* top = m_top())
        top->depthOfField = enabled;
}

}  // namespace kor
