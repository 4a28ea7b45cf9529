#include "graphics/ui/text/FontDefinition.h"
#include "graphics/ui/text/TextLayout.h"
#include "graphics/ui/text/VectorFont.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Input.h"
#include "ui/components/Interface.h"
#include "ui/components/Shapes.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::TextStyle;

constexpr std::int32_t kSansFont = 5;

// DejaVu Sans at 16 px as the text system measures it.
kor::shared_ptr<graphics::FontMetrics> LoadSans()
{
    kor::shared_ptr<graphics::FontMetrics> record = graphics::FontDefinition::NewRecord();
    record->kind = 2;
    record->pixelSize = 16;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    graphics::FreeTypeMetricsBuilder().Build(*record, file);
    return record;
}

class ComponentTextTest : public CommandFixture {
protected:
    static TextStyle& Label(ui::Component& c) { return *c.GetTextPart(0); }

    ui::testing::FakeWidgetHost m_widgets;
};

// The text commands, by id and on both slots, on a button's label.
TEST_F(ComponentTextTest, TextOfAButton)
{
    const shared_ptr<ui::Component> button = Install(ui::CreateButton({}), 8);
    const auto clear = [](ui::Component& c) { Label(c) = TextStyle{}; };
    const ComponentRow rows[] = {
        {506, 2122, {{}, {"Play"}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).text, "Play"); }},
        {2019, 2227, {}, 0, {{}, {"Quit"}}, nullptr, [](ui::Component& c) { Label(c).text = "Quit"; }},
        {1625, 1111, {{9}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).fontId, 9); }},
        // getfont stands under two opcodes in each form.
        {1804, 883, {}, 0, {{9}}, nullptr, [](ui::Component& c) { Label(c).fontId = 9; }},
        {1980, 1670, {}, 0, {{9}}, nullptr, [](ui::Component& c) { Label(c).fontId = 9; }},
        // Line height on top, then vertical, then horizontal; low 8 bits each.
        {1518, 1793, {{0x102, 0x101, 0x10c}}, 0, {}, nullptr, clear,
         [](ui::Component& c) {
             EXPECT_EQ(Label(c).lineHeight, 12);
             EXPECT_EQ(Label(c).alignVertical, 1);
             EXPECT_EQ(Label(c).alignHorizontal, 2);
         }},
        // The flags take exactly 1 as set.
        {1989, 1909, {{1}}, 0, {}, nullptr, clear,
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, TextStyle::kShadow); }},
        {1989, 1909, {{2}}, 0, {}, nullptr, [](ui::Component& c) { Label(c).flags = 0xff; },
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, 0xff & ~TextStyle::kShadow); }},
        {1627, 710, {{1}}, 0, {}, nullptr, clear,
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, TextStyle::kDefinitionFlag); }},
        {1389, 1311, {{1}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).flags, 1 << 2); }},
        {1389, 1311, {{0}}, 0, {}, nullptr, [](ui::Component& c) { Label(c).flags = 0xff; },
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, 0xff & ~(1 << 2)); }},
        {384, 865, {{0x103}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).maxLines, 3); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, button);
}

// The part commands on a button's label (part 0), and their defaults for part 1, which no class has.
TEST_F(ComponentTextTest, TextPartsOfAButton)
{
    const shared_ptr<ui::Component> button = Install(ui::CreateButton({}), 8);
    const auto clear = [](ui::Component& c) { Label(c) = TextStyle{}; };
    const ComponentRow rows[] = {
        {326, 165, {{0}, {"Play"}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).text, "Play"); }},
        {178, 952, {{0}}, 0, {{}, {"Quit"}}, nullptr, [](ui::Component& c) { Label(c).text = "Quit"; }},
        {191, 1990, {{0x10c, 0x101, 0x102, 0}}, 0, {}, nullptr, clear,
         [](ui::Component& c) {
             EXPECT_EQ(Label(c).alignHorizontal, 12);
             EXPECT_EQ(Label(c).alignVertical, 1);
             EXPECT_EQ(Label(c).lineHeight, 2);
         }},
        {1522, 2083, {{0}}, 0, {{3, 4, 14}}, nullptr,
         [](ui::Component& c) {
             Label(c).alignHorizontal = 3;
             Label(c).alignVertical = 4;
             Label(c).lineHeight = 14;
         }},
        // The colour keeps its low 24 bits, the alpha its low 8.
        {2197, 1440, {{static_cast<std::int32_t>(0xff123456), 0}}, 0, {}, nullptr, clear,
         [](ui::Component& c) { EXPECT_EQ(Label(c).colour, 0x123456u); }},
        {286, 1326, {{0}}, 0, {{0x123456}}, nullptr, [](ui::Component& c) { Label(c).colour = 0x123456; }},
        {495, 85, {{0x1ab, 0}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).alpha, 0xab); }},
        {1388, 525, {{0}}, 0, {{0xab}}, nullptr, [](ui::Component& c) { Label(c).alpha = 0xab; }},
        {1136, 361, {{7, 0}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).fontId, 7); }},
        {227, 6, {{0}}, 0, {{7}}, nullptr, [](ui::Component& c) { Label(c).fontId = 7; }},
        {879, 378, {{0x102, 0}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).maxLines, 2); }},
        {1402, 1727, {{0}}, 0, {{2}}, nullptr, [](ui::Component& c) { Label(c).maxLines = 2; }},
        {2130, 593, {{1, 0}}, 0, {}, nullptr, clear,
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, TextStyle::kDefinitionFlag); }},
        {2130, 593, {{2, 0}}, 0, {}, nullptr, [](ui::Component& c) { Label(c).flags = 0xff; },
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, 0xff & ~TextStyle::kDefinitionFlag); }},
        {908, 1041, {{0}}, 0, {{1}}, nullptr, [](ui::Component& c) { Label(c).flags = TextStyle::kDefinitionFlag; }},
        {203, 2010, {{1, 0}}, 0, {}, nullptr, clear,
         [](ui::Component& c) { EXPECT_EQ(Label(c).flags, TextStyle::kShadow); }},
        {851, 613, {{0}}, 0, {{1}}, nullptr, [](ui::Component& c) { Label(c).flags = TextStyle::kShadow; }},
        // Part 1: nothing set, defaults read.
        {326, 165, {{1}, {"Other"}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).text, ""); }},
        {178, 952, {{1}}, 0, {{}, {""}}},
        {1522, 2083, {{1}}, 0, {{0, 0, 0}}},
        {286, 1326, {{1}}, 0, {{-1}}},
        {1388, 525, {{1}}, 0, {{-1}}},
        {227, 6, {{1}}, 0, {{-1}}},
        {1402, 1727, {{1}}, 0, {{-1}}},
        {908, 1041, {{1}}, 0, {{-1}}},
        {851, 613, {{1}}, 0, {{-1}}},
        {2197, 1440, {{5, 1}}, 0, {}, nullptr, clear, [](ui::Component& c) { EXPECT_EQ(Label(c).colour, 0u); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, button);
}

