/*
 * Compares the addresses a second thread sees with those of the test's thread to show that each
 * has its own set of builders.
 */
#include "graphics/shaders/StartupConstants.h"

#include <gtest/gtest.h>

#include <thread>

namespace kor::game {
namespace {

TEST(StartupConstantsThreadTest, EachThreadHasItsOwnTwelveBuilders)
{
    const auto* mine = &GetThreadTerrainLayerBuilders();
    const TerrainLayerBuilder* myFirst = (*mine)[0].get();
    const void* theirs = nullptr;
    const TerrainLayerBuilder* theirFirst = nullptr;
    std::int32_t theirLastId = -1;
    std::thread worker([&] {
        const auto& builders = GetThreadTerrainLayerBuilders();
        theirs = &builders;
        theirFirst = builders[0].get();
        theirLastId = builders[11]->GetId();
    });
    // The join must come before the reads below: the worker writes these locals without a lock.
    worker.join();
    EXPECT_NE(theirs, static_cast<const void*>(mine));
    EXPECT_NE(theirFirst, myFirst);
    EXPECT_EQ(theirLastId, 11);
    EXPECT_EQ(&GetThreadTerrainLayerBuilders(), mine);
}

}  // namespace
}  // namespace kor::game
