// Particle system definition files on arbitrary bytes: the decoder either fails or gives a
// definition whose instances step a few frames without reading outside anything; a decoded
// definition's emitters all point back at it.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::graphics::ParticleSystemDefinition definition;
    kor::io::ByteReader reader(data, size);
    if (!definition.Decode(reader))
        return 0;
    std::vector<kor::graphics::ParticleEmitterInstance> instances;
    for (const kor::graphics::ParticleEmitterDefinition& emitter : definition.m_emitters) {
        kor::fuzz::Check(emitter.m_system == &definition);
        // Content may ask for up to 65,535 particles: keep the run short.
        if (emitter.m_maxParticles <= 256)
            instances.emplace_back(&emitter);
    }
    kor::math::Matrix4 system, target;
    target.m[3][0] = 100.0f;
    for (int frame = 0; frame < 4; ++frame) {
        for (kor::graphics::ParticleEmitterInstance& instance : instances) {
            instance.Update(0.05f, system, target);
            kor::fuzz::Check(instance.m_particles.m_seeds.size() == instance.m_particles.Count());
        }
    }
    return 0;
}
