#pragma once

#include "core/io/ByteWriter.h"
#include "ui/components/LabelDrawing.h"
#include "ui/components/Widgets.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::ui::testing {

// A font of fixed metrics: every character 6 units wide, lines 10 apart, margins 4; lines break at
// spaces; the first baseline is the box top plus the line height, moved down by half the free
// height for vertical alignment 1. Records the lines drawn.
class FixedMetricFont final : public LabelFont {
public:
    static constexpr std::int32_t kCharWidth = 6;
    static constexpr std::int32_t kLineHeight = 10;

    struct DrawnLine {
        std::string text;
        std::int32_t x, y;
        std::uint32_t colour;
        std::int32_t spacePadding;
    };

    std::int32_t GetLineHeight() const override { return lineHeight; }
    std::int32_t GetVerticalMargins() const override { return 4; }
    void BreakLines(std::string_view text, std::int32_t wrapWidth, std::vector<std::string>& lines) const override;
    std::int32_t GetLineWidth(std::string_view line) const override
    {
        return static_cast<std::int32_t>(line.size()) * kCharWidth;
    }
    std::string TruncateWithEllipsis(std::string_view line, std::int32_t maxWidth, bool force) const override;
    std::int32_t CountBreakSpaces(std::string_view text) const override;
    std::int32_t GetFirstBaseline(std::int32_t alignVertical, std::int32_t& lineStep, std::int32_t boxHeight,
                                  std::int32_t lineCount, std::int32_t boxTop) const override;
    void DrawLine(std::string_view line, std::int32_t x, std::int32_t y, const TextStyle::LayoutLook& look,
                  std::int32_t spacePadding) override
    {
        lines.push_back({std::string(line), x, y, look.colour, spacePadding});
    }

    std::vector<DrawnLine> lines;
    std::int32_t lineHeight = kLineHeight;
};

// Font 3 is the fixed-metric font; others are missing.
class FixedFontSource final : public LabelFontSource {
public:
    LabelFont* GetFont(std::int32_t fontId) override { return fontId == 3 ? &font : nullptr; }
    FixedMetricFont font;
};

// Every sprite ready on a 64 x 64 texture, rectangle (0, 0, 1, 1); records the keys asked for.
class ReadySpriteRequester final : public SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t flags) override;
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>&) const override { return true; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, SpriteTexture& texture,
                        float (&rect)[4]) const override;

    std::vector<std::uint64_t> keys;
    int texel = 0;
};

// Records names, icon requests, cancels and uses; the icon is rendered at once (a new rendering on the
// first request of a holder).
class RecordingLinkedObjectSide final : public LinkedObjectSide {
public:
    bool GetMenuName(std::int32_t itemId, std::int64_t amount, std::string& out) override;
    bool RequestItemIcon(ItemIconHolder& holder, std::int32_t itemId, std::int64_t amount, std::int32_t width,
                         std::int32_t height, bool playerAppearance) override;
    void CancelItemIcon(ItemIconHolder&) override { ++cancels; }
    void RecordIconUse(std::int64_t iconKey) override { uses.push_back(iconKey); }

    struct Request {
        std::int32_t itemId;
        std::int64_t amount;
        std::int32_t width, height;
        bool playerAppearance;
    };
    std::vector<Request> requests;
    std::vector<std::int64_t> uses;
    int cancels = 0;
    int nameCalls = 0;
    kor::shared_ptr<graphics::Sprite> icon;
    std::int32_t unknownItem = -2;  // answered Failed, without a sprite
};

class RecordingWidgetInputSide final : public WidgetInputSide {
public:
    bool DropPending(Component& component) override
    {
        dropped.push_back(&component);
        return true;
    }
    std::vector<Component*> dropped;
};

// Definition payloads of the widgets (after the common header), newest format (version 6). Every
// field has an initialiser, "{}" at least: tests name only the fields they set, and a field without
// one draws a missing-initializer warning at each such use.
struct SpriteRecord {
    std::int32_t spriteId = -1;
    std::uint8_t transparency = 0;
    std::uint32_t tint = 0xffffff;
    std::uint8_t edges[4] = {0, 0, 0, 0};
};
struct LabelRecord {
    std::int32_t fontId = -1;
    std::string text{};
    std::uint8_t lineHeight = 0;
    std::uint8_t alignHorizontal = 1;
    std::uint8_t alignVertical = 1;
    std::uint32_t colour = 0xffffff;
};
void WriteSprite(io::ByteWriter& out, const SpriteRecord& sprite);
void WriteLabel(io::ByteWriter& out, const LabelRecord& label);

struct ButtonRecord {
    bool active = true;
    bool canToggle = false;
    std::uint8_t clickMode = 1;
    bool showLinkedObject = false;
    bool labelFromLinkedObject = false;
    std::uint8_t offsets[4] = {255, 255, 255, 255};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord sprite{};
    LabelRecord label{};
};
std::vector<std::uint8_t> WriteButtonRecord(const ButtonRecord& record);

struct CheckBoxRecord {
    bool active = true;
    std::uint8_t ticked = 0;
    std::uint8_t alignment = 255;
    std::uint8_t boxSize = 0;
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    SpriteRecord sprite{};
    LabelRecord label{};
};
std::vector<std::uint8_t> WriteCheckBoxRecord(const CheckBoxRecord& record);

struct CarouselRecord {
    bool active = true;
    std::vector<std::string> texts{};
    std::vector<std::int32_t> icons{};  // written as ids only without texts; its count always
    std::vector<std::int32_t> ids{};
    std::uint16_t selection = 0;
    std::uint16_t arrowWidth = 20, arrowHeight = 20, arrowOffset = 10;
    std::uint8_t margins[4] = {255, 255, 255, 255};
    std::uint8_t transparency = 0;
    std::uint32_t colour = 0xffffff;
    LabelRecord label{};
    SpriteRecord arrow{};
    SpriteRecord background{};
};
std::vector<std::uint8_t> WriteCarouselRecord(const CarouselRecord& record);

}  // namespace kor::ui::testing