// Kinds without text: setters change nothing, getters give the empty text, -1 and 0s.
TEST_F(ComponentTextTest, KindsWithoutText)
{
    const shared_ptr<ui::Component> rectangle = Install(ui::CreateRectangle({}), 1);
    RunComponentRow({506, 2122, {{}, {"Play"}}, 0, {}}, rectangle);
    RunComponentRow({2019, 2227, {}, 0, {{}, {""}}}, rectangle);
    RunComponentRow({1804, 883, {}, 0, {{-1}}}, rectangle);
    RunComponentRow({1980, 1670, {}, 0, {{-1}}}, rectangle);
    RunComponentRow({2081, 1027, {{3, 4}}, 0, {{0}}}, rectangle);
    RunComponentRow({687, 1138, {{2}}, 0, {{0, 0}}}, rectangle);
    // A combo box holds a text style of its own, but no text part.
    const shared_ptr<ui::Component> combo = Install(ui::CreateCombo({}), 13);
    RunComponentRow({1804, 883, {}, 0, {{-1}}}, combo);
    RunComponentRow({227, 6, {{0}}, 0, {{-1}}}, combo);
}

// A text component's colour and alpha are its own tint, where the colour commands act too.
TEST_F(ComponentTextTest, TextComponentColourIsItsTint)
{
    const shared_ptr<ui::Component> text = Install(ui::CreateText({}), 2);
    RunComponentRow({286, 1326, {{0}}, 0, {{0x405060}}, nullptr, [](ui::Component& c) {
                         c.m_colour = 0x405060;
                         Label(c).colour = 0xffffff;
                     }},
                    text);
    RunComponentRow({2197, 1440, {{0x7f102030, 0}}, 0, {}, nullptr, nullptr,
                     [](ui::Component& c) {
                         EXPECT_EQ(c.m_colour, 0x102030u);
                         EXPECT_EQ(Label(c).colour, 0xffffffu);
                     }},
                    text);
    RunComponentRow({1388, 525, {{0}}, 0, {{40}}, nullptr, [](ui::Component& c) { c.m_alpha = 40; }}, text);
    RunComponentRow({495, 85, {{0x180, 0}}, 0, {}, nullptr, nullptr,
                     [](ui::Component& c) {
                         EXPECT_EQ(c.m_alpha, 0x80);
                         EXPECT_EQ(Label(c).alpha, 255);
                     }},
                    text);
}

// An input field's text is its edit text, whatever part is named: set through the field (caret
// and selection start again), read back as edited.
TEST_F(ComponentTextTest, InputFieldEditText)
{
    const shared_ptr<ui::Input> input = ui::MakeInput(&m_widgets);
    Install(input, 11);
    input->m_textStyle.fontId = 0;
    input->SetText("old text");
    ASSERT_EQ(input->GetText(), "old text");
    input->m_caret = 3;
    input->m_anchor = 1;
    SetActive(0, input);
    Load({{1}, {"new"}});
    ASSERT_EQ(Run(165).code, ScriptError::kContinue);
    EXPECT_EQ(input->GetText(), "new");
    EXPECT_EQ(input->m_caret, input->m_anchor) << "no selection left";
    Load({{}, {"newer"}});
    ASSERT_EQ(Run(2122).code, ScriptError::kContinue);
    RunComponentRow({2019, 2227, {}, 0, {{}, {"newer"}}}, input);
    RunComponentRow({178, 952, {{3}}, 0, {{}, {"newer"}}}, input);
    SetActive(0, {});
}

