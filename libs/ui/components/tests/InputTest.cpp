/*
 * Drives text fields through a fake widget host, with no window or real font: keystrokes go to
 * whichever field holds the host's keyboard focus, and pointer and wheel input go in through
 * UpdateWidget, one call per tick. Each test then reads back the text, the caret and anchor, the
 * scroll state and m_result, which tells how the last action ended. Most tests focus a field
 * before typing, and several clear the focus again because that step normalises numbers and sets
 * its own result.
 */
#include "ui/components/Input.h"

#include "core/io/ByteReader.h"
#include "ui/components/Layer.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeWidgetHost;
using testing::Keystroke;
using testing::TypeText;

// A single-line field 200 x 24 at (0, 0) without margins or background edges, font 0 (8 px a
// character, 12 px lines): its text starts at (2, 2).
class InputTest : public ::testing::Test {
protected:
    // Sets the layout by hand instead of decoding a payload, so tests don't depend on the record
    // format. More than one line gives a height of 40, enough for three 12 px lines.
    kor::shared_ptr<Input> MakeField(int filter = 0, std::uint8_t maxLines = 1)
    {
        auto field = MakeInput(&host);
        field->m_width = 200;
        field->m_height = maxLines > 1 ? 40 : 24;
        field->m_textStyle.fontId = 0;
        field->m_textStyle.maxLines = maxLines;
        field->m_filterMode = filter;
        field->m_maxLength = 255;
        return field;
    }

    void Tick(Input& field, WidgetPointer pointer = {})
    {
        field.UpdateWidget(pointer, 0, 0);
    }

    std::string Text(Input& field) { return field.GetText(); }

    // Fields keep working against this host, so it has to outlive them; as a fixture member it is
    // destroyed after the test body's locals.
    FakeWidgetHost host;
};

TEST_F(InputTest, DecodedMaximumLengthsAndVersions)
{
    // Pairs of the length in the payload and the length kept: 0 stands for the default of 255, and
    // anything above 2500 is cut to 2500.
    for (const auto& [written, kept] : {std::pair{0, 255}, {3000, 2500}, {2500, 2500}, {40, 40}}) {
        testing::InputPayload payload;
        payload.maxLength = static_cast<std::uint16_t>(written);
        payload.margins[0] = 7;
        payload.keyHandlingMode = 1;
        payload.transparency = 55;
        // Version 6 has neither key handling nor margins, 7 adds key handling and 9 also has
        // margins. A missing margin reads as 255, a missing key mode as 0. Transparency is stored
        // inverted: 55 becomes alpha 200.
        for (int version : {6, 7, 9}) {
            const auto bytes = testing::WritePayload(payload, version);
            io::ByteReader reader(bytes.data(), bytes.size());
            auto field = MakeInput(&host);
            field->Decode(reader, version);
            EXPECT_FALSE(reader.HasFailed());
            EXPECT_EQ(reader.Remaining(), 0u);
            EXPECT_EQ(field->m_maxLength, static_cast<std::uint32_t>(kept));
            EXPECT_EQ(field->m_contentMargins[0], version >= 9 ? 7 : 255);
            EXPECT_EQ(field->m_keyHandlingMode, version >= 7 ? 1 : 0);
            EXPECT_EQ(field->m_alpha, 200);
        }
    }
}

TEST_F(InputTest, FiltersAndNumericSuffixes)
{
    auto letters = MakeField(1);
    host.SetKeyboardFocus(*letters);
    TypeText(host, "a-1");
    EXPECT_EQ(Text(*letters), "a1");

    // Filter 3 takes digits with a K or M suffix. A lower-case k is raised, a second suffix
    // replaces the first, and a digit after the suffix is refused with kResultError, leaving the
    // text as it was.
    auto number = MakeField(3);
    host.SetKeyboardFocus(*number);
    TypeText(host, "5k");
    EXPECT_EQ(Text(*number), "5K");
    EXPECT_EQ(number->m_result, Input::kResultEdited);
    TypeText(host, "M");
    EXPECT_EQ(Text(*number), "5M");
    Keystroke(host, keys::kEnd);
    TypeText(host, "7");
    EXPECT_EQ(Text(*number), "5M");
    EXPECT_EQ(number->m_result, Input::kResultError);
    EXPECT_EQ(number->GetNumericValue().value, 5000000);

    struct Case {
        const char* typed;
        const char* shown;
        bool valid;
        std::int32_t value;
    };
    // The limit is the 32-bit maximum, 2147483647, applied after the suffix: 2147484K means
    // 2147484000 and is too large, while 2147K gives 2147000. Text that is out of range stays as
    // typed and is merely marked invalid; leading zeros go, and an empty field becomes 0.
    for (const Case& c : {Case{"", "0", true, 0}, {"007", "7", true, 7}, {"00K", "0K", true, 0},
                          {"2147484K", "2147484K", false, 0}, {"2147K", "2147K", true, 2147000},
                          {"2148M", "2148M", false, 0}, {"2147483648", "2147483648", false, 0}}) {
        auto field = MakeField(3);
        host.SetKeyboardFocus(*field);
        TypeText(host, c.typed);
        host.ClearKeyboardFocus();
        EXPECT_EQ(Text(*field), c.shown) << c.typed;
        const Input::NumericValue v = field->GetNumericValue();
        EXPECT_EQ(v.valid, c.valid) << c.typed;
        if (c.valid) {
            EXPECT_EQ(v.value, c.value) << c.typed;
        }
        EXPECT_EQ(field->m_result, Input::kResultFocusLost);
    }
}

