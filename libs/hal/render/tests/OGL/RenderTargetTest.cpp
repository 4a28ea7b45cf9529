// Render targets and the pool on the real renderer: attachments, clear masks, quiet and fatal
// failures, the output state's viewports and invalidation, copies, blits and read-back.
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include "heap/Assert.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kor::render {
namespace {

// Builds render targets from small texture descriptions on a live GL context and checks them from
// two sides: the getters of the target, and what GL itself reports through queries or pixels read
// back. Tests that clear, copy or blit run those calls between BeginFrame and EndFrame of the
// fixture's context, while tests of attachments alone need no frame. Raw GL calls are mixed in, so
// any binding changed behind the context's cache has to be put back. The pool tests go one level
// up and follow targets through Acquire, Release and presented frames.
TextureDesc Colour(std::int32_t width, std::int32_t height, std::int32_t format = TextureFormat_RGBA8)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.mipLevels = 1;
    return desc;
}

// Queries the framebuffer by name, so the current binding is left alone. The depth-only test
// depends on that, because it compares the binding with the context's cached one right after this
// check.
GLenum FramebufferStatus(const RenderTarget_OGL& target)
{
    return glCheckNamedFramebufferStatus(target.GetFramebuffer(), GL_FRAMEBUFFER);
}

using RenderTargetTest = GLTestDevice;

// Runs each kind of target in its own scope, so one is destroyed before the next is made.
// Initialise takes colour descriptions as const and marks the attachment in the texture's own
// description, but takes the depth description by reference and writes the mark into it. An unused
// depth description therefore has to come back with the mark still 0.
TEST_F(RenderTargetTest, ColourOnlyAndDepthOnlyTargets)
{
    {
        auto target = kor::MakeShared<RenderTarget_OGL>();
        const TextureDesc colour = Colour(32, 16);
        TextureDesc none;
        ASSERT_TRUE(target->Initialise("colour", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_Synchronous));
        EXPECT_NE(target->GetFramebuffer(), 0u);
        EXPECT_EQ(FramebufferStatus(*target), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(target->GetClearMask(), 0x4000u);
        ASSERT_EQ(target->GetColourTextures().size(), 1u);
        EXPECT_EQ(target->GetColourTextures()[0]->GetDesc().renderTargetAttachment, 1);
        EXPECT_EQ(target->GetDepthStencilTexture(), nullptr);
        EXPECT_EQ(none.renderTargetAttachment, 0);
    }
    // The expected mask depends on the format: D24S8 carries stencil and gives 0x100 | 0x400 =
    // 0x500, while D32F and D16 have depth alone and give 0x100.
    const struct {
        std::int32_t format;
        std::uint32_t mask;
    } depths[] = {{TextureFormat_D24S8, 0x500}, {TextureFormat_D32F, 0x100}, {TextureFormat_D16, 0x100}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.format);
        auto target = kor::MakeShared<RenderTarget_OGL>();
        TextureDesc depth = Colour(32, 16, d.format);
        ASSERT_TRUE(target->Initialise("depth", GL_TEXTURE_2D, nullptr, 0, depth, RenderTargetFlag_Synchronous));
        EXPECT_EQ(depth.renderTargetAttachment, 1);
        EXPECT_EQ(target->GetClearMask(), d.mask);
        EXPECT_EQ(FramebufferStatus(*target), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // The synchronous creation bound nothing the context does not know of.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<std::uint32_t>(bound), m_context->GetState().GetCache().framebuffer);
        // The draw and read buffer queries answer for the bound framebuffer, so the target is
        // bound by hand. This bypasses the context's cache, which still holds the old name; the
        // old binding must be restored after the queries or later binds through the context could
        // be skipped wrongly.
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetFramebuffer());
        GLint drawBuffer = -1;
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        EXPECT_EQ(drawBuffer, GL_NONE);
        GLint readBuffer = -1;
        glGetIntegerv(GL_READ_BUFFER, &readBuffer);
        EXPECT_EQ(readBuffer, GL_NONE);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound));
    }
}

