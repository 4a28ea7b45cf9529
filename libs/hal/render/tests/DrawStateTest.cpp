/*
 * Checks how a DrawState holds its sub-states and how the pools beneath hand out slots. A getter
 * creates the sub-state on demand and marks it as owned; a copy then clones what is owned and
 * shares plain pointers, while a move passes the ownership flag on. The StatePool tests use local
 * pools and compare raw addresses to see which slot comes next.
 */
#include "hal/render/state/DrawState.h"
#include "hal/render/state/StatePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kor::render {
namespace {

TEST(StatePoolTest, GrowsBySumOfBlocksAndReusesTheLastFreedSlot)
{
    StatePool<OutputState> pool(512);
    std::vector<OutputState*> objects;
    for (int i = 0; i < 512; ++i)
        objects.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetBlockCount(), 1u);
    // Fresh slots go in address order.
    EXPECT_EQ(objects[1], objects[0] + 1);
    // Object 513 opens a second block as large as all earlier ones together, 512 slots. Of the
    // next 512 allocations, 511 fill that block and the last opens a third one of 512 + 512 = 1024
    // slots.
    objects.push_back(pool.Allocate());
    ASSERT_EQ(pool.GetBlockCount(), 2u);
    EXPECT_EQ(pool.GetBlock(1).m_capacity, 512u);
    for (int i = 0; i < 512; ++i)
        objects.push_back(pool.Allocate());
    ASSERT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(pool.GetBlock(2).m_capacity, 1024u);

    // Last freed, first handed out; a hole in an earlier block is filled before later blocks.
    OutputState* middle = objects[100];
    EXPECT_TRUE(pool.Free(middle));
    EXPECT_EQ(pool.Allocate(), middle);
    OutputState* newest = objects.back();
    EXPECT_TRUE(pool.Free(newest));
    EXPECT_EQ(pool.Allocate(), newest);

    OutputState outside;
    EXPECT_FALSE(pool.Free(&outside));
    // Clear rewinds the pool to the first slot of its first block. The old pointers are stale from
    // here on, so objects[0] is compared but not dereferenced.
    pool.Clear();
    EXPECT_EQ(pool.Allocate(), objects[0]);
}

TEST(StatePoolTest, ClearDestroysLiveObjectsWithHeapStorage)
{
    StatePool<OutputState> pool(2);
    OutputState* state = pool.Allocate();
    // Five viewports exceed the inline storage, which forces a heap block. x runs from 0 to 4, so
    // element 4 of the clone shows that the contents were copied to the end.
    for (int i = 0; i < 5; ++i)
        state->m_viewports.push_back(Viewport{i, 0, 1, 1});
    EXPECT_FALSE(state->m_viewports.IsInline());
    OutputState* clone = pool.Clone(*state);
    EXPECT_EQ(clone->m_viewports.size(), 5u);
    EXPECT_EQ(clone->m_viewports[4].x, 4);
    // AddressSanitizer reports the heap blocks if Clear skipped the destructors.
    pool.Clear();
}

TEST(DrawStateTest, CopyClonesOwnedObjectsAndSharesTheRest)
{
    OutputState shared;
    DrawState source;
    source.GetPipelineState()->SetRasterOverride(RasterState{.cullFace = 0});
    // A plain assignment leaves m_ownsOutputState false, so the copy below takes the same address
    // and Release leaves this stack object alone.
    source.m_outputState = &shared;
    // Owned but still null: the source gets a default object first.
    source.m_ownsVertexInputState = true;

    DrawState copy(source);
    ASSERT_NE(source.m_vertexInputState, nullptr);
    EXPECT_TRUE(copy.m_ownsVertexInputState);
    EXPECT_NE(copy.m_vertexInputState, source.m_vertexInputState);
    EXPECT_TRUE(copy.m_ownsPipelineState);
    EXPECT_NE(copy.m_pipelineState, source.m_pipelineState);
    // The clone's effective raster is its own override, not the source's.
    EXPECT_EQ(copy.m_pipelineState->m_raster, &copy.m_pipelineState->m_rasterOverride);
    EXPECT_EQ(copy.m_pipelineState->m_raster->cullFace, 0);
    EXPECT_FALSE(copy.m_ownsOutputState);
    EXPECT_EQ(copy.m_outputState, &shared);

    PipelineState* cloned = copy.m_pipelineState;
    copy.Release();
    EXPECT_EQ(copy.m_pipelineState, nullptr);
    EXPECT_EQ(copy.m_outputState, &shared);
    // The freed clone is the next object of the global pool.
    PipelineState* again = GetPipelineStatePool().Allocate();
    EXPECT_EQ(again, cloned);
    // No DrawState owns this slot, so it has to be returned by hand.
    GetPipelineStatePool().Free(again);
}

TEST(DrawStateTest, MoveTransfersOwnershipAndSharedCopiesFreeNothing)
{
    DrawState source;
    PipelineState* owned = source.GetPipelineState();
    DrawState moved(std::move(source));
    EXPECT_EQ(moved.m_pipelineState, owned);
    EXPECT_TRUE(moved.m_ownsPipelineState);
    EXPECT_FALSE(source.m_ownsPipelineState);
    // The flag decides, not the pointer: the moved-from state keeps the address, yet Release
    // neither frees nor clears it.
    source.Release();
    EXPECT_EQ(source.m_pipelineState, owned);

    DrawState sharing;
    sharing.m_pipelineState = owned;
    {
        DrawState copy(sharing);
        EXPECT_EQ(copy.m_pipelineState, owned);
    }
    // Still allocated: freeing it now succeeds exactly once.
    moved.Release();
    EXPECT_FALSE(GetPipelineStatePool().Contains(nullptr));
}

TEST(DrawStateTest, GlobalPoolsServeManyThreads)
{
    std::vector<std::thread> threads;
    // Each pass takes one output state for the original and one for its clone.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 300; ++i) {
                DrawState state;
                state.GetOutputState()->m_clearFlags = 0x4000;
                DrawState copy(state);
                EXPECT_EQ(copy.m_outputState->m_clearFlags, 0x4000u);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace
}  // namespace kor::render
