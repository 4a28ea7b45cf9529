// Texture, image and target bindings against a driver that records every GL call.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// A texture that claims a GL name without GL: enough for the binding paths that only read it.
class NamedTexture final : public Texture_OGL {
public:
    // Writes the name straight into the base's field; Create is not called, so the description
    // keeps its defaults unless a test fills it in.
    NamedTexture(std::uint32_t target, std::uint32_t name) : Texture_OGL(target) { m_glName = name; }
    // This body runs before the base destructor, which therefore finds name 0 and not a number
    // that GL never handed out.
    ~NamedTexture() override { m_glName = 0; }
};

// The name only has to be non-zero, so that a draw or dispatch is not left out because of its
// program.
class FixedNameProgram final : public DrawProgram {
public:
    std::uint32_t GetGLName() const override { return 9; }
};

// Counts calls by prefix, so a call issued twice shows up where a mere presence test would pass.
// Short prefixes match longer numbers too: "ActiveTexture 1" would also count "ActiveTexture 12".
std::size_t Count(const std::vector<std::string>& calls, const std::string& prefix)
{
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class TextureBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.Create());
        m_context = m_fake.device->GetContext();
        ASSERT_TRUE(m_context->BeginFrame(false));
        Calls();
    }
    std::vector<std::string> Calls() { return m_fake.driver->drawDriver.TakeCalls(); }

    FakeDevice m_fake;
    RenderContext* m_context = nullptr;
    FixedNameProgram m_program;
};

// An entry gives way when a new one shares its unit or its location. The entries go from (unit 0,
// location 10), (1, 11) to (0, 12), (1, 11), and then to (0, 12), (5, 11). The list stays at two
// and the order is kept, which the index checks rely on.
TEST_F(TextureBindingTest, SetTextureReplacesByUnitOrLocation)
{
    NamedTexture a(0x0DE1, 1), b(0x0DE1, 2), c(0x0DE1, 3);
    PipelineState pipeline;
    pipeline.SetTexture(0, &a, 10);
    pipeline.SetTexture(1, &b, 11);
    pipeline.SetTexture(0, &c, 12);  // same unit, other location
    ASSERT_EQ(pipeline.m_bindingGroups[1].textures.size(), 2u);
    EXPECT_EQ(pipeline.m_bindingGroups[1].textures[0].texture, &c);
    EXPECT_EQ(pipeline.m_bindingGroups[1].textures[0].location, 12);
    pipeline.SetTexture(5, &a, 11);  // new unit, location in use
    ASSERT_EQ(pipeline.m_bindingGroups[1].textures.size(), 2u);
    EXPECT_EQ(pipeline.m_bindingGroups[1].textures[1].unit, 5u);
    // SetTexture on a PipelineState files its entries under group 1; group 0 must not be touched.
    EXPECT_TRUE(pipeline.m_bindingGroups[0].textures.empty());

    const PipelineState copy(pipeline);
    EXPECT_EQ(copy.m_bindingGroups[1].textures.size(), 2u);
    pipeline.ResetStates();
    EXPECT_TRUE(pipeline.m_bindingGroups[1].textures.empty());

    ComputeState compute;
    // The argument order differs between the two setters: SetTexture takes the texture and then
    // its location, SetImage the number first. No unit is passed for the texture; the first one
    // gets unit 0.
    compute.SetTexture(&a, 4);
    compute.SetImage(2, &b);
    EXPECT_EQ(compute.m_textures[0].unit, 0u);
    EXPECT_EQ(compute.m_images[0].location, 2);
}

// Unit n of the state becomes GL unit n + 1, which keeps unit 0 out of the bindings. So units 0
// and 2 appear as 1 and 3, and the sampler uniforms at locations 3 and 4 receive those shifted
// numbers.
TEST_F(TextureBindingTest, BindingsUseUnitsFromOneAndAreCached)
{
    // 0x0DE1 is GL_TEXTURE_2D and 0x8513 GL_TEXTURE_CUBE_MAP. The third texture has name 0 and is
    // used at the end.
    NamedTexture a(0x0DE1, 41), cube(0x8513, 42), unnamed(0x0DE1, 0);
    DrawState state;
    state.GetPipelineState()->m_program = &m_program;
    state.GetPipelineState()->SetTexture(0, &a, 3);
    state.GetPipelineState()->SetTexture(2, &cube, 4);
    state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 8, 8});
    m_context->ApplyDrawState(state);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(Count(calls, "ActiveTexture 1"), 1u);
    EXPECT_EQ(Count(calls, "BindTexture 0xDE1 41"), 1u);
    EXPECT_EQ(Count(calls, "ActiveTexture 3"), 1u);
    EXPECT_EQ(Count(calls, "BindTexture 0x8513 42"), 1u);
    EXPECT_EQ(Count(calls, "Uniform1i 3 1"), 1u);
    EXPECT_EQ(Count(calls, "Uniform1i 4 3"), 1u);

    m_context->ApplyDrawState(state);
    const std::vector<std::string> again = Calls();
    EXPECT_EQ(Count(again, "BindTexture"), 0u);
    EXPECT_EQ(Count(again, "ActiveTexture"), 0u);

    // The next frame's reset unbinds what was bound and puts the default texture on unit 0.
    m_context->EndFrame();
    ASSERT_TRUE(m_context->BeginFrame(false));
    const std::vector<std::string> reset = Calls();
    const auto unit1 = std::find(reset.begin(), reset.end(), "ActiveTexture 1");
    // Both iterators are checked before the next line reads through them. The neighbour matters
    // because glBindTexture acts on the unit made active last.
    ASSERT_NE(unit1, reset.end());
    ASSERT_NE(unit1 + 1, reset.end());
    EXPECT_EQ(*(unit1 + 1), "BindTexture 0xDE1 0");
    EXPECT_EQ(Count(reset, "BindTexture 0x8513 0"), 1u);

    // A texture without a GL name (released, or never made) leaves the draw out.
    state.GetPipelineState()->SetTexture(3, &unnamed, 5);
    // The two named textures are still in the state; one nameless entry is enough to drop the
    // whole draw.
    m_context->DrawArrays(state, 4, 3);
    const std::vector<std::string> skipped = Calls();
    EXPECT_EQ(Count(skipped, "DrawArrays"), 0u);
    // Location 5 has not been given a value before, so a uniform written for the skipped draw
    // would show here.
    EXPECT_EQ(Count(skipped, "Uniform1i"), 0u);
}

