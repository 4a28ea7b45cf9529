/*
 * Runs the particle manager with a pool of eight threads and checks that sharing holds up and that
 * results do not depend on threading. Both tests load the same small set of emitter and effector
 * types, place moving models into attached effect sets on the main thread, then call Update. The
 * first also creates and releases systems and answers level queries between updates. The second
 * plays one scene with and without threading and compares the particles exactly.
 */
#include "graphics/forgeline7/particles/AttachedEffectSet.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"

#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"
#include "graphics/forgeline7/particles/testing/MemoryParticleTypes.h"
#include "graphics/forgeline7/particles/testing/ParticleTypeWriter.h"
#include "graphics/forgeline7/particles/tests/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace kor::graphics {
namespace {

// Sparks pushed by a global and a cone effector, with unlinked colours and rotation steps, and a
// plain emitter; few particles each (the tests are about sharing, not volume).
void LoadStressTypes(ParticleSystemManager& manager, testing::MemoryParticleTypes& files)
{
    // files[0] holds emitter types and files[1] effectors. This type names effector 0 as global
    // and effector 1 as its own, so the indices must match the entries filled in below.
    files.files[0][0] = testing::EmitterTypeFile()
                            .Rates(8, 16)
                            .Lifetimes(10, 20)
                            .Speeds(2621, 5242)
                            .Colours(0xFFFFA000u, 0xC0FF3000u)
                            .UnlinkedColourRandom()
                            .TargetColour(0x00FF0000u)
                            .GlobalEffectors({0})
                            .Effectors({1})
                            .Rotations(0, 1024, 4)
                            .RotationSpeeds(-64, 64)
                            .Bytes();
    files.files[0][1] = testing::EmitterTypeFile().Rates(8, 16).Lifetimes(10, 20).Speeds(2621, 5242).Size(4).Bytes();
    files.files[1][0] = testing::EffectorFile().Vector(0, -262144, 0).Bytes();
    files.files[1][1] = testing::EveryOpcodeEffector();
    // Content and material count are in place before the zero-length update, and both emitter
    // types are expected right after it. The loader is given the address of files, so the caller
    // keeps them alive while the manager updates.
    manager.GetTypeLoader().SetContent(&files);
    manager.SetMaterialCount([] { return 1u; });
    manager.Update(0.0f);
    ASSERT_EQ(manager.EmitterTypes().size(), 2u);
}

struct StressModel {
    std::vector<shared_ptr<ParticleEmitterAttachment>> emitters;
    shared_ptr<ParticleEffectorAttachment> effector;
};

StressModel MakeStressModel(int index)
{
    StressModel model;
    for (int k = 0; k < 2; ++k) {
        auto attachment = MakeShared<ParticleEmitterAttachment>();
        // A model gets one emitter of either type, with the order swapped between even and odd
        // models.
        attachment->emitterType = (index + k) % 2;
        model.emitters.push_back(attachment);
    }
    model.effector = MakeShared<ParticleEffectorAttachment>();
    model.effector->effector = 1;
    return model;
}

// The model code's per-frame placing (main thread, before the update).
void PlaceStressModel(AttachedEffectSet& set, const StressModel& model, int index, int frame)
{
    // Models stand 300 apart and drift one unit per frame, so emitters move between updates. The
    // two further points passed for an emitter lie 100 along x and 100 along z from its position.
    const float x = static_cast<float>(index * 300 + frame);
    for (std::size_t k = 0; k < model.emitters.size(); ++k) {
        const float z = static_cast<float>(k) * 200.0f;
        set.AddOrUpdateEmitter(model.emitters[k], {x, 0.0f, z}, {x + 100.0f, 0.0f, z}, {x, 0.0f, z + 100.0f}, false);
    }
    set.AddOrUpdateEffector(model.effector, {x, -50.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
}

class ParticleManagerThreadTest : public testing::ParticleTest {};

TEST_F(ParticleManagerThreadTest, SystemsAndSetsUpdateInParallelWhileTheListChanges)
{
    ThreadPool pool(8, "ParticleStress");
    ParticleSystemManager manager(&pool);
    testing::MemoryParticleTypes files;
    LoadStressTypes(manager, files);
    testing::EmitterSpec spec;
    spec.duration = 0.5f;
    spec.operators = {testing::SpawnOperator(8, {.count = 6.0f, .period = 1.0f, .lifetimeMin = 0.3f, .lifetimeMax = 0.5f})};
    ASSERT_TRUE(manager.LoadDefinition(1, testing::ParticleDefinitionFile(8, "stress", 0, {spec})));
    // The emitters ask the level cache from the jobs; the main thread answers between updates.
    manager.SetLevelQuery(&manager.GetLevelCache());
    // Answers depend on x alone: 1024 gives 2, 1002, 2002, 3002 and 4002.
    const auto levels = [](std::int32_t x, std::int32_t, std::int32_t heights[5]) {
        for (std::int32_t i = 0; i < 5; ++i)
            heights[i] = x / 512 + 1000 * i;
        return true;
    };
    // Makes a fresh record per call, so no two systems share an attachment; id 1 is the definition
    // loaded above.
    const auto record = [] {
        ParticleAttachmentState state;
        state.m_attachment = MakeShared<ParticleAttachmentRecord>();
        state.m_attachment->definitionId = 1;
        return state;
    };

    std::vector<shared_ptr<ParticleSystem>> systems;
    for (int i = 0; i < 2000; ++i)
        systems.push_back(manager.CreateSystem(record()));
    std::vector<std::unique_ptr<AttachedEffectSet>> sets;
    std::vector<StressModel> models;
    for (int i = 0; i < 300; ++i) {
        sets.push_back(std::make_unique<AttachedEffectSet>(&manager));
        models.push_back(MakeStressModel(i));
    }
    for (int frame = 0; frame < 600; ++frame) {
        for (std::size_t i = 0; i < sets.size(); ++i)
            PlaceStressModel(*sets[i], models[i], static_cast<int>(i), frame);
        // The main thread releases and creates systems between updates.
        const std::size_t slot = static_cast<std::size_t>(frame * 7) % systems.size();
        // 7 and 2000 have no common factor, so 600 frames replace 600 different systems. The new
        // one exists before the assignment lets go of the old, and the size bound below leaves
        // room for one extra. The system toggled next is half the list away, never the one just
        // replaced.
        systems[slot] = manager.CreateSystem(record());
        systems[(slot + 1000) % systems.size()]->SetActive(frame % 2 == 0);
        manager.Update(1.0f / 60.0f);
        manager.GetLevelCache().Resolve(levels);
        ASSERT_LE(manager.Systems().size(), 2000u + 1u);
    }
    EXPECT_EQ(manager.Systems().size(), 2000u);
    // These counts show that births and level answers really took place, so the run cannot pass by
    // doing nothing.
    EXPECT_GT(manager.CountParticles(), 0u);
    EXPECT_GT(manager.GetLevelCache().KnownCount(), 0u);
    for (const std::unique_ptr<AttachedEffectSet>& set : sets)
        EXPECT_GT(set->ParticleCount(), 0);
}

TEST_F(ParticleManagerThreadTest, AttachedSetsGiveTheSameParticlesOnOneThreadOrMany)
{
    ThreadPool pool(8, "ParticleSame");
    std::vector<std::vector<AttachedParticle>> runs[2];
    for (int run = 0; run < 2; ++run) {
        ParticleSystemManager manager(&pool);
        // Run 0 works on one thread, run 1 on the pool; a new manager per run keeps state from
        // carrying over.
        manager.SetSingleThread(run == 0);
        testing::MemoryParticleTypes files;
        LoadStressTypes(manager, files);
        std::vector<std::unique_ptr<AttachedEffectSet>> sets;
        std::vector<StressModel> models;
        for (int i = 0; i < 40; ++i) {
            // The number derives from the set's index, so a set gets the same one in both runs and
            // a different one from its neighbours.
            sets.push_back(std::make_unique<AttachedEffectSet>(&manager, 1000u + static_cast<std::uint32_t>(i)));
            models.push_back(MakeStressModel(i));
        }
        for (int frame = 0; frame < 90; ++frame) {
            for (std::size_t i = 0; i < sets.size(); ++i)
                PlaceStressModel(*sets[i], models[i], static_cast<int>(i), frame);
            manager.Update(1.0f / 30.0f);
        }
        // Particles are collected before this run's sets and manager are destroyed. The order, set
        // then emitter, is the same in both runs, so index e pairs the same emitter below.
        for (const std::unique_ptr<AttachedEffectSet>& set : sets) {
            for (const AttachedEmitter& emitter : set->Emitters())
                runs[run].push_back(emitter.Particles());
        }
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (std::size_t e = 0; e < runs[0].size(); ++e) {
        ASSERT_EQ(runs[0][e].size(), runs[1][e].size()) << e;
        for (std::size_t p = 0; p < runs[0][e].size(); ++p) {
            const AttachedParticle& x = runs[0][e][p];
            const AttachedParticle& y = runs[1][e][p];
            // Equality is exact, not within a tolerance: threading must not change a particle even
            // by a rounding error.
            ASSERT_EQ(x.position, y.position);
            ASSERT_EQ(x.colour, y.colour);
            ASSERT_EQ(x.rotation, y.rotation);
        }
    }
    EXPECT_FALSE(runs[0].empty());
}

}  // namespace
}  // namespace kor::graphics
