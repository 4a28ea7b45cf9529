/*
 * Checks the animation graph decoder against the writer: complete graphs must come back equal,
 * while damaged or oversized input must give an empty entry and, where a test asks for it, a
 * reason. Most cases build a definition, write it to bytes, decode these and compare the result
 * with the start. The last test goes through the definition manager, from installing the decoder
 * to finding entries by id.
 */
#include "graphics/animation/AnimGraphDefinition.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/animation/testing/AnimGraphWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

TEST(AnimGraphDefinitionTest, BothTypesRoundTripWithEveryNodeKindNested)
{
    const AnimGraphDefinition machine = SampleAnimGraph();
    std::string error;
    const AnimGraphEntry single = AnimGraphEntry::Decode(WriteAnimGraph(machine), &error);
    // The checks below dereference the machine, so a failed decode has to stop the test here and
    // print its reason.
    ASSERT_TRUE(single.machine) << error;
    EXPECT_EQ(single.type, 0);
    EXPECT_EQ(*single.machine, machine);
    // State 1 is the node state: its second child is the node of unknown type, and its first child
    // holds the two-dimensional space in the middle.
    EXPECT_TRUE(single.machine->states[1].node.children[1].IsMissing());
    EXPECT_EQ(single.machine->states[1].node.children[0].children[1].Kind(), AnimNodeDefinition::kBlendSpace2D);
    EXPECT_EQ(single.machine->states[0].clip.assignName, "Done\xC3\xA9");

    const AnimGraphSet layered = SampleAnimGraphSet();
    const AnimGraphEntry set = AnimGraphEntry::Decode(WriteAnimGraph(layered), &error);
    ASSERT_TRUE(set.layered) << error;
    EXPECT_EQ(set.type, 1);
    EXPECT_EQ(*set.layered, layered);
}

TEST(AnimGraphDefinitionTest, EdgeRecords)
{
    // A clip without an assignment is 18 bytes; with one, 4 skipped bytes precede the name.
    AnimClipDefinition clip{12, 0, 2, -1, false, false, "", 0};
    EXPECT_EQ(WriteAnimClip(clip).size(), 18u);
    clip.hasAssignment = true;
    clip.assignName = "A";
    // The additions are the 4 skipped bytes, 2 for "A" with its terminator and 4 for the assigned
    // value, 28 bytes in all.
    EXPECT_EQ(WriteAnimClip(clip).size(), 18u + 4 + 2 + 4);

    // No states, no transitions; no samples and no triangles; no layers.
    AnimGraphDefinition bare;
    const AnimGraphEntry none = AnimGraphEntry::Decode(WriteAnimGraph(bare));
    ASSERT_TRUE(none.machine);
    EXPECT_TRUE(none.machine->states.empty());

    AnimGraphDefinition flat;
    flat.states.resize(1);
    flat.states[0].kind = AnimStateDefinition::kNodeState;
    // The node keeps its type but has neither children nor indices, so both counts in the record
    // are 0.
    flat.states[0].node.type = AnimNodeDefinition::kBlendSpace2D;
    const AnimGraphEntry noSamples = AnimGraphEntry::Decode(WriteAnimGraph(flat));
    ASSERT_TRUE(noSamples.machine);
    EXPECT_EQ(*noSamples.machine, flat);

    const AnimGraphEntry noLayers = AnimGraphEntry::Decode(WriteAnimGraph(AnimGraphSet{}));
    ASSERT_TRUE(noLayers.layered);
    EXPECT_TRUE(noLayers.layered->layers.empty());

    // Other type bytes and a header alone keep an empty entry.
    std::string error;
    EXPECT_TRUE(AnimGraphEntry::Decode(std::vector<std::uint8_t>{0, 2, 0, 0}, &error).IsEmpty());
    EXPECT_NE(error.find("type 2"), std::string::npos);
    // One byte is not even a whole header; here no error string is passed either, which the
    // decoder has to accept.
    EXPECT_TRUE(AnimGraphEntry::Decode(std::vector<std::uint8_t>{0}).IsEmpty());
}

// The parameter is signed but is compared as unsigned, so -1 counts as 4294967295, the largest
// value.
TEST(AnimGraphDefinitionTest, ConditionsCompareUnsigned)
{
    struct Case {
        std::uint32_t op;
        std::uint32_t value;
        std::int32_t parameter;
        bool holds;
    };
    // Each row is operator, value, parameter and expected answer. In {3, 3, -1, false} the
    // parameter would be below 3 as a signed number but is far above it as unsigned, while {3, 1,
    // 0, true} passes as 0 is below 1. Operators above 4 are no condition and hold for any
    // parameter.
    const Case cases[] = {
        {1, 0, -1, true}, {0, 3, 3, true}, {0, 3, 4, false}, {2, 3, 3, true}, {3, 3, -1, false},
        {4, 0xFFFFFFFFu, -1, true}, {3, 1, 0, true}, {5, 0, 0, true}, {0xFFFFFFFFu, 7, 0, true},
    };
    for (const Case& c : cases) {
        AnimTransitionDefinition t;
        t.op = c.op;
        t.value = c.value;
        EXPECT_EQ(t.Holds(c.parameter), c.holds) << c.op << " " << c.value << " " << c.parameter;
        EXPECT_EQ(t.HasCondition(), c.op <= 4);
    }
}