// Each case breaks a different part of Initialise: the attachment count, a colour texture, the
// depth texture, and the completeness of the finished framebuffer. Whatever was made before the
// failure must be gone afterwards, so all cases share the same three checks for an empty target.
TEST_F(RenderTargetTest, QuietFailuresReturnFalseAndKeepNothing)
{
    const TextureDesc five[5] = {Colour(8, 8), Colour(8, 8), Colour(8, 8), Colour(8, 8), Colour(8, 8)};
    const TextureDesc bad = Colour(8, 8, 27);
    // A depth format cannot be a colour attachment: the framebuffer is incomplete.
    const TextureDesc depthAsColour = Colour(8, 8, TextureFormat_D24S8);
    // The width of 0 is what makes this one fail; D32F itself is accepted in the depth-only test.
    // It is not const because Initialise takes the depth description by mutable reference.
    TextureDesc badDepth = Colour(0, 8, TextureFormat_D32F);
    TextureDesc none;
    // The depth failure case passes the array of five with a count of 1, so its colour part is
    // valid and only the depth description can make it fail.
    const struct {
        const char* name;
        const TextureDesc* colours;
        std::size_t count;
        TextureDesc* depth;
    } cases[] = {
        {"five colour attachments", five, 5, &none},
        {"colour texture fails", &bad, 1, &none},
        {"depth texture fails", five, 1, &badDepth},
        {"incomplete framebuffer", &depthAsColour, 1, &none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = kor::MakeShared<RenderTarget_OGL>();
        EXPECT_FALSE(target->Initialise(c.name, GL_TEXTURE_2D, c.colours, c.count, *c.depth,
                                        RenderTargetFlag_Synchronous));
        EXPECT_EQ(target->GetFramebuffer(), 0u);
        EXPECT_TRUE(target->GetColourTextures().empty());
        EXPECT_EQ(target->GetDepthStencilTexture(), nullptr);
    }
    auto target = kor::MakeShared<RenderTarget_OGL>();
    Texture_OGL* textures[5] = {};
    // Five attachments are refused here too, with a false result, although the target was never
    // initialised and the entries are null.
    EXPECT_FALSE(target->SetColourTextures(textures, 5));
}

// Without the quiet flag the same failures are fatal, naming the target, and reach the current
// assertion handler.
using RenderTargetDeathTest = RenderTargetTest;

// Writes the fatal message and source file to stderr, which is where a death test looks for its
// pattern. The other two callbacks stay silent, so a match on the "handler:" prefix proves that
// OnFatal was reached. OnFatal returns normally, so ending the process is left to the code that
// called it.
class MarkingAssertHandler final : public core::AssertHandler {
public:
    void OnAssert(const char*, const char*, int, const std::string&) override {}
    void OnFatal(const char*, const char* file, int, int, const std::string& message) override
    {
        std::fprintf(stderr, "handler: %s in %s\n", message.c_str(), file);
    }
    void Break(const char*, const char*, int, const std::string&) override {}
};

TEST_F(RenderTargetDeathTest, LoudFailuresAreFatalWithTheirTexts)
{
    // The threadsafe style starts the test binary again for each death check instead of going on
    // in a forked copy. The child therefore runs the fixture's set-up and the lines before the
    // check itself, and gets a device of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TextureDesc bad = Colour(8, 8, 27);
    const TextureDesc five[5] = {Colour(8, 8), Colour(8, 8), Colour(8, 8), Colour(8, 8), Colour(8, 8)};
    const TextureDesc depthAsColour = Colour(8, 8, TextureFormat_D24S8);
    TextureDesc badDepth = Colour(0, 8, TextureFormat_D32F);
    TextureDesc none;
    // Passes 0 as the flags, which is the difference from the quiet test. The handler is static so
    // that the registered pointer stays valid after the lambda returns. EXPECT_DEATH runs the
    // lambda in the child process, so the handler of the parent is not replaced.
    const auto initialise = [](const char* name, const TextureDesc* colours, std::size_t count, TextureDesc& depth) {
        static MarkingAssertHandler handler;
        core::SetAssertHandler(&handler);
        auto target = kor::MakeShared<RenderTarget_OGL>();
        target->Initialise(name, GL_TEXTURE_2D, colours, count, depth, 0);
    };
    // The message joins the failing step with the target's name, and the handler appends the
    // source file, which the end of this pattern checks. Too many attachments are reported under
    // the same "RT Colour" text as a failed colour texture, while an incomplete framebuffer gives
    // "RT Create".
    EXPECT_DEATH(initialise("Scene", &bad, 1, none), "handler: RT Colour Scene in .*RenderTargets_OGL");
    EXPECT_DEATH(initialise("Wide", five, 5, none), "handler: RT Colour Wide");
    EXPECT_DEATH(initialise("Shadow", nullptr, 0, badDepth), "handler: RT Depth Shadow");
    EXPECT_DEATH(initialise("Odd", &depthAsColour, 1, none), "handler: RT Create Odd");
}

// SetRenderTarget derives the viewports and the invalidation mask from the target's current
// attachments, so it has to be called again after the attachments change. The steps below swap
// attachments and repeat the call on one output state.
TEST_F(RenderTargetTest, OutputStateTakesViewportsAndInvalidationFromTheTarget)
{
    auto target = kor::MakeShared<RenderTarget_OGL>();
    const TextureDesc colours[3] = {Colour(40, 20), Colour(40, 20), Colour(40, 20)};
    TextureDesc depth = Colour(40, 20, TextureFormat_D24S8);
    ASSERT_TRUE(target->Initialise("gbuffer", GL_TEXTURE_2D, colours, 3, depth, RenderTargetFlag_Synchronous));
    {
        OutputState output;
        output.SetRenderTarget(target.Get());
        // One full-size viewport is made per colour attachment, so three attachments give three.
        // The mask joins colour, depth and stencil: 0x4000 | 0x100 | 0x400 = 0x4500.
        ASSERT_EQ(output.m_viewports.size(), 3u);
        for (const Viewport& v : output.m_viewports)
            EXPECT_EQ(v, (Viewport{0, 0, 40, 20, 0.0f, 1.0f}));
        EXPECT_EQ(output.m_invalidateOnBind, 0x4500u);
    }
    {
        OutputState output;
        // The scissor rectangle has to be in place before SetRenderTarget. The viewport then
        // copies it, and the count follows the one rectangle instead of the three attachments.
        output.m_scissorRects.push_back(ScissorRect{2, 3, 4, 5});
        output.SetRenderTarget(target.Get());
        ASSERT_EQ(output.m_viewports.size(), 1u);
        EXPECT_EQ(output.m_viewports[0], (Viewport{2, 3, 4, 5, 0.0f, 1.0f}));
    }
    // Depth that may not be invalidated keeps only the colour bit; colour that may not either
    // leaves nothing.
    Texture_OGL keptDepth(GL_TEXTURE_2D);
    TextureDesc keptDesc = Colour(40, 20, TextureFormat_D24S8);
    keptDesc.invalidateAllowed = 0;
    ASSERT_TRUE(keptDepth.Create(keptDesc, nullptr, 0));
    target->SetDepthStencilTexture(&keptDepth);
    // This object is reused for the calls that follow, so the mask must be computed afresh each
    // time: it goes from 0x4000 to 0, with no bits left over from the earlier call.
    OutputState output;
    output.SetRenderTarget(target.Get());
    EXPECT_EQ(output.m_invalidateOnBind, 0x4000u);
    Texture_OGL keptColour(GL_TEXTURE_2D);
    TextureDesc keptColourDesc = Colour(40, 20);
    keptColourDesc.invalidateAllowed = 0;
    ASSERT_TRUE(keptColour.Create(keptColourDesc, nullptr, 0));
    Texture_OGL* list[] = {&keptColour};
    target->SetColourTextures(list, 1);
    output.SetRenderTarget(target.Get());
    EXPECT_EQ(output.m_invalidateOnBind, 0u);
    target->SetFlags(target->GetFlags() | RenderTargetFlag_KeepContents);
    target->SetDepthStencilTexture(nullptr);
    output.SetRenderTarget(target.Get());
    EXPECT_EQ(output.m_invalidateOnBind, 0u);
    // The clear mask follows what is attached, not what may be invalidated. With depth removed and
    // one colour texture left it is 0x4000, even though nothing is invalidated.
    EXPECT_EQ(target->GetClearMask(), 0x4000u);
    // The two kept textures were declared after the target and so are destroyed before it.
    // Releasing here lets the target drop its GL objects while those textures still exist.
    target->ReleaseGLObjects();
}

// Reads level 0 by texture name, without binding it, as tightly packed rows of four bytes per
// pixel. Pixel (x, y) starts at (y * width + x) * 4. The sizes must match the level: if the buffer
// is too small GL reports an error and writes nothing, which leaves zeros. The pack alignment
// stays at 1 afterwards.
std::vector<std::uint8_t> ReadTexture(const Texture_OGL& texture, int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(texture.GetGLName(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                      pixels.data());
    return pixels;
}

// The steps build on each other: the clear makes the target red, and that red is then the source
// for both the copy and the blit. Each destination starts in another colour, so touched and
// untouched pixels can be told apart.
TEST_F(RenderTargetTest, ClearsCopiesBlitsAndReadBack)
{
    auto target = kor::MakeShared<RenderTarget_OGL>();
    const TextureDesc colour = Colour(16, 16);
    TextureDesc none;
    ASSERT_TRUE(target->Initialise("copy source", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_Synchronous));
    ASSERT_TRUE(m_context->BeginFrame(false));

    // A draw state's clear of the target.
    DrawState state;
    OutputState* output = state.GetOutputState();
    output->SetRenderTarget(target.Get());
    output->m_clearColours.push_back(ClearColourValue{{1.0f, 0.0f, 0.0f, 1.0f}});
    output->m_clearFlags = 0x4000;
    // Applying the state is enough to carry out the clear; no draw has to follow.
    m_context->ApplyDrawState(state);
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    m_context->ReadPixels(target.Get(), pixels.data(), TextureFormat_RGBA8, 16, 16);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    // Index 1023 is the alpha byte of the last pixel, so the clear and the read are checked at
    // both ends of the image.
    EXPECT_EQ(pixels[16 * 16 * 4 - 1], 255);

    // Copy an 8 x 8 corner into a texture at (4, 4).
    Texture_OGL copy(GL_TEXTURE_2D);
    // Storage created without data has undefined contents, so zeros are uploaded to give the
    // pixels outside the copy a known value.
    const std::vector<std::uint8_t> zero(16 * 16 * 4, 0);
    ASSERT_TRUE(copy.Create(colour, zero.data(), zero.size()));
    // The 8 x 8 region placed at (4, 4) covers 4 to 11 in both directions. The checks sit on that
    // border: (4, 4) and (11, 11) are red, while (0, 0) and (12, 12) keep their zero.
    m_context->CopyToTexture(target.Get(), &copy, 0, 0, 4, 4, 0, 0, 8, 8);
    const std::vector<std::uint8_t> copied = ReadTexture(copy, 16, 16);
    EXPECT_EQ(copied[(0 * 16 + 0) * 4], 0);
    EXPECT_EQ(copied[(4 * 16 + 4) * 4], 255);
    EXPECT_EQ(copied[(11 * 16 + 11) * 4], 255);
    EXPECT_EQ(copied[(12 * 16 + 12) * 4], 0);

    // A released texture is not copied into.
    copy.ReleaseGLObjects();
    m_context->CopyToTexture(target.Get(), &copy, 0, 0, 0, 0, 0, 0, 8, 8);

    // Blit the target into the lower-left corner of the back buffer, scaled up.
    m_context->Clear(ClearColourValue{{0.0f, 0.0f, 1.0f, 1.0f}}, 1.0f, 0, 0x4000);
    const std::int32_t source[4] = {0, 0, 16, 16};
    const std::int32_t destination[4] = {0, 0, 32, 32};
    m_context->BlitRenderTarget(target.Get(), nullptr, 0x4000, 1, source, destination);
    m_context->ReadPixels(nullptr, pixels.data(), TextureFormat_RGBA8, 16, 16);
    EXPECT_EQ(pixels[0], 255);
    // The raw read below takes its pixel from the bound framebuffer, so the back buffer is bound
    // first. The blit covers 32 x 32 pixels, hence (40, 40) lies outside and must still show the
    // blue of the clear.
    m_context->BindRenderTarget(nullptr);
    std::uint8_t outside[4] = {};
    glReadPixels(40, 40, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(outside[2], 255);
    m_context->EndFrame();
}

TEST_F(RenderTargetTest, ReadPixelsRefusalsAndTheLastHandle)
{
    auto target = kor::MakeShared<RenderTarget_OGL>();
    const TextureDesc colour = Colour(16, 16);
    TextureDesc depth = Colour(16, 16, TextureFormat_D24S8);
    ASSERT_TRUE(target->Initialise("refusals", GL_TEXTURE_2D, &colour, 1, depth, RenderTargetFlag_Synchronous));
    ASSERT_TRUE(m_context->BeginFrame(false));
    // Discards any error left by the set-up, so the later check speaks for the two refused reads
    // alone.
    TakeGLError();

    // No destination, or a compressed format: nothing is read and nothing is written.
    m_context->ReadPixels(target.Get(), nullptr, TextureFormat_RGBA8, 16, 16);
    // Filled with a pattern instead of zeros, so that a refused read which clears the buffer would
    // be noticed as well.
    std::vector<std::uint8_t> untouched(16 * 16 * 4, 0xA5);
    m_context->ReadPixels(target.Get(), untouched.data(), TextureFormat_DXT5, 16, 16);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(16 * 16 * 4, 0xA5));
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));

    m_context->EndFrame();

    // The last handle going frees the framebuffer and the textures the target made.
    const GLuint framebuffer = target->GetFramebuffer();
    // The names are copied out while the target still exists, since it cannot be asked after the
    // reset. GL is then asked about each name directly.
    const GLuint colourName = target->GetColourTextures()[0]->GetGLName();
    const GLuint depthName = target->GetDepthStencilTexture()->GetGLName();
    ASSERT_TRUE(glIsFramebuffer(framebuffer));
    target.Reset();
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsTexture(colourName));
    EXPECT_FALSE(glIsTexture(depthName));
}