TEST_F(InputTest, MaskedFieldRevealsTheLastCharacterForAWhile)
{
    auto field = MakeField();
    field->m_visibilityMode = 1;
    field->m_maxLength = 20;
    host.SetKeyboardFocus(*field);
    TypeText(host, "secret");
    EXPECT_EQ(field->m_revealCountdown, Input::kRevealTyped);
    // The countdown drops with each tick: 99 ticks leave 1 and the next one ends it, so a change
    // to kRevealTyped has to be matched here.
    for (int tick = 0; tick < 99; ++tick)
        Tick(*field);
    EXPECT_EQ(field->m_revealCountdown, 1);
    Tick(*field);
    EXPECT_EQ(field->m_revealCountdown, 0);

    auto number = MakeField(2);
    host.SetKeyboardFocus(*number);
    // Losing the focus while empty writes the 0, and that replacement starts a countdown of its
    // own, with a different length from typing.
    host.ClearKeyboardFocus();
    EXPECT_EQ(Text(*number), "0");
    EXPECT_EQ(number->m_revealCountdown, Input::kRevealNormalised);
}

TEST_F(InputTest, EnterEndsASingleLineAndAddsLinesUpToTheLimit)
{
    auto single = MakeField();
    host.SetKeyboardFocus(*single);
    TypeText(host, "ab");
    EXPECT_FALSE(Keystroke(host, keys::kEnter, 0, '\r'));
    EXPECT_EQ(single->m_result, Input::kResultEnter);
    EXPECT_FALSE(single->IsFocused());
    EXPECT_EQ(host.GetKeyboardFocus(), nullptr);

    auto twoLines = MakeField(0, 2);
    host.SetKeyboardFocus(*twoLines);
    TypeText(host, "a");
    EXPECT_TRUE(Keystroke(host, keys::kEnter, 0, '\r'));
    TypeText(host, "b");
    EXPECT_EQ(Text(*twoLines), "a\nb");
    EXPECT_EQ(twoLines->m_result, Input::kResultEdited);
    // With two lines already present a further Enter is refused as an error, but unlike on the
    // single-line field the focus stays.
    EXPECT_TRUE(Keystroke(host, keys::kEnter, 0, '\r'));
    EXPECT_EQ(Text(*twoLines), "a\nb");
    EXPECT_EQ(twoLines->m_result, Input::kResultError);
    EXPECT_TRUE(twoLines->IsFocused());
}

TEST_F(InputTest, PressAndDragSelect)
{
    auto field = MakeField();
    host.SetKeyboardFocus(*field);
    TypeText(host, "abcdef");
    // The focus is cleared so that the press below has to take it by itself.
    host.ClearKeyboardFocus();

    // Press between b and c (x 2 + 16), drag to between d and e, then beyond the right edge.
    Tick(*field, {18, 8, true, true, true, 0});
    EXPECT_EQ(host.GetKeyboardFocus(), field.Get());
    EXPECT_EQ(field->GetCaret(), 2u);
    EXPECT_EQ(field->GetAnchor(), 2u);
    Tick(*field, {34, 8, false, true, true, 0});
    EXPECT_EQ(field->GetCaret(), 4u);
    EXPECT_EQ(field->GetAnchor(), 2u);
    // x 400 lies outside the 200 px field, yet the drag goes on and the caret stops after the last
    // of the six characters.
    Tick(*field, {400, 8, false, true, false, 0});
    EXPECT_EQ(field->GetCaret(), 6u);
    Tick(*field, {10, 8, false, false, true, 0});  // released: no change
    EXPECT_EQ(field->GetCaret(), 6u);
    EXPECT_EQ(field->GetAnchor(), 2u);
}

