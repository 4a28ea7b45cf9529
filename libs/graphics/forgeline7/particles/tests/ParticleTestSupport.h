/*
 * Gives particle tests a known starting state and short ways to make their inputs. The fixture
 * sets the calling thread's generator, the density scale and the frame clock; the decode helpers
 * turn bytes into owned objects, or null when decoding fails; the last helper puts one particle
 * straight into the arrays, without an emitter.
 */
#pragma once

#include "core/io/ByteReader.h"
#include "core/math/ThreadRandom.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

namespace kor::graphics::testing {

// Fixed seed, density 1 and frame clock 0 for every test; restored afterwards.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        math::ThreadRandom().state = math::Lcg30::kProgramSeed;
        SetParticleDensityScale(1.0f);
        SetParticleFrameSeconds(0.0f);
    }
    // Sets the fixed values again instead of bringing back what was there before SetUp, so a test
    // may change the clock or seed freely.
    void TearDown() override { SetUp(); }
};

inline std::unique_ptr<ParticleSystemDefinition> DecodeParticleFile(const std::vector<std::uint8_t>& bytes,
                                                                    std::string* error = nullptr)
{
    auto definition = std::make_unique<ParticleSystemDefinition>();
    io::ByteReader reader(bytes.data(), bytes.size());
    if (!definition->Decode(reader, error))
        return nullptr;
    return definition;
}

// Decodes one operator's bytes (type byte first) for the given version.
inline std::unique_ptr<ParticleOperator> DecodeParticleOperator(const std::vector<std::uint8_t>& bytes,
                                                                int version = 8)
{
    io::ByteReader reader(bytes.data(), bytes.size());
    auto op = MakeParticleOperator(reader.ReadUInt8());
    // ReadUInt8 has already taken the type byte, so Decode starts at the operator's own data.
    // HasFailed also rejects input on which Decode returned true but the reader ran into an error.
    if (!op || !op->Decode(version, reader) || reader.HasFailed())
        return nullptr;
    return op;
}

inline void AddTestParticle(ParticleArrays& arrays, const math::Vector3& position, const math::Vector3& velocity,
                            float seed = 0.5f, float age = 0.0f, float lifetime = 1.0f)
{
    arrays.AddParticle(seed, age, lifetime, position, velocity, {}, 10.0f, 10.0f, 0xFFFFFFFFu, 1, 0.0f, 0, 0.0f);
}

}  // namespace kor::graphics::testing