// Text (kind 3), font (15), flag bit 0 (19) and flag bit 2 (21) note local changes for a static
// component of an ordinary interface only; the part font and part flag bit 0 note none.
TEST_F(ComponentTextTest, LocalChanges)
{
    const shared_ptr<ui::Component> target = Install(ui::CreateButton({}), 8);
    const shared_ptr<ui::Component> local = PlaceComponent(ui::CreateButton({}), kLocal, 1);
    const shared_ptr<ui::Component> dynamic = ui::CreateButton({});
    dynamic->AttachToParent(ComponentAt(kMounted, 1), 7);
    struct Case {
        std::uint16_t active;
        StackImage in;
        std::int32_t kind;  // 0: none
    };
    const Case cases[] = {{2122, {{}, {"a"}}, 3}, {165, {{0}, {"a"}}, 3}, {1111, {{4}}, 15}, {710, {{1}}, 19},
                          {1311, {{1}}, 21},      {361, {{4, 0}}, 0},     {593, {{1, 0}}, 0}, {1909, {{1}}, 0}};
    for (const Case& c : cases)
        ExpectLocalChangeFor(c.active, c.in, c.kind, target, {local, dynamic});
}

// Character index and position in DejaVu Sans 16 px: the text library's hit test and caret on the
// same text, the component's width and the font (its line height replaced by the record's when set);
// y below 0 reads the first line, y past the end the last; index 0 is the start. Without a loaded
// font: 0 and (0, 0).
TEST_F(ComponentTextTest, CharacterIndexAndPositionInTheDrawnFont)
{
    const kor::shared_ptr<graphics::FontMetrics> sans = LoadSans();
    ASSERT_GT(sans->lineHeight, 0);
    m_sides.fontMetrics = [&](std::int32_t fontId) { return fontId == kSansFont ? sans.Get() : nullptr; };
    const shared_ptr<ui::Component> text = Install(ui::CreateText({}), 2);
    text->m_width = 120;
    TextStyle& style = Label(*text);
    style.fontId = kSansFont;
    style.text = "The quick brown fox jumps over the lazy dog, caf\xc3\xa9 au lait";
    graphics::TextLayout::LineList lines;
    ASSERT_GE(graphics::TextLayout::BreakLines(lines, style.text, *sans, 120, 0), 3);
    const std::int32_t id = IdOf(*text);

    for (std::uint8_t lineHeight : {0, 30}) {
        style.lineHeight = lineHeight;
        const std::optional<std::int32_t> spacing =
            lineHeight ? std::optional<std::int32_t>(lineHeight) : std::nullopt;
        const std::int32_t step = lineHeight ? lineHeight : sans->lineHeight;
        for (std::int32_t y : {-50, 0, step - 1, step, 2 * step + 3, 100 * step}) {
            for (std::int32_t x : {-5, 0, 7, 33, 60, 119, 500}) {
                Load({{x, y, id}});
                ASSERT_EQ(Run(2081).code, ScriptError::kContinue);
                EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{graphics::TextLayout::GetCharIndexAt(
                                             style.text, 120, x, y, *sans, 0, spacing)})
                    << x << ", " << y;
            }
        }
        for (std::int32_t index : {-3, 0, 1, 9, 20, 44, 49, 1000}) {
            Load({{index, id}});
            ASSERT_EQ(Run(687).code, ScriptError::kContinue);
            const graphics::TextPosition at =
                graphics::TextLayout::GetCaretPosition(style.text, 120, index, *sans, 0, spacing);
            EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{at.x, at.y})) << index;
        }
    }
    // The edges of the hit test, in the script's terms.
    style.lineHeight = 0;
    const auto indexAt = [&](std::int32_t x, std::int32_t y) {
        Load({{x, y, id}});
        EXPECT_EQ(Run(2081).code, ScriptError::kContinue);
        return Stacks().ints.at(0);
    };
    EXPECT_EQ(indexAt(40, -100), indexAt(40, 0));
    EXPECT_EQ(indexAt(0, 1000 * sans->lineHeight), indexAt(0, static_cast<std::int32_t>(lines.Size() - 1) * sans->lineHeight));
    EXPECT_GT(indexAt(0, sans->lineHeight), 0) << "the second line starts past the first";
    Load({{0, id}});
    ASSERT_EQ(Run(687).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{0, sans->ascent}));

    // A font without a line height (and none in the record) puts every point on the first line.
    const std::int32_t firstLine = indexAt(40, 0);
    sans->lineHeight = 0;
    EXPECT_EQ(indexAt(40, 500), firstLine);

    style.fontId = kSansFont + 1;
    RunComponentRow({2081, 1027, {{5, 5}}, 0, {{0}}}, text);
    RunComponentRow({687, 1138, {{5}}, 0, {{0, 0}}}, text);
}

}  // namespace
}  // namespace kor::opcode::testing
