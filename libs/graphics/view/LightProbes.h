#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/RenderList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::graphics {

class EffectRegistry;

// One read-back of a probe capture's six faces (the GL layer's read-back in the program).
class LightProbeReadback {
public:
    virtual ~LightProbeReadback() = default;
    // Its target still has a colour texture.
    virtual bool HasColourTexture() const = 0;
};

// A square's capture in progress: the read-back it holds.
struct LightProbeCaptureSlot {
    std::unique_ptr<LightProbeReadback> readback;
};

// One probe of a map square: its position and packed lighting, and per pass type the feature mask
// its sphere was last drawn with.
struct LightProbeInstance {
    math::Vector3 position;
    IrradianceSH lighting;
    FeatureMask passFeatures[2];  // GEOMETRY, FORWARD_LIGHTING
};

// The renderer's light probes: a pool of read-back objects for the squares' captures, and a
// developer display that draws each probe as a sphere showing its captured cube map (mode 1) or
// lit by its own spherical-harmonic lighting (mode 2). Main thread.
class LightProbes {
public:
    static constexpr std::int32_t kSegments = 30;
    static constexpr std::int32_t kRings = 15;
    static constexpr std::size_t kPoolCapacity = 9;
    static constexpr float kDisplayScale = 1000.0f;
    // Makes a read-back for six faces of the capture size, started; null when it cannot start.
    using ReadbackFactory = std::function<std::unique_ptr<LightProbeReadback>()>;

    explicit LightProbes(ReadbackFactory factory = {});

    // The sphere, then the pool filled up to its capacity (or until a read-back fails to start).
    void Initialise();

    // Hands a pooled read-back to a capture (a new one when the pooled one lost its texture);
    // false when the pool is empty or a new one cannot start.
    bool AcquireReadback(LightProbeCaptureSlot& capture);
    // Gives the capture's read-back back to the pool, or releases it when the pool is full.
    void ReleaseReadback(LightProbeCaptureSlot& capture);

    // Adds the probe's sphere to the GEOMETRY and FORWARD_LIGHTING buckets of the list's passes
    // when the display is on and the probe cube target has a colour texture.
    void SubmitDraws(LightProbeInstance& probe, BucketTable* tables, const RenderList& list, bool cubeTargetReady);
    // The constants of one probe draw: the irradiance block (neutral white when irradiance is
    // softly disabled) and the model matrix (scaled by 1000 at the probe's position).
    void PrepareProbeConstants(const LightProbeInstance& probe, const FeatureMask& programMask,
                               EffectRegistry& registry, IrradianceSH& irradiance, math::Matrix4& model) const;

    std::int32_t m_displayMode = 0;
    std::uint32_t m_captureSize = 0;

    const std::vector<math::Vector3>& GetPositions() const { return m_positions; }
    const std::vector<math::Vector3>& GetNormals() const { return m_normals; }
    const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }
    std::size_t GetPooledCount() const { return m_pool.size(); }
    // Indices a probe draw takes: (rings x 6 - 6) x segments.
    static std::uint32_t DrawIndexCount() { return (kRings * 6 - 6) * kSegments; }

private:
    ReadbackFactory m_factory;
    std::vector<math::Vector3> m_positions;
    std::vector<math::Vector3> m_normals;
    std::vector<std::uint32_t> m_indices;
    std::vector<std::unique_ptr<LightProbeReadback>> m_pool;
};

}  // namespace kor::graphics
