// Feeds arbitrary bytes to the radial progress overlay, radio group, slider, paged layer (with a page
// header linked to it) and paged carousel records, then runs their script entry points, input and
// drawing against a canvas that records nothing. The first byte picks the widget, the second the
// definition version; the rest is the record. Checks what must hold for any input: the overlay's
// progress stays in 0..1 and its sweep has four vertices, the radio group's count matches its
// selected options, the slider's value stays in its range once set, and the paged widgets' active
// page names a page (or 0 without pages) with a position per page.
#include "FuzzCheck.h"
#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "ui/components/DrawContext.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Slider.h"
#include "ui/components/testing/NullInterfaceCanvas.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using namespace kor;

using kor::fuzz::Check;

// Checks the overlay's sweep polygon; every other call is taken and dropped.
class PolygonCheckCanvas final : public ui::testing::NullInterfaceCanvas {
public:
    // A quad is drawn as two triangles, hence six indices, and each of them must name one of the
    // four vertices.
    void DrawPolygon(const std::int32_t* vertices, std::int32_t count, const std::int32_t* indices,
                     std::int32_t indexCount, std::uint32_t, const ui::SpriteTexture&) override
    {
        Check(count == 4 && indexCount == 6);
        for (std::int32_t i = 0; i < indexCount; ++i)
            Check(indices[i] >= 0 && indices[i] < count);
        (void)vertices[count * 4 - 1];
    }
};

// Reports every sprite as loaded, so drawing goes on to its sprite paths instead of waiting for an
// image.
class ReadySprites final : public ui::SpriteRequester {
public:
    // The handle owns a dummy int but points at m_texel, so it is not null and frees nothing of
    // this object. No real Sprite lies behind it: it may be passed back here but not dereferenced,
    // and this object must outlive its use.
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        return kor::shared_ptr<graphics::Sprite>(kor::MakeShared<int>(0), reinterpret_cast<graphics::Sprite*>(&m_texel));
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, ui::SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        texture = {&m_texel, 64, 64};
        rect[0] = 0;
        rect[1] = 0;
        rect[2] = 1;
        rect[3] = 1;
        return true;
    }

private:
    int m_texel = 0;
};

// Reports every font as ready and drops the text, so label code runs without font data.
class AnyText final : public ui::InterfaceTextDrawer {
public:
    bool IsFontReady(std::int32_t) const override { return true; }
    void DrawTextInBox(const ui::TextStyle&, std::string_view, std::uint32_t, std::int32_t, std::int32_t,
                       std::int32_t, std::int32_t, std::optional<std::int32_t>) override
    {
    }
};

// Sends six inputs, drawing after each so that a draw sees the state the input left. Steps 0 and 3
// press, 1 and 4 keep holding, 2 and 5 release, which makes two full drags, while the wheel runs
// from -2.5 to 2.5. Seed 1000 starts at x = 1000 % 240 - 20 = 20 and y = 1000 % 90 - 10 = 0; a
// negative seed puts the pointer at negative positions.
template <class Widget>
void Steps(Widget& widget, ui::DrawContext& context, std::int32_t seed)
{
    ui::WidgetInput input;
    input.hovered = true;
    for (int step = 0; step < 6; ++step) {
        input.pointerX = static_cast<float>((seed >> (step * 3)) % 240) - 20;
        input.pointerY = static_cast<float>((seed >> step) % 90) - 10;
        input.pressedNow = step % 3 == 0;
        input.held = step % 3 != 2;
        input.wheel = static_cast<float>(step) - 2.5f;
        widget.HandleInput(input, 0, 0);
        widget.Draw(&context, 0, 0, 0.05f);
    }
}

// Gives each of the layer's pages (and one missing page) a static child, then a dynamic one.
void AddPagedChildren(ui::PagedLayer& layer, const kor::shared_ptr<ui::Component>& handle, std::int32_t seed)
{
    // With three pages the children go to pages 0..3, the last of which does not exist. The cap of
    // eight children means that a layer with eight or more pages gets none on a missing page.
    for (std::size_t page = 0; page <= layer.GetPageCount() && page < 8; ++page) {
        auto child = kor::MakeShared<ui::Slider>();
        child->m_componentIndex = static_cast<std::uint16_t>(page);
        child->m_auxByte = static_cast<std::uint8_t>(page);
        // A negative seed gives a negative remainder, which the cast turns into a large mode: seed
        // -1 yields 255. Layout therefore also meets modes outside 0..3.
        child->m_widthMode = static_cast<std::uint8_t>((seed >> page) % 4);
        child->m_widthValue = seed;
        child->m_xMode = static_cast<std::uint8_t>((seed >> (page + 2)) % 6);
        child->m_x = seed >> 3;
        layer.AddStaticChild({0, child});
    }
    auto dynamic = kor::MakeShared<ui::Slider>();
    // The id is the seed's low 12 bits, the same value the paged layer case later passes to
    // RemoveDynamicChild, so that call names this child.
    dynamic->AttachToParent(handle, static_cast<std::uint16_t>(seed & 0xfff));
    layer.AddDynamicChild({0, dynamic}, (seed & 1) != 0);
}

