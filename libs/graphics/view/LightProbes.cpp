#include "graphics/view/LightProbes.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/FullscreenPass.h"
#include "graphics/view/SkyBoxUtilities.h"

#include <cmath>
#include <numbers>

namespace kor::graphics {
namespace {

constexpr std::uint32_t kProbeBucket = 3;

// The draw of one probe sphere in a pass's bucket; the GL draw of the sphere belongs to the
// renderer's probe display.
class LightProbeDrawItem final : public DrawObject {
public:
    explicit LightProbeDrawItem(LightProbeInstance& probe) : m_probe(probe) {}
    void Release() override { delete this; }
    void Draw(Renderer&, render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override {}
    LightProbeInstance& m_probe;
};

}  // namespace

LightProbes::LightProbes(ReadbackFactory factory) : m_factory(std::move(factory)) {}

void LightProbes::Initialise()
{
    m_positions.clear();
    m_normals.clear();
    m_positions.push_back({0.0f, 1.0f, 0.0f});
    for (std::int32_t r = 0; r < kRings - 1; ++r) {
        const double polar = std::numbers::pi * static_cast<double>(r + 1) / kRings;
        for (std::int32_t j = 0; j < kSegments; ++j) {
            const double around = 2.0 * std::numbers::pi * static_cast<double>(j) / kSegments;
            m_positions.push_back({static_cast<float>(std::sin(polar) * std::cos(around)),
                                   static_cast<float>(std::cos(polar)),
                                   static_cast<float>(std::sin(polar) * std::sin(around))});
        }
    }
    m_positions.push_back({0.0f, -1.0f, 0.0f});
    m_normals = m_positions;
    BuildSphereIndices(&m_indices, kSegments, kRings);

    while (m_pool.size() < kPoolCapacity && m_factory) {
        std::unique_ptr<LightProbeReadback> readback = m_factory();
        if (!readback)
            break;
        m_pool.push_back(std::move(readback));
    }
}

bool LightProbes::AcquireReadback(LightProbeCaptureSlot& capture)
{
    if (m_pool.empty())
        return false;
    std::unique_ptr<LightProbeReadback> readback = std::move(m_pool.back());
    m_pool.pop_back();
    if (!readback || !readback->HasColourTexture()) {
        readback = m_factory ? m_factory() : nullptr;
        if (!readback)
            return false;
    }
    capture.readback = std::move(readback);
    return true;
}

void LightProbes::ReleaseReadback(LightProbeCaptureSlot& capture)
{
    if (!capture.readback)
        return;
    if (m_pool.size() < kPoolCapacity)
        m_pool.push_back(std::move(capture.readback));
    capture.readback.reset();
}

void LightProbes::SubmitDraws(LightProbeInstance& probe, BucketTable* tables, const RenderList& list,
                              bool cubeTargetReady)
{
    if (m_displayMode == 0 || !cubeTargetReady)
        return;
    for (FullscreenPass* pass : list.m_passes) {
        const std::uint32_t type = pass->GetPassType();
        if (type != PassType_Geometry && type != PassType_ForwardLighting)
            continue;
        FeatureMask& mask = probe.passFeatures[type == PassType_Geometry ? 0 : 1];
        if (m_displayMode == 2)
            mask.Set(Feature::IRRADIANCE_LIGHTING);
        else
            mask.Clear(Feature::IRRADIANCE_LIGHTING);
        tables[type][kProbeBucket].Add(0, new LightProbeDrawItem(probe), nullptr);
    }
}

void LightProbes::PrepareProbeConstants(const LightProbeInstance& probe, const FeatureMask& programMask,
                                        EffectRegistry& registry, IrradianceSH& irradiance,
                                        math::Matrix4& model) const
{
    const bool neutral = programMask.Test(Feature::IRRADIANCE_LIGHTING) &&
                         registry.IsEnabled(static_cast<std::uint32_t>(Feature::SOFT_DISABLE_IRRADIANCE));
    irradiance = neutral ? IrradianceSH::Neutral() : probe.lighting;
    model = math::Matrix4();
    model.SetGroup(0, {kDisplayScale, 0.0f, 0.0f, 0.0f});
    model.SetGroup(1, {0.0f, kDisplayScale, 0.0f, 0.0f});
    model.SetGroup(2, {0.0f, 0.0f, kDisplayScale, 0.0f});
    model.SetGroup(3, {probe.position.x, probe.position.y, probe.position.z, 1.0f});
}

}  // namespace kor::graphics