TEST_F(TextureBindingTest, ADispatchWithATextureWithoutANameIsLeftOut)
{
    NamedTexture named(0x0DE1, 12), unnamed(0x0DE1, 0);
    // The count is compared with this starting value, so the test does not depend on it being
    // zero.
    const std::uint32_t before = m_context->GetState().GetDispatchCount();
    // The test owns the state and deletes it at the end. The checks are EXPECT, which do not
    // return early, so the delete is reached.
    ComputeState* state = new ComputeState();
    state->m_program = &m_program;
    state->SetTexture(&named, 2);
    m_context->DispatchCompute(state, 4, 4);
    EXPECT_EQ(m_context->GetState().GetDispatchCount(), before + 1);
    EXPECT_EQ(Count(Calls(), "BindTexture 0xDE1 12"), 1u);
    state->SetTexture(&unnamed, 3);
    m_context->DispatchCompute(state, 4, 4);
    // Still one more than at the start: the dispatch that was left out is not counted either.
    EXPECT_EQ(m_context->GetState().GetDispatchCount(), before + 1);
    delete state;
}

TEST_F(TextureBindingTest, ImagesNeedImageLoadStore)
{
    NamedTexture image(0x0DE1, 77);
    // Set by hand because Create never ran; the format argument of the image binding comes from
    // here, with 0x822E being GL_R32F.
    image.m_desc.format = TextureFormat_R32F;
    DrawState state;
    state.GetPipelineState()->m_program = &m_program;
    state.GetPipelineState()->SetImage(1, &image, 6);
    state.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 8, 8});
    // The same state is applied with the capability off and then on. The first pass must not note
    // the image as bound, or the second would find nothing to do.
    m_fake.device->deviceCaps.m_GLShaderImageLoadStore = false;
    m_context->ApplyDrawState(state);
    EXPECT_EQ(Count(Calls(), "BindImageTexture"), 0u);
    m_fake.device->deviceCaps.m_GLShaderImageLoadStore = true;
    m_context->ApplyDrawState(state);
    const std::vector<std::string> calls = Calls();
    // Unlike textures, images keep their unit: unit 1 of the state is image unit 1, and the
    // uniform at location 6 gets 1. 0x88BA is GL_READ_WRITE.
    EXPECT_EQ(Count(calls, "BindImageTexture 1 77 0x88BA 0x822E"), 1u);
    EXPECT_EQ(Count(calls, "Uniform1i 6 1"), 1u);
    m_context->ApplyDrawState(state);
    EXPECT_EQ(Count(Calls(), "BindImageTexture"), 0u);
}

// The second argument of BindTarget is the mask for the target being bound, the third the mask for
// the one being left. In the masks 0x4000 is colour, 0x100 depth and 0x400 stencil.
TEST_F(TextureBindingTest, FramebufferInvalidationOnlyWhenTheDeviceUsesIt)
{
    GLStateApplier& state = m_context->GetState();
    m_fake.device->deviceCaps.m_useFramebufferInvalidate = false;
    state.BindTarget(5, 0x4500, 0x4500);
    state.BindTarget(0, 0x4500, 0x4500);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(Count(calls, "InvalidateFramebuffer"), 0u);
    // Both calls are real switches, 0 to 5 and back, so the framebuffer is bound twice even with
    // invalidation off.
    EXPECT_EQ(Count(calls, "BindFramebuffer"), 2u);

    m_fake.device->deviceCaps.m_useFramebufferInvalidate = true;
    // Before the switch: the back buffer's buffers; after it: the target's attachments.
    state.BindTarget(5, 0x4100, 0x0500);
    calls = Calls();
    // Ends the test on a wrong number of calls, since the lines below index the log.
    ASSERT_EQ(calls.size(), 3u);
    // The mask 0x0500 for the outgoing back buffer gives GL_DEPTH and GL_STENCIL. This has to
    // precede the bind, because the call acts on whatever is bound at that moment.
    EXPECT_EQ(calls[0], "InvalidateFramebuffer 0x8D40 0x1801 0x1802");
    EXPECT_EQ(calls[1], "BindFramebuffer 0x8D40 5");
    // The mask 0x4100 for target 5 gives colour attachments 0 to 3 and the depth attachment. A
    // framebuffer object takes attachment names where the back buffer takes GL_DEPTH and the like.
    EXPECT_EQ(calls[2], "InvalidateFramebuffer 0x8D40 0x8CE0 0x8CE1 0x8CE2 0x8CE3 0x8D00");
    // Already bound: nothing at all.
    state.BindTarget(5, 0x4500, 0x4500);
    EXPECT_TRUE(Calls().empty());
    // An empty mask leaves nothing to invalidate, so no call is made although the capability is
    // on.
    state.InvalidateFramebuffer(0);
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace kor::render
