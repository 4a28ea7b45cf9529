// The text widgets drawn by the interface manager on the real renderer (Mesa under Xvfb) and read
// back: their frames from sprite sets through the sprite cache's GL pages, their texts in DejaVu
// Sans rasterised by the text system behind the text drawer.
#include "ui/drawing/CacheSpriteRequester.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/drawing/RendererTextDrawer.h"

#include "content/testing/SyntheticContent.h"
#include "core/io/ByteReader.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/sprites/OGL/SpriteTextures_OGL.h"
#include "graphics/ui/sprites/testing/SpriteSetWriter.h"
#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/SpriteFonts.h"
#include "graphics/ui/text/VectorFont.h"
#include "graphics/ui/textures/TextureDataProvider.h"
#include "graphics/ui/textures/TextureManager.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/testing/GLSurface_SDL.h"
#include "hal/render/testing/OGL/TestPictures.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/List.h"
#include "ui/components/testing/WidgetPayloads.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace kor::ui {
namespace {

using render::testing::Picture;

constexpr std::int32_t kFrameSprite = 21;  // sprite group of the widgets' frames
constexpr std::uint32_t kFrameColour = 0x305080;
constexpr std::int32_t kFontId = 4;
constexpr std::uint32_t kFontFile = 2;

// Archive 8 with one solid 16 x 16 sprite set of the frame colour; archive 59 with DejaVu Sans.
void AddWidgetContent(config::testing::FakeKx5Client& content)
{
    std::vector<graphics::testing::PaletteSprite> frame{{0, 0, 16, 16, 0, std::vector<std::uint8_t>(256, 1), {}}};
    const std::vector<std::uint8_t> set = graphics::testing::WritePaletteSet(16, 16, {kFrameColour}, frame);
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> sans{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& [archive, group, bytes] :
         {std::tuple{std::uint8_t{8}, std::uint32_t(kFrameSprite), set}, std::tuple{std::uint8_t{59}, kFontFile, sans}}) {
        content::testing::GroupSpec spec;
        spec.id = group;
        spec.files.push_back(content::testing::Bytes(bytes.begin(), bytes.end()));
        content.AddArchive(content::testing::ArchiveBuilder(archive).AddGroup(spec).Build());
    }
}

config::ArchiveDescriptor WidgetArchive(std::uint32_t id)
{
    config::ArchiveDescriptor archive;
    archive.id = id;
    return archive;
}

testing::SpritePayload Frame()
{
    testing::SpritePayload sprite;
    sprite.spriteId = kFrameSprite;
    for (std::uint8_t& edge : sprite.edges)
        edge = 255;
    return sprite;
}

testing::TextStylePayload WhiteText()
{
    testing::TextStylePayload style;
    style.fontId = kFontId;
    style.colour = 0xFFFFFF;
    style.maxLines = 1;
    return style;
}

template <class Widget, class Payload>
kor::shared_ptr<Widget> Decoded(kor::shared_ptr<Widget> widget, const Payload& payload)
{
    const std::vector<std::uint8_t> bytes = testing::WritePayload(payload, 9);
    io::ByteReader reader(bytes.data(), bytes.size());
    widget->Decode(reader, 9);
    EXPECT_FALSE(reader.HasFailed());
    return widget;
}

struct WidgetBox {
    std::int32_t x, y, width, height;
};

class TextWidgetPicturesTest : public testing::ManagerFixture {
protected:
    TextWidgetPicturesTest()
    {
        AddWidgetContent(m_content);
        m_textures.SetReferences(nullptr, &m_content, &m_provider);
        kor::shared_ptr<graphics::FontMetrics> record = graphics::FontDefinition::NewRecord();
        record->kind = 2;
        record->source = static_cast<std::int32_t>(kFontFile);
        record->pixelSize = 13;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<std::uint8_t> sans{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        graphics::FreeTypeMetricsBuilder().Build(*record, sans);
        m_fonts.FindDefinition(kFontId) = record;
        m_manager->SetWidgetServices(
            [this](std::int32_t id) { return kor::shared_ptr<const graphics::FontMetrics>(m_fonts.FindDefinition(id)); },
            nullptr);
    }

    void TearDown() override
    {
        if (m_context) {
            m_context->WaitIdle([this](render::RenderContext&) {
                m_fonts.Cache().Clear();
                m_textures.GetSpriteCache().Clear();
                render::DestroyHalCaches();
                render::BufferPool::DestroyPools();
            });
            render::RenderDevice::Destroy();
            ThreadPool::DestroyDefault();
        }
    }

    bool OpenWindow(std::int32_t width, std::int32_t height)
    {
        std::string reason;
        m_window = render::GLSurface_SDL::Create(width, height, &reason);
        if (!m_window)
            return false;
        render::RenderDevice* device = render::RenderDevice::Create();
        render::RenderContextSettings settings;
        settings.window = m_window;
        EXPECT_TRUE(device->CreateContext(settings));
        m_context = device->GetContext();
        return m_context != nullptr;
    }

    // Two frames of the manager with roots placed at their boxes (the first loads sprites and
    // fonts); the second read back.
    Picture DrawWidgets(const std::vector<std::pair<kor::shared_ptr<Component>, WidgetBox>>& widgets)
    {
        graphics::FakeScalerDisplay display(kWidth, kHeight);
        graphics::InterfaceOwner owner(display, false);
        graphics::TypeTableGuiProgramSource programs(true);
        render::RenderTargetPool pool("interface", 2, -1, false);
        GuiInterfaceFrame frame(owner, pool, programs);
        GuiInterfaceCanvas canvas(owner);
        bool created = false;
        m_context->WaitIdle([&](render::RenderContext&) { created = owner.CreateGui(programs); });
        EXPECT_TRUE(created);
        RendererTextDrawer text(*owner.GetGui(),
                                [this](std::int32_t id) { return m_fonts.GetFont(id, {}).Get(); });
        CacheSpriteRequester sprites(m_textures.GetSpriteCache());

        AddInterface(70, {testing::LayerRecord()});
        OpenRoot(70);
        std::vector<ChildEntry> roots;
        for (const auto& [widget, box] : widgets) {
            widget->m_layoutX = box.x;
            widget->m_layoutY = box.y;
            widget->m_width = box.width;
            widget->m_height = box.height;
            widget->SetActive(true);
            roots.push_back({0, widget});
        }
        m_manager->GetRootInterface()->m_roots = roots;
        InterfaceDrawing& drawing = m_manager->GetDrawing();
        drawing.frame = &frame;
        drawing.context.canvas = &canvas;
        drawing.context.sprites = &sprites;
        drawing.context.text = &text;

        Picture picture;
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(m_context->BeginFrame(false));
            m_manager->Draw(0.016f);
            m_context->Flush();
            if (i == 1)
                m_context->WaitIdle(
                    [&](render::RenderContext&) { picture = render::testing::ReadPicture(kWidth, kHeight); });
            m_context->EndFrame();
            m_textures.GetSpriteCache().RetryPendingLoads();
        }
        drawing = {};
        m_manager->GetRootInterface()->m_roots.clear();
        m_context->WaitIdle([&](render::RenderContext&) {
            frame.ReleaseResources();
            pool.Trim(true);
            owner.ReleaseGuiResources();
        });
        return picture;
    }