// Gives each attachment its own colour, so a clear that applied the first colour everywhere, or
// swapped the two, would show. Both routes are covered: the clear held in a draw state and the
// context's own clear of a target.
TEST_F(RenderTargetTest, ClearsGoToEachColourAttachmentAndOnlyToBuffersTheTargetHas)
{
    auto target = kor::MakeShared<RenderTarget_OGL>();
    const TextureDesc colours[2] = {Colour(8, 8), Colour(8, 8)};
    TextureDesc depth = Colour(8, 8, TextureFormat_D32F);
    ASSERT_TRUE(target->Initialise("two", GL_TEXTURE_2D, colours, 2, depth, RenderTargetFlag_Synchronous));
    ASSERT_TRUE(m_context->BeginFrame(false));
    DrawState state;
    OutputState* output = state.GetOutputState();
    output->SetRenderTarget(target.Get());
    // The position in the list selects the attachment: the first colour, red, goes to attachment 0
    // and the second, blue, to attachment 1.
    output->m_clearColours.push_back(ClearColourValue{{1.0f, 0.0f, 0.0f, 1.0f}});
    output->m_clearColours.push_back(ClearColourValue{{0.0f, 0.0f, 1.0f, 1.0f}});
    output->m_clearDepth = 0.25f;
    // The target's D32F depth has no stencil, yet the stencil bit 0x400 is requested. It has to be
    // dropped without a GL error, while colour and depth are still cleared.
    output->m_clearFlags = 0x4000 | 0x100 | 0x400;
    m_context->ApplyDrawState(state);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::uint8_t> first = ReadTexture(*target->GetColourTextures()[0], 8, 8);
    const std::vector<std::uint8_t> second = ReadTexture(*target->GetColourTextures()[1], 8, 8);
    EXPECT_EQ(first[0], 255);
    EXPECT_EQ(first[2], 0);
    EXPECT_EQ(second[0], 0);
    EXPECT_EQ(second[2], 255);
    std::vector<float> stored(8 * 8);
    glGetTextureImage(target->GetDepthStencilTexture()->GetGLName(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      static_cast<GLsizei>(stored.size() * sizeof(float)), stored.data());
    EXPECT_FLOAT_EQ(stored[0], 0.25f);
    EXPECT_FLOAT_EQ(stored[63], 0.25f);
    // The context's clear of a target: colours to their attachments, depth as asked.
    const ClearColourValue greens[2] = {{{0.0f, 1.0f, 0.0f, 1.0f}}, {{0.0f, 0.5f, 0.0f, 1.0f}}};
    m_context->Clear(target.Get(), greens, 2, 0.75f, 0, 0x4100);
    EXPECT_EQ(ReadTexture(*target->GetColourTextures()[0], 8, 8)[1], 255);
    // Half of 255 is 127.5, which may be stored as 127 or 128, so a difference of 1 is allowed.
    EXPECT_NEAR(ReadTexture(*target->GetColourTextures()[1], 8, 8)[1], 128, 1);
    glGetTextureImage(target->GetDepthStencilTexture()->GetGLName(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      static_cast<GLsizei>(stored.size() * sizeof(float)), stored.data());
    EXPECT_FLOAT_EQ(stored[5], 0.75f);
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    // The back buffer's clear afterwards is not limited by the target.
    m_context->Clear(ClearColourValue{{0.0f, 1.0f, 0.0f, 1.0f}}, 1.0f, 0, 0x4000);
    std::uint8_t pixel[4] = {};
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[1], 255);
    m_context->EndFrame();
}

// Follows one target through textures it made itself, textures owned by the test, no attachments
// at all, and finally no framebuffer. The attachments are read back from GL so that the target's
// list and the framebuffer are shown to agree.
TEST_F(RenderTargetTest, AttachmentsCanBeReplacedDetachedAndReleased)
{
    auto target = kor::MakeShared<RenderTarget_OGL>();
    const TextureDesc colour = Colour(8, 8);
    TextureDesc depth = Colour(8, 8, TextureFormat_D24S8);
    ASSERT_TRUE(target->Initialise("swap", GL_TEXTURE_2D, &colour, 1, depth, RenderTargetFlag_Synchronous));
    Texture_OGL a(GL_TEXTURE_2D);
    Texture_OGL b(GL_TEXTURE_2D);
    ASSERT_TRUE(a.Create(colour, nullptr, 0));
    ASSERT_TRUE(b.Create(colour, nullptr, 0));
    Texture_OGL* list[] = {&a, &b};
    // Replaces the texture made by Initialise and grows the list from one to two. The second slot
    // is the one queried next, since it did not exist before.
    EXPECT_TRUE(target->SetColourTextures(list, 2));
    ASSERT_EQ(target->GetColourTextures().size(), 2u);
    GLint attached = 0;
    glGetNamedFramebufferAttachmentParameteriv(target->GetFramebuffer(), GL_COLOR_ATTACHMENT1,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(static_cast<std::uint32_t>(attached), b.GetGLName());
    EXPECT_TRUE(target->IsUsable(*m_context));

    // Dropping depth also takes its bits out of the clear mask, leaving 0x4000 for colour.
    target->DetachDepthStencil();
    EXPECT_EQ(target->GetDepthStencilTexture(), nullptr);
    EXPECT_EQ(target->GetClearMask(), 0x4000u);
    // Empties the attachments but keeps the framebuffer, which is queried right after and filled
    // again below. GL reports object name 0 for an empty attachment point.
    target->DetachAll();
    EXPECT_TRUE(target->GetColourTextures().empty());
    glGetNamedFramebufferAttachmentParameteriv(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    EXPECT_EQ(attached, 0);
    // Released textures make a target unusable.
    target->SetColourTextures(list, 1);
    // The texture is released while still attached and the target is not told, so IsUsable has to
    // look at the state of its textures at the time of the call.
    a.ReleaseGLObjects();
    EXPECT_FALSE(target->IsUsable(*m_context));
    // Saved first, because the getter returns 0 once the objects are released.
    const std::uint32_t framebuffer = target->GetFramebuffer();
    target->ReleaseGLObjects();
    EXPECT_EQ(target->GetFramebuffer(), 0u);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
}

// Selects single images of textures that have several. The face and layer setters act on the
// texture already in slot 0, so that texture is attached first; the GL queries then show that the
// choice reached the framebuffer and not just the getter.
TEST_F(RenderTargetTest, CubeFacesAndLayersOfColourAttachmentZero)
{
    Texture_OGL cube(GL_TEXTURE_CUBE_MAP);
    TextureDesc desc = Colour(8, 8);
    ASSERT_TRUE(cube.Create(desc, nullptr, 0));
    auto target = kor::MakeShared<RenderTarget_OGL>();
    TextureDesc none;
    // Initialise succeeds with neither colour nor depth, which gives an empty framebuffer to
    // attach to. The GL_TEXTURE_2D passed here does not restrict what is attached later: a cube
    // map and an array both follow.
    ASSERT_TRUE(target->Initialise("faces", GL_TEXTURE_2D, nullptr, 0, none, RenderTargetFlag_Synchronous));
    Texture_OGL* list[] = {&cube};
    target->SetColourTextures(list, 1);
    target->SetCubeFace(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    EXPECT_EQ(target->GetCubeFace(), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    GLint face = 0;
    glGetNamedFramebufferAttachmentParameteriv(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);

    Texture_OGL layers(GL_TEXTURE_2D_ARRAY);
    desc.depth = 4;
    ASSERT_TRUE(layers.Create(desc, nullptr, 0));
    Texture_OGL* arrayList[] = {&layers};
    target->SetColourTextures(arrayList, 1);
    // Layers count from 0, so 2 is the third of the four made by setting the depth to 4.
    target->SetColourLayer(2);
    GLint layer = -1;
    glGetNamedFramebufferAttachmentParameteriv(target->GetFramebuffer(), GL_COLOR_ATTACHMENT0,
                                               GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, &layer);
    EXPECT_EQ(layer, 2);
}

// The pool has a capacity of 1 and an age limit of 2 presented frames. One target stays held
// through most of the test, which shows that neither eviction nor ageing takes a target still in
// use.
TEST_F(RenderTargetTest, PoolReusesRenamesGrowsAndTrims)
{
    RenderTargetPool pool("GlobalRTManager", 1, 2, false);
    const TextureDesc colour = Colour(16, 16);
    const TextureDesc none;
    auto first = pool.Acquire("a", GL_TEXTURE_2D, &colour, 1, none, 0, false);
    auto second = pool.Acquire("b", GL_TEXTURE_2D, &colour, 1, none, 0, false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Both held elsewhere: the pool grows past its capacity.
    EXPECT_NE(first.Get(), second.Get());
    EXPECT_EQ(pool.GetEntries().size(), 2u);
    EXPECT_EQ(pool.GetHighWater(), 2u);
    // The request passed 0, so both of these flag bits were added by the pool itself.
    EXPECT_EQ(first->GetFlags() & 0x06, 0x06);

    // By id: the evicted target's memory may be handed straight to the new one.
    const std::uint64_t reusedId = first->GetId();
    // Release empties the caller's handle, so the id had to be read before this call.
    pool.Release(first);
    EXPECT_FALSE(first);
    auto third = pool.Acquire("c", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_KeepContents, false);
    // The keep-contents bit is part of the key: a different key, a new target (and an eviction).
    ASSERT_TRUE(third);
    EXPECT_NE(third->GetId(), reusedId);
    pool.Release(third);
    auto fourth = pool.Acquire("d", GL_TEXTURE_2D, &colour, 1, none, 0, false);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->GetName(), "d");
    pool.Release(fourth);

    // Three presented frames unused: trimmed.
    const std::size_t before = pool.GetEntries().size();
    // At least two entries remain: the held one and the target just released. The exact number is
    // left open because it depends on what was evicted on the way.
    EXPECT_GE(before, 2u);
    pool.OnFramePresented();
    pool.OnFramePresented();
    pool.OnFramePresented();
    EXPECT_EQ(pool.GetEntries().size(), 1u);  // second is still held
    pool.Release(second);
    // The target was released a moment ago and no frame has passed since, so the age limit would
    // still keep it. Passing true removes it regardless.
    pool.Trim(true);
    EXPECT_TRUE(pool.GetEntries().empty());

    // More than four colour descriptions give the empty handle.
    const TextureDesc five[5] = {colour, colour, colour, colour, colour};
    // The flags are 0, as in the other requests, yet the failure comes back as an empty handle and
    // does not end the process.
    EXPECT_FALSE(pool.Acquire("five", GL_TEXTURE_2D, five, 5, none, 0, false));
}

// A capacity of 8 leaves room for both targets, so the released one is kept for reuse and not
// evicted. Comparing addresses is valid here because the pool keeps the object alive between the
// two requests.
TEST_F(RenderTargetTest, PoolReuseAfterReleaseRenamesTheSameTarget)
{
    RenderTargetPool pool("pool", 8, -1, false);
    const TextureDesc colour = Colour(16, 16);
    const TextureDesc none;
    auto first = pool.Acquire("first", GL_TEXTURE_2D, &colour, 1, none, 0, false);
    auto held = pool.Acquire("held", GL_TEXTURE_2D, &colour, 1, none, 0, false);
    RenderTarget_OGL* address = first.Get();
    pool.Release(first);
    // The flag expression evaluates to 0, so the key equals that of the first request and the free
    // target matches. The other one has the same key but is still held, so it cannot be handed
    // out.
    auto again = pool.Acquire("renamed", GL_TEXTURE_2D, &colour, 1, none, RenderTargetFlag_KeepContents & 0, false);
    EXPECT_EQ(again.Get(), address);
    EXPECT_EQ(again->GetName(), "renamed");
    EXPECT_EQ(pool.GetEntries().size(), 2u);
    // Without an age limit nothing is trimmed by frames.
    pool.Release(again);
    for (int i = 0; i < 5; ++i)
        pool.OnFramePresented();
    EXPECT_EQ(pool.GetEntries().size(), 2u);
    // A target of no entry is released instead.
    auto stranger = kor::MakeShared<RenderTarget_OGL>();
    TextureDesc depth;
    ASSERT_TRUE(stranger->Initialise("stranger", GL_TEXTURE_2D, &colour, 1, depth, RenderTargetFlag_Synchronous));
    pool.Release(stranger);
    EXPECT_FALSE(stranger);
}

}  // namespace
}  // namespace kor::render