TEST_F(InputTest, WheelVelocityHalvesToNothing)
{
    auto field = MakeField(0, 30);
    field->m_maxLength = 255;
    field->m_scrollbar.flags = 0;  // hidden, so the wheel alone scrolls
    host.SetKeyboardFocus(*field);
    for (int line = 0; line < 20; ++line) {
        TypeText(host, "x");
        Keystroke(host, keys::kEnter, 0, '\r');
    }
    host.ClearKeyboardFocus();
    // Typing left the caret on the last line, so the offset is put back to the top to give the
    // sums below a known start.
    field->m_scrollOffset = 0;
    Tick(*field);
    Tick(*field, {10, 10, false, false, true, 8});  // 8 steps of trunc(12 x 0.25) = 24
    EXPECT_EQ(field->m_scrollOffset, 24);
    EXPECT_EQ(field->m_scrollVelocity, 24);
    std::vector<std::int32_t> velocities;
    while (field->m_scrollVelocity != 0) {
        Tick(*field);
        velocities.push_back(field->m_scrollVelocity);
    }
    // Each tick moves by the current velocity and then halves it, rounding down. The last velocity
    // of 1 fades without moving the text, so the offset ends at 69, not 70.
    EXPECT_EQ(velocities, (std::vector<std::int32_t>{12, 6, 3, 1, 0}));
    EXPECT_EQ(field->m_scrollOffset, 24 + 24 + 12 + 6 + 3);
}

TEST_F(InputTest, SettingTheSameTextKeepsTheEditingState)
{
    auto field = MakeField();
    host.SetKeyboardFocus(*field);
    TypeText(host, "hello");
    Keystroke(host, keys::kLeft, keys::kShift);
    // A result that SetText would not produce itself, so an unwanted write shows up.
    field->m_result = Input::kResultError;
    field->SetText("hello");
    EXPECT_EQ(field->GetCaret(), 4u);
    EXPECT_EQ(field->GetAnchor(), 5u);
    EXPECT_EQ(field->m_result, Input::kResultError);
    field->SetText("bye");
    EXPECT_EQ(Text(*field), "bye");
    EXPECT_EQ(field->m_result, Input::kResultEdited);

    // Without a font the text stays.
    host.fonts.clear();
    field->SetText("other");
    EXPECT_EQ(Text(*field), "bye");
}

TEST_F(InputTest, FieldWithoutBackgroundDrawsNothing)
{
    auto field = MakeField();
    host.SetKeyboardFocus(*field);
    TypeText(host, "visible?");
    testing::RecordingInterfaceCanvas canvas;
    DrawContext context;
    context.canvas = &canvas;
    field->Draw(&context, 0, 0, 0.016f);
    EXPECT_TRUE(canvas.calls.empty());
    EXPECT_TRUE(canvas.sprites.calls.empty());
}

TEST_F(InputTest, TabMovesToTheNextFieldThatTakesTheFocus)
{
    auto layer = kor::MakeShared<Layer>(nullptr);
    kor::shared_ptr<Input> fields[3] = {MakeField(), MakeField(), MakeField()};
    for (auto& field : fields) {
        field->m_parent = kor::shared_ptr<Component>(layer);
        layer->AddStaticChild({0, field});
    }
    host.SetKeyboardFocus(*fields[2]);
    // HandleKey is called directly to send the key without its character; the tab character then
    // arrives at the newly focused field, as it would after a real key press.
    EXPECT_TRUE(fields[2]->HandleKey(keys::kTab, 0, 0));
    ASSERT_EQ(host.GetKeyboardFocus(), fields[0].Get());
    host.GetKeyboardFocus()->HandleKey(keys::kCharacter, '\t', 0);
    EXPECT_EQ(fields[2]->m_result, Input::kResultFocusLost);
    EXPECT_EQ(fields[0]->GetText(), "");  // the tab character was swallowed

    // A field that refuses the focus is not marked focused, and the focus stays nowhere else.
    fields[1]->SetActive(false);
    // The next field is inactive and refuses. The search does not go on to fields[2], and
    // fields[0] has already given the focus up.
    Keystroke(host, keys::kTab, 0, '\t');
    EXPECT_FALSE(fields[1]->IsFocused());
    EXPECT_EQ(host.GetKeyboardFocus(), nullptr);

    auto lone = MakeField();
    auto parent = kor::MakeShared<Layer>(nullptr);
    lone->m_parent = kor::shared_ptr<Component>(parent);
    parent->AddStaticChild({0, lone});
    host.SetKeyboardFocus(*lone);
    // With no other field in the layer, Tab keeps the focus where it is and reports an error.
    Keystroke(host, keys::kTab);
    EXPECT_EQ(host.GetKeyboardFocus(), lone.Get());
    EXPECT_EQ(lone->m_result, Input::kResultError);
}

}  // namespace
}  // namespace kor::ui