void CheckPages(const ui::PagedLayer& layer)
{
    // The max lets page 0 pass when there are no pages; otherwise the active page must be below
    // the count.
    Check(layer.m_activePage < std::max<std::size_t>(1, layer.GetPageCount()));
    layer.GetScrollX();
    layer.GetEffectiveStaticOrder();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    // Gives versions -1..9.
    const int version = static_cast<int>(data[1] % 11) - 1;
    // Signed on purpose of range: a byte 5 of 128 or more makes the seed negative, and since %
    // keeps the sign, the sizes taken from it can be negative too.
    const std::int32_t seed = static_cast<std::int32_t>(data[2] | data[3] << 8 | data[4] << 16 | data[5] << 24);
    io::ByteReader reader(data + 6, size - 6);
    PolygonCheckCanvas canvas;
    ReadySprites sprites;
    AnyText text;
    ui::DrawContext context;
    context.canvas = &canvas;
    context.sprites = &sprites;
    context.text = &text;
    // Case 2 is not listed, so it falls to the slider in the default branch.
    switch (data[0] % 5) {
    case 0: {
        ui::RadialProgressOverlay overlay;
        overlay.m_width = seed % 300 - 50;
        overlay.m_height = (seed >> 8) % 300 - 50;
        overlay.Decode(reader, version);
        overlay.Set(seed % 5000, (seed >> 4) % 5000, seed);
        overlay.Start((seed >> 12) % 5000, seed >> 20);
        overlay.SetValue(seed >> 16);
        // The time steps include zero, a huge one and a negative one, then an ordinary one to show
        // the overlay still works afterwards. Progress is tested after each draw, and a NaN would
        // fail as well, since both comparisons are false for it.
        for (float t : {0.0f, 0.3f, 1e30f, -1.0f, 0.05f}) {
            overlay.Draw(&context, 10, 10, t);
            const float p = overlay.GetProgress();
            Check(p >= 0.0f && p <= 1.0f);
        }
        break;
    }
    case 1: {
        ui::RadioGroup group;
        group.m_width = seed % 400;
        group.m_height = (seed >> 8) % 200;
        group.Decode(reader, version);
        // Set after Decode so that the record's own flags cannot leave the group inactive during
        // the steps.
        group.m_flags |= ui::Component::kFlagActive;
        Steps(group, context, seed);
        // The seed may match no option, so this covers removing a missing one as well as a present
        // one. The stored count is then compared with a fresh count of checked buttons.
        group.RemoveOption(seed);
        std::size_t selected = 0;
        for (const ui::RadioOption& option : group.m_options)
            selected += option.button.checked;
        Check(selected == group.m_selectedCount && group.m_options.size() <= 255);
        break;
    }
    case 3: {
        // Held by a shared pointer because the dynamic child and the header are both given a
        // handle to it.
        auto layer = kor::MakeShared<ui::PagedLayer>(nullptr);
        layer->m_width = seed % 400;
        layer->m_height = (seed >> 8) % 200;
        layer->Decode(reader, version);
        AddPagedChildren(*layer, layer, seed);
        ui::PagedLayerHeader header;
        header.m_width = (seed >> 4) % 400 - 20;
        header.m_height = (seed >> 12) % 100 - 20;
        // Continues with the same reader, so the header's record is whatever bytes the layer's
        // decoding left.
        header.Decode(reader, version);
        header.LinkComponent(layer);
        Steps(header, context, seed);
        layer->SetScrollSize(seed, seed >> 7);
        layer->SetScrollPosition(seed >> 3, seed);
        // May shrink the layer below its current active page, so CheckPages runs before
        // SetActivePage can replace that page.
        layer->SetDynamicPageCount(static_cast<std::uint8_t>(seed >> 16));
        CheckPages(*layer);
        // Any page from 0 to 255 may be asked for, existing or not; the last CheckPages tests what
        // became of it.
        layer->SetActivePage(static_cast<std::uint8_t>(seed >> 24));
        layer->RemoveDynamicChild(static_cast<std::uint16_t>(seed & 0xfff));
        layer->Draw(&context, 0, 0, 0.05f);
        Steps(header, context, seed >> 1);
        CheckPages(*layer);
        break;
    }
    case 4: {
        auto carousel = kor::MakeShared<ui::PagedCarousel>(nullptr);
        carousel->m_width = seed % 2000 - 100;
        carousel->m_height = (seed >> 8) % 400 - 20;
        carousel->Decode(reader, version);
        AddPagedChildren(*carousel, carousel, seed);
        // Runs once the children are in place, so the layout takes them into account before the
        // first input.
        carousel->Relayout(true);
        Steps(*carousel, context, seed);
        carousel->SetDynamicPageCount(static_cast<std::uint8_t>(seed >> 16));
        // Gives -1 to 1 in half steps for a seed of 0 or more, and down to -3 for a negative one,
        // so the draw starts in mid-slide or beyond it.
        carousel->m_slideOffset = static_cast<float>(seed % 5) * 0.5f - 1.0f;
        carousel->Draw(&context, 0, 0, 0.05f);
        Steps(*carousel, context, seed >> 2);
        CheckPages(*carousel);
        Check(carousel->m_pagePositions.size() == carousel->GetPageCount());
        break;
    }
    default: {
        ui::Slider slider;
        slider.m_width = seed % 400;
        slider.m_height = (seed >> 8) % 100;
        slider.Decode(reader, version);
        slider.m_flags |= ui::Component::kFlagActive;
        // Feeds the decoded values back through the script entry point. The range check below
        // depends on its result, because a minimum above the maximum would leave no value that
        // could pass.
        const bool ready = slider.Setup(slider.m_minimum, slider.m_maximum, slider.m_value, slider.m_scale,
                                        slider.m_tick);
        Steps(slider, context, seed);
        slider.GetLabelTexts();
        if (ready)
            Check(slider.m_value >= slider.m_minimum && slider.m_value <= slider.m_maximum);
        break;
    }
    }
    return 0;
}
