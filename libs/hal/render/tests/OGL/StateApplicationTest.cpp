// State application and recorded draws against a driver that records every GL call.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Checks which GL calls draw state and draws turn into, using a driver that logs calls as text.
// The fixture creates a fake device, opens a frame and empties the log, so a test sees just the
// calls it causes itself. A test then applies a state or draws through the context, takes the log
// and compares it; taking it also empties it, which lets the next step be judged alone. Program
// stubs carry a fixed GL name, where 0 stands for a program that cannot be drawn with yet.
class TestProgram final : public DrawProgram {
public:
    explicit TestProgram(std::uint32_t name) : m_name(name) {}
    std::uint32_t GetGLName() const override { return m_name; }

private:
    std::uint32_t m_name;
};

// Searching backwards from position 0 can match at the start of the string alone, so this is a
// prefix test. Presence is what it proves, not order or number of calls, and "UseProgram 5" would
// also accept "UseProgram 50".
bool Has(const std::vector<std::string>& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

class StateApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        m_context = m_fake.device->GetContext();
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs with a null
        // context.
        ASSERT_TRUE(m_context->BeginFrame(false));
        // Drops what opening the frame recorded; without this the comparisons of a whole log would
        // see those calls too.
        Calls();
    }
    std::vector<std::string> Calls() { return m_fake.driver->drawDriver.TakeCalls(); }

    FakeDevice m_fake;
    RenderContext* m_context = nullptr;
};

TEST_F(StateApplicationTest, ReapplyingTheSameDrawStateIssuesNoGLCall)
{
    TestProgram program(5);
    DrawState state;
    PipelineState* pipeline = state.GetPipelineState();
    pipeline->SetRasterOverride(RasterState{.cullFace = 0});
    BlendState blend;
    blend.targets[0].enable = 1;
    blend.targets[0].dstColour = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
    pipeline->SetBlendOverride(blend);
    pipeline->m_program = &program;
    OutputState* output = state.GetOutputState();
    output->m_viewports.push_back(Viewport{1, 2, 30, 40, 0.0f, 1.0f});
    output->m_scissorRects.push_back(ScissorRect{3, 4, 5, 6});

    m_context->ApplyDrawState(state);
    const std::vector<std::string> first = Calls();
    EXPECT_TRUE(Has(first, "UseProgram 5"));
    EXPECT_TRUE(Has(first, "Viewport 1 2 30 40"));
    EXPECT_TRUE(Has(first, "Scissor 3 4 5 6"));
    // 0xB44 is GL_CULL_FACE, switched off because the raster override has cullFace 0. The log
    // prints hex without leading zeros.
    EXPECT_TRUE(Has(first, "Disable 0xB44"));

    // Compares the whole log with an empty one, so a single redundant call of any kind fails the
    // test.
    m_context->ApplyDrawState(state);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // A copy of the state is the same state to GL.
    DrawState copy(state);
    m_context->ApplyDrawState(copy);
    EXPECT_EQ(Calls(), std::vector<std::string>{});
}

// The two states differ in the reference value alone. A comparison that left that field out would
// treat them as equal and keep 1 in GL.
TEST_F(StateApplicationTest, AChangeOfTheStencilReferenceAloneReachesGL)
{
    DrawState state;
    DepthStencilState depthStencil;
    depthStencil.stencilEnable = 1;
    depthStencil.reference = 1;
    state.GetPipelineState()->SetDepthStencilOverride(depthStencil);
    m_context->ApplyDrawState(state);
    // 0x404 is GL_FRONT and 0x207 GL_ALWAYS; the test sets neither the function nor the mask, so
    // both come from the defaults of DepthStencilState.
    EXPECT_TRUE(Has(Calls(), "StencilFuncSeparate 0x404 0x207 1 0xFF"));

    state.GetPipelineState()->m_depthStencilOverride.reference = 7;
    m_context->ApplyDrawState(state);
    const std::vector<std::string> calls = Calls();
    // Front (0x404) and back (0x405) are separate GL state, so the new reference has to arrive for
    // both.
    EXPECT_TRUE(Has(calls, "StencilFuncSeparate 0x404 0x207 7 0xFF"));
    EXPECT_TRUE(Has(calls, "StencilFuncSeparate 0x405 0x207 7 0xFF"));
}

