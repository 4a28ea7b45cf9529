// Uniform and storage buffer bindings of draw states, through the context over the recording
// driver.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/tests/OGL/RecordedCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Provides two created uniform buffers and a context with an open frame. The fake driver logs its
// calls as text, which the tests search by prefix.
class BufferBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        // Switched on before any state is applied, because one test expects repeated bindings to
        // be left out.
        m_fake.device->deviceCaps.m_cacheUniformBufferBindings = true;
        m_context = m_fake.device->GetContext();
        for (BufferInterface_OGL* buffer : {&m_a, &m_b})
            ASSERT_TRUE(buffer->Create("ubo", 0x8A11, 0x88E4, 0x88E8, 64, 0x01, nullptr));
        ASSERT_TRUE(m_context->BeginFrame(false));
        // Taking the calls empties the log, so the setup's own calls do not count in a test.
        Calls();
    }
    void TearDown() override
    {
        // Released here while m_fake, and the driver in it, still exists.
        m_a.Release(0x8A11);
        m_b.Release(0x8A11);
    }
    std::vector<std::string> Calls() { return m_fake.driver->drawDriver.TakeCalls(); }

    FakeDevice m_fake;
    RenderContext* m_context = nullptr;
    BufferInterface_OGL m_a, m_b;
};

TEST_F(BufferBindingTest, GroupsApplyInOrderAndBoundSlotsAreNotBoundAgain)
{
    const std::string a = std::to_string(m_a.GetGLName()), b = std::to_string(m_b.GetGLName());
    DrawState state;
    PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_bindingGroups[0].uniformBuffers.Set(2, &m_a);
    pipeline->m_bindingGroups[0].uniformBuffers.Set(2, &m_b);  // replaces the slot's entry
    pipeline->m_bindingGroups[1].uniformBuffers.Set(3, &m_a);
    pipeline->m_bindingGroups[1].storageBuffers.Set(0, &m_b);
    EXPECT_EQ(pipeline->m_bindingGroups[0].uniformBuffers.size(), 1u);

    // Three bindings are expected: slot 2 with m_b alone, as m_a was replaced before it was
    // applied, then uniform slot 3 and storage slot 0. The two kinds use different GL targets, so
    // their slot numbers do not clash.
    m_context->ApplyDrawState(state);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(CountPrefix(calls, "BindBufferBase 0x8A11 2 " + b), 1);
    EXPECT_EQ(CountPrefix(calls, "BindBufferBase 0x8A11 3 " + a), 1);
    EXPECT_EQ(CountPrefix(calls, "BindBufferBase 0x90D2 0 " + b), 1);

    m_context->ApplyDrawState(state);
    EXPECT_EQ(CountPrefix(Calls(), "BindBufferBase"), 0);

    // Unbinding a slot always reaches GL.
    pipeline->m_bindingGroups[1].uniformBuffers.Set(3, nullptr);
    m_context->ApplyDrawState(state);
    m_context->ApplyDrawState(state);
    // Both applies are in this one log, hence 2: a null buffer is sent each time, unlike a buffer
    // that is already bound.
    EXPECT_EQ(CountPrefix(Calls(), "BindBufferBase 0x8A11 3 0"), 2);

    // Copies of the pipeline state carry the bindings.
    PipelineState copy(*pipeline);
    // The index here is the position in the list, not the slot: entry 0 describes slot 2.
    EXPECT_EQ(copy.m_bindingGroups[0].uniformBuffers[0].buffer, &m_b);
    copy.ResetStates();
    EXPECT_TRUE(copy.m_bindingGroups[0].uniformBuffers.empty());
}

TEST_F(BufferBindingTest, AUniformBufferWithoutAGLNameSkipsTheDraw)
{
    // Create is not called on this buffer, so it has no GL name. The draw is dropped as a whole,
    // and replacing the entry in slot 0 is enough for the same state to draw again.
    BufferInterface_OGL empty;
    DrawState state;
    state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, &empty);
    m_context->DrawArrays(state, 4, 3);
    EXPECT_EQ(CountPrefix(Calls(), "DrawArrays"), 0);
    state.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, &m_a);
    m_context->DrawArrays(state, 4, 3);
    EXPECT_EQ(CountPrefix(Calls(), "DrawArrays 4 0 3"), 1);
}

}  // namespace
}  // namespace kor::render
