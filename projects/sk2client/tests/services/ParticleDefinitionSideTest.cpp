// The program's particle definitions: the world's archive 61 through the archive handler, and a bad
// file leaving the earlier definition under its id.
#include "sk2client/services/ParticleDefinitionSide.h"

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "graphics/forgeline7/particles/ParticleDefinitionTable.h"
#include "test-world/ParticleWorld.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Passes each group of the test world's particle archive to the handler, which fills the table it
// was made for, then looks definitions up by the archive's own group ids. The cut-short file goes
// last because it needs a definition already stored under its id.
TEST(ParticleDefinitionSideTest, TheWorldsDefinitionsDecodeThroughTheArchiveHandler)
{
    graphics::ParticleDefinitionTable table;
    config::ArchiveHandler handler = MakeParticleDefinitionArchiveHandler(table);
    const content::testing::SyntheticArchive archive = testworld::MakeParticleArchive();
    for (const auto& [id, group] : archive.groups)
        handler.onGroup(3, static_cast<std::int32_t>(id), 1, 0, MakeKx5Buffer(group.forUse), nullptr);
    // An empty buffer reference under id 9 must add nothing, so the count below stays at four.
    handler.onGroup(3, 9, 1, 0, Kx5BufferRef(), nullptr);
    EXPECT_EQ(table.Size(), 4u);
    const auto hazy = table.Get(testworld::kParticleHazyFire);
    ASSERT_TRUE(hazy);
    // 0x06 is 0x02 | 0x04, so losing either list's bit fails here.
    EXPECT_EQ(hazy->m_summaryFlags, 0x06) << "the flame's list and the distortion list";

    const auto fire = table.Get(testworld::kParticleFire);
    ASSERT_TRUE(fire);
    // Asserted rather than expected, because indexing an empty vector next would be undefined.
    ASSERT_EQ(fire->m_emitters.size(), 2u);
    EXPECT_EQ(fire->m_emitters[0].m_particleCap, 24u);
    const auto beam = table.Get(testworld::kParticleBeam);
    ASSERT_TRUE(beam);
    EXPECT_TRUE(beam->m_emitters[0].m_repeats);
    const auto fountain = table.Get(testworld::kParticleFountain);
    ASSERT_TRUE(fountain);
    EXPECT_FLOAT_EQ(fountain->m_emitters[0].m_restartOffset, 0.5f);
    EXPECT_TRUE(fountain->m_emitters[0].m_repeats);
    EXPECT_EQ(graphics::ParticleDefinitionTable::Describe(testworld::kParticleFountain, *fountain),
              "particle definition 3 \"fountain\": 1 emitters; jet cap 60 of 1000, repeating");

    // A cut-short file under the same id is dropped; the earlier definition stays.
    const auto& whole = archive.groups.at(testworld::kParticleFire).forUse;
    // The division rounds down: 101 bytes would leave the first 50.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    handler.onGroup(3, static_cast<std::int32_t>(testworld::kParticleFire), 1, 0, MakeKx5Buffer(cut), nullptr);
    // `fire` was fetched before the cut file was sent, so a replaced or removed entry would differ
    // from it.
    EXPECT_EQ(table.Get(testworld::kParticleFire), fire);
}

}  // namespace
}  // namespace kor
