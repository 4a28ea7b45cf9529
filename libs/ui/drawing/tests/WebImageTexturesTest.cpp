/*
 * Checks two things about web images: which addresses may be fetched, and which PNG bytes become a
 * texture. The address tests are plain and need no graphics device, while the texture test runs on
 * a test device, writing real PNG files and feeding their bytes back in.
 */
#include "ui/drawing/ProgramWebImages.h"

#include "core/testing/TempFolder.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace kor::ui {
namespace {

TEST(WebImageAddressTest, HttpsOrPlainHttpToThisMachine)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://images.example/img/image_1.png", true},
        {"HTTPS://images.example/a.png", true},
        {"http://127.0.0.1:8080/img/image_1.png", true},
        {"http://127.9.9.9/a.png", true},
        {"http://localhost/a.png", true},
        {"http://[::1]:81/a.png", true},
        {"http://images.example/a.png", false},
        {"http://128.0.0.1/a.png", false},
        {"http://127.0.0.1.example/a.png", false},
        {"http://localhost@images.example/a.png", false},
        {"http://localhostx/a.png", false},
        {"ftp://localhost/a.png", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedImageAddress(c.url), c.allowed) << c.url;
}

TEST(WebImageAddressTest, RefusedAddressesFailWithoutATransfer)
{
    ProgramWebImages images;
    const std::unique_ptr<WebRequest> request = images.CreateRequest();
    request->StartGet("http://images.example/img/image_1.png");
    // Read straight after StartGet with no waiting, so the refusal must already be set when that
    // call returns.
    EXPECT_EQ(request->GetState(), 2);
    EXPECT_TRUE(request->GetBody().empty());
}

// Each call overwrites the same image.png, but the returned bytes are a copy of their own. EXPECT
// is used because gtest's ASSERT macros need a function returning void.
std::vector<std::uint8_t> PngOf(core::testing::TempFolder& folder, std::int32_t width, std::int32_t height)
{
    const std::string path = folder.Path() + "/image.png";
    EXPECT_TRUE(render::testing::WritePng(path, render::testing::Picture(width, height, 0x336699FF)));
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WebImageTexturesTest : public render::GLCachesTestDevice {};

TEST_F(WebImageTexturesTest, SidesUpTo4096AreShown)
{
    core::testing::TempFolder folder;
    ProgramWebImages images;
    struct Case {
        std::int32_t width, height;
        bool shown;
    };
    // 4096 is the last accepted side, and each axis goes over it alone. 16 x 4097 has far fewer
    // pixels than 4096 x 4096, so the limit is on the side, not the area.
    const Case cases[] = {{4096, 4096, true}, {4097, 16, false}, {16, 4097, false}, {3, 2, true}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> png = PngOf(folder, c.width, c.height);
        const std::optional<PngSize> declared = ReadPngDeclaredSize(png);
        // The declared size must be readable even for the refused pictures, so a null texture
        // below comes from the limit and not from an unreadable header.
        ASSERT_TRUE(declared);
        EXPECT_EQ(declared->width, std::uint32_t(c.width));
        kor::shared_ptr<ComponentTexture> texture;
        m_context->WaitIdle([&](render::RenderContext&) { texture = images.CreatePngTexture(png); });
        ASSERT_EQ(texture != nullptr, c.shown) << c.width << " x " << c.height;
        if (texture) {
            EXPECT_EQ(texture->GetTexture().width, c.width);
            EXPECT_EQ(texture->GetTexture().height, c.height);
            // Drawn with the interface sprites' sampler.
            const auto* gl = static_cast<const render::Texture_OGL*>(texture->GetTexture().handle);
            const render::RenderStateLibrary* states = render::RenderStateLibrary::Get();
            ASSERT_NE(states, nullptr);
            EXPECT_TRUE(render::SameSampler(gl->GetOwnSamplerState(), states->m_samplers[3]));
            // Dropped inside WaitIdle, like the creation, instead of at the end of the loop body
            // outside it.
            m_context->WaitIdle([&](render::RenderContext&) { texture = {}; });
        }
    }
    // Not a PNG, or a header whose body is missing.
    std::vector<std::uint8_t> cut = PngOf(folder, 8, 8);
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes keep a complete header
    // and only 7 bytes of the next chunk.
    cut.resize(40);
    EXPECT_FALSE(images.CreatePngTexture(cut));
    EXPECT_FALSE(images.CreatePngTexture(std::vector<std::uint8_t>{'<', 'h', 't', 'm', 'l', '>'}));
}

}  // namespace
}  // namespace kor::ui