    static std::uint32_t Rgb(const Picture& picture, std::int32_t x, std::int32_t y)
    {
        const std::uint8_t* p = picture.At(x, y);
        return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    }

    // A fully covered glyph pixel: white, or the list's light selected-row text.
    static bool IsGlyphPixel(std::uint32_t rgb) { return (rgb >> 16) >= 0xE0 && ((rgb >> 8) & 0xFF) >= 0xE0; }

    static constexpr std::int32_t kWidth = 1280;
    static constexpr std::int32_t kHeight = 720;
    config::testing::FakeKx5Client m_content;
    config::ArchiveDescriptor m_dds = WidgetArchive(52);
    config::ArchiveDescriptor m_ktx = WidgetArchive(55);
    config::ArchiveDescriptor m_raw = WidgetArchive(54);
    config::ArchiveDescriptor m_spriteArchive = WidgetArchive(8);
    config::ArchiveDescriptor m_fontFiles = WidgetArchive(59);
    graphics::Kx5TextureDataProvider m_provider{m_content, m_dds, m_ktx, m_raw, m_spriteArchive};
    graphics::SpriteTextures_OGL m_spriteTextures;
    graphics::TextureManager m_textures{m_spriteTextures};
    graphics::SpriteFontFactory m_factory{m_content, m_textures.GetSpriteCache(), m_spriteArchive, m_fontFiles};
    graphics::FreeTypeMetricsBuilder m_builder;
    graphics::TextSystem m_fonts{m_factory, &m_builder};
    kor::shared_ptr<render::GLSurface_SDL> m_window;
    render::RenderContext* m_context = nullptr;
};

// A field with a text, a three-row list and a combo box showing its selection: each frame is the
// sprite's colour at its bottom corners (one unit a pixel, straight into the back buffer), glyph pixels
// lie inside the widgets only: the field's one text line, the list's rows in three bands and the
// combo box's selected entry.
TEST_F(TextWidgetPicturesTest, FramesAndTextsOfTheTextWidgets)
{
    if (!OpenWindow(kWidth, kHeight))
        GTEST_SKIP() << "no display for drawing tests";
    testing::InputPayload field;
    field.background = Frame();
    field.textStyle = WhiteText();
    field.maxLength = 40;
    kor::shared_ptr<Input> input = Decoded(MakeInput(m_manager.get()), field);
    input->UpdateWidget({}, 20, 20);
    input->SetText("Hello");

    testing::ListPayload rows;
    rows.body = Frame();
    rows.textStyle = WhiteText();
    rows.entryHeight = 20;
    rows.texts = {"Alpha", "Beta", "Gamma"};
    rows.keys = {0, 1, 2};
    kor::shared_ptr<List> list = Decoded(MakeList(m_manager.get()), rows);

    testing::ComboPayload choice;
    choice.header = Frame();
    choice.body = Frame();
    choice.textStyle = WhiteText();
    choice.texts = {"North", "South"};
    choice.keys = {0, 1};
    choice.selected = 1;
    kor::shared_ptr<Combo> combo = Decoded(MakeCombo(m_manager.get()), choice);
    combo->UpdateWidget({}, 20, 200);

    const WidgetBox fieldBox{20, 20, 200, 24};
    const WidgetBox listBox{20, 80, 200, 80};
    const WidgetBox comboBox{20, 200, 200, 24};
    const Picture picture = DrawWidgets({{input, fieldBox}, {list, listBox}, {combo, comboBox}});

    std::vector<std::int32_t> whiteRows[3];
    std::size_t outside = 0;
    const WidgetBox boxes[3] = {fieldBox, listBox, comboBox};
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            if (!IsGlyphPixel(Rgb(picture, x, y)))
                continue;
            bool inside = false;
            for (int b = 0; b < 3; ++b) {
                const WidgetBox& box = boxes[b];
                if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) {
                    inside = true;
                    if (whiteRows[b].empty() || whiteRows[b].back() != y)
                        whiteRows[b].push_back(y);
                }
            }
            outside += !inside;
        }
    }
    for (const WidgetBox& box : boxes) {
        const std::int32_t bottom = box.y + box.height - 1;
        for (const auto& [x, y] : {std::pair{box.x, bottom}, std::pair{box.x + box.width - 1, bottom}})
            EXPECT_EQ(Rgb(picture, x, y), kFrameColour) << x << "," << y;
    }
    EXPECT_EQ(outside, 0u);
    // Runs of rows holding glyph pixels, split where a row holds none.
    const auto bands = [](const std::vector<std::int32_t>& ys) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < ys.size(); ++i)
            count += i == 0 || ys[i] != ys[i - 1] + 1;
        return count;
    };
    EXPECT_EQ(bands(whiteRows[0]), 1u);
    EXPECT_EQ(bands(whiteRows[1]), 3u);
    EXPECT_EQ(bands(whiteRows[2]), 1u);
}

}  // namespace
}  // namespace kor::ui