// Cuts both sample records at every length from 0 up to one byte short of complete. A graph must
// not be handed out half filled, so each cut has to give an empty entry together with a reason.
TEST(AnimGraphDefinitionTest, EveryTruncationGivesAnEmptyEntry)
{
    for (const auto& bytes : {WriteAnimGraph(SampleAnimGraph()), WriteAnimGraph(SampleAnimGraphSet())}) {
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            std::string error;
            const AnimGraphEntry entry = AnimGraphEntry::Decode({bytes.data(), size}, &error);
            EXPECT_TRUE(entry.IsEmpty()) << size;
            EXPECT_FALSE(error.empty()) << size;
        }
    }
}

TEST(AnimGraphDefinitionTest, CountsAndNestingAreBounded)
{
    // A state count far beyond the bytes left is refused before anything is made.
    std::vector<std::uint8_t> huge{0, 0, 'M', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    std::string error;
    // After the header and the name "M" the record claims 4294967295 states with four bytes left,
    // so trusting the count would ask for an enormous allocation.
    EXPECT_TRUE(AnimGraphEntry::Decode(huge, &error).IsEmpty());
    EXPECT_EQ(error, "states cut short");

    // Two-way blends nested beyond the limit.
    auto nested = [](std::uint32_t depth) {
        AnimGraphDefinition machine;
        machine.states.resize(1);
        machine.states[0].kind = AnimStateDefinition::kNodeState;
        AnimNodeDefinition* node = &machine.states[0].node;
        // Each round turns the current node into a blend and steps into its first child. The
        // pointer stays good because the vector it points into is not resized again. Type 7 is no
        // known kind, so it ends a branch with a single word.
        for (std::uint32_t i = 0; i < depth; ++i) {
            node->type = AnimNodeDefinition::kTwoWayBlend;
            node->children.resize(2);
            node->children[1].type = 7;
            node = &node->children[0];
        }
        node->type = 7;
        return WriteAnimGraph(machine);
    };
    // The limit counts nodes along a path: kMaxNesting - 1 blends and the closing leaf just fit,
    // and one more blend is refused.
    EXPECT_TRUE(AnimGraphEntry::Decode(nested(AnimGraphEntry::kMaxNesting - 1)).machine);
    EXPECT_TRUE(AnimGraphEntry::Decode(nested(AnimGraphEntry::kMaxNesting), &error).IsEmpty());
    EXPECT_EQ(error, "blend nodes nested too deep");
}

TEST(AnimGraphDefinitionTest, TheInstalledDecoderFillsTheManagersTable)
{
    const auto archives = kor::config::RegisterArchives(std::nullopt, nullptr);
    kor::config::testing::FakeKx5Client content;
    kor::config::DefinitionManager manager(content, nullptr, nullptr, 1, nullptr,
                                           std::vector<std::int32_t>(kor::config::kConfigTypeCount, 2), true);
    // A new manager has no decoder until one is installed, so the check after installation proves
    // that the call did it.
    EXPECT_FALSE(manager.GetAnimGraphDecoder());
    InstallAnimGraphDecoder(manager);
    const auto& decode = manager.GetAnimGraphDecoder();
    ASSERT_TRUE(decode);
    std::string error;
    manager.GetAnimGraphs()[3] = decode(WriteAnimGraph(SampleAnimGraph()), &error);
    manager.GetAnimGraphs()[4] = decode(WriteAnimGraph(SampleAnimGraphSet()), &error);
    // The name lacks its terminator, so decoding fails and slot 5 receives an empty entry.
    manager.GetAnimGraphs()[5] = decode(std::vector<std::uint8_t>{0, 0, 'M'}, &error);
    EXPECT_FALSE(error.empty());
    const AnimGraphEntry* machine = FindAnimGraph(manager, 3);
    ASSERT_NE(machine, nullptr);
    ASSERT_TRUE(machine->machine);
    EXPECT_EQ(*machine->machine, SampleAnimGraph());
    const AnimGraphEntry* layered = FindAnimGraph(manager, 4);
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(layered->type, 1);
    // An id whose entry is empty and an id that was not stored look the same to a caller: both
    // give null.
    EXPECT_EQ(FindAnimGraph(manager, 5), nullptr);
    EXPECT_EQ(FindAnimGraph(manager, 6), nullptr);
}

}  // namespace