// GL wants a byte offset, while DrawIndexed takes the number of the first index. With first index
// 10 the offset is 10 times the index size: 20, 10 and 40 for sizes of 2, 1 and 4 bytes.
TEST_F(StateApplicationTest, IndexedDrawsPassTheByteOffsetOfTheFirstIndex)
{
    struct Case {
        std::uint32_t type;
        const char* expected;
    };
    const Case cases[] = {
        {0x1403, "DrawElements 4 6 0x1403 20"},  // 16-bit
        {0x1401, "DrawElements 4 6 0x1401 10"},  // 8-bit
        {0x1405, "DrawElements 4 6 0x1405 40"},  // 32-bit
    };
    for (const Case& c : cases) {
        m_context->DrawIndexed(4, 6, 10, c.type);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.expected});
    }
    // The counters add up over the loop: three draws of 6 indices, 2 triangles each, make 6
    // triangles.
    EXPECT_EQ(m_context->GetState().GetCounters().drawCalls, 3u);
    EXPECT_EQ(m_context->GetState().GetCounters().triangles, 6u);
}

TEST_F(StateApplicationTest, MultiDrawsCountOneDrawCallOnlyWithDriverSupport)
{
    const std::int32_t firsts[3] = {0, 3, 6};
    const std::int32_t counts[3] = {3, 3, 6};
    // Byte offsets, not index numbers: with 16-bit indices, 6 and 12 are indices 3 and 6, the same
    // starts as in firsts.
    const std::uint64_t offsets[3] = {0, 6, 12};
    for (bool multiDraw : {false, true}) {
        SCOPED_TRACE(multiDraw);
        GLStateApplier& state = m_context->GetState();
        // Both passes share one applier, so without the reset the second would report 6 + 2 draw
        // calls instead of 2.
        state.ResetCounters();
        state.MultiDrawArrays(4, 3, firsts, counts, multiDraw);
        state.MultiDrawIndexed(4, 3, counts, offsets, 0x1403, multiDraw);
        // With support each batch is one GL call, 2 in total; without it each of the 3 + 3 parts
        // is a call of its own. The triangles do not depend on this: (3 + 3 + 6) / 3 = 4 per
        // batch, 8 for both.
        EXPECT_EQ(state.GetCounters().drawCalls, multiDraw ? 2u : 6u);
        EXPECT_EQ(state.GetCounters().triangles, 8u);
        const std::vector<std::string> calls = Calls();
        // The log writes array parts as first:count and indexed parts as count@offset.
        if (multiDraw)
            EXPECT_EQ(calls, (std::vector<std::string>{"MultiDrawArrays 4 0:3 3:3 6:6",
                                                       "MultiDrawElements 4 0x1403 3@0 3@6 6@12"}));
        else
            EXPECT_EQ(calls.size(), 6u);
    }
}

TEST_F(StateApplicationTest, ADrawWhoseProgramHasNoGLNameIsSkippedAndTheNextIsNot)
{
    TestProgram building(0);
    TestProgram ready(9);
    DrawState state;
    state.GetPipelineState()->m_program = &building;
    m_context->DrawArrays(state, 4, 3);
    EXPECT_FALSE(Has(Calls(), "DrawArrays"));

    // Same state object, other program: the skipped draw must not leave anything behind that keeps
    // this one from binding its program.
    state.GetPipelineState()->m_program = &ready;
    m_context->DrawArrays(state, 4, 3);
    const std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "UseProgram 9"));
    EXPECT_TRUE(Has(calls, "DrawArrays 4 0 3"));
}

TEST_F(StateApplicationTest, ClearsOfAnOutputStateApplyToOneDrawOnly)
{
    DrawState state;
    OutputState* output = state.GetOutputState();
    output->m_clearColours.push_back(ClearColourValue{{0.5f, 0.0f, 0.0f, 1.0f}});
    // The colour and depth buffer bits of glClear.
    output->m_clearFlags = 0x4000 | 0x100;
    output->m_clearDepth = 0.25f;
    m_context->ApplyDrawState(state);
    const std::vector<std::string> calls = Calls();
    EXPECT_TRUE(Has(calls, "ClearColor 0.5 0 0 1"));
    EXPECT_TRUE(Has(calls, "ClearDepth 0.25"));
    // Applying the state writes to it: the flags are zeroed and the colour list emptied. A caller
    // that wants the clear again has to set both again.
    EXPECT_EQ(output->m_clearFlags, 0u);
    EXPECT_TRUE(output->m_clearColours.empty());
    m_context->ApplyDrawState(state);
    // The prefix "Clear" covers ClearColor and ClearDepth as well as the clear itself.
    EXPECT_FALSE(Has(Calls(), "Clear"));
}

}  // namespace
}  // namespace kor::render
