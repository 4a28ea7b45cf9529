// The tweakables registry: the stored form of the modified values, its loading through the settings
// section, and the window's filter.
#include "debugui/Tweakables.h"

#include "core/crypto/Base64.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "debugui/DebugUI.h"
#include "debugui/TweakablesWindow.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// A one-byte value with a default.
class ByteTweakable final : public Tweakable {
public:
    // The default type id of 1 keeps a tweakable outside the typed group, whose id is
    // DebugUI::kTypedTweakableId.
    ByteTweakable(std::string name, std::uint8_t initial, std::uint64_t typeId = 1)
        : m_name(std::move(name)), m_default(initial), m_value(initial), m_typeId(typeId)
    {
    }
    std::string_view GetName() const override { return m_name; }
    std::uint64_t GetExtra() const override { return 0; }
    std::uint64_t GetTypeId() const override { return m_typeId; }
    // Compares instead of keeping a flag, so writing the default back by hand also makes the value
    // count as unmodified.
    bool IsModified() const override { return m_value != m_default; }
    void Draw(std::uint32_t) override { ++m_draws; }
    void Reset() override { m_value = m_default; }
    void Serialize(io::ByteWriter& writer) const override
    {
        // The leading 1 is the length of the value in bytes. It lets the registry step over an
        // entry whose name it does not know.
        writer.WriteUInt8(1);
        writer.WriteUInt8(m_value);
    }
    bool Deserialize(io::ByteReader& reader) override
    {
        if (reader.ReadUInt8() != 1)
            return false;
        // Read into a local first, so a reader that runs out here leaves m_value as it was.
        const std::uint8_t value = reader.ReadUInt8();
        if (reader.HasFailed())
            return false;
        m_value = value;
        return true;
    }

    // The fields are public so that tests can change a value without going through the registry or
    // the window.
    std::string m_name;
    std::uint8_t m_default;
    std::uint8_t m_value;
    std::uint64_t m_typeId;
    // Counts Draw calls, which is how the window test tells whether a tweakable was listed in a
    // frame.
    int m_draws = 0;
};

// Gives each test the DebugUI instance with its ImGui context made current, plus helpers that feed
// settings text, build frames and click buttons.
class TweakablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ui = DebugUI::Get();
        ASSERT_NE(m_ui, nullptr);
        // The ini functions and FindWindowByName work on ImGui's current context, so it has to be
        // the one DebugUI owns.
        ImGui::SetCurrentContext(m_ui->GetContext());
    }
    // Runs after the test body has returned, when the tweakables local to that body are already
    // destroyed.
    void TearDown() override { DebugUI::Destroy(); }
    static void LoadSettings(const std::string& line)
    {
        // ImGui's ini form is a [type][name] header followed by the lines handed to that type's
        // handler.
        const std::string text = "[UserConfig][UserConfig]\n" + line + "\n";
        ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
    }
    static std::string SavedSettings()
    {
        std::size_t size = 0;
        // ImGui returns a pointer to a buffer held by the context; the std::string copy stays
        // valid after a later save.
        return ImGui::SaveIniSettingsToMemory(&size);
    }

    // Frames of a 800 x 600 display.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_ui->BuildFrame(1.0f / 60.0f, 800.0f, 600.0f);
    }
    // Where the pointer hovers the button labelled label on the first row of window, found by
    // moving the pointer along the row; fails the test when no point hovers it.
    ImVec2 FindButton(ImGuiWindow* window, const char* label)
    {
        // An ImGui item id is the hash of its label seeded with the enclosing id. The window's own
        // id is the seed here, so this finds buttons submitted directly in the window, outside any
        // PushID or child window.
        const ImGuiID id = ImHashStr(label, 0, window->ID);
        // Half a frame height below the start of the content is the vertical middle of the first
        // row of buttons.
        const float y = window->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f;
        for (float x = window->InnerRect.Min.x; x < window->InnerRect.Max.x; x += 4.0f) {
            m_ui->GetInputHandler().Raise<hal::InputEvent::PointerMove>(x, y);
            // HoveredId is worked out while the widgets are submitted, so each new pointer
            // position needs a frame before the check.
            Frames(1);
            if (m_ui->GetContext()->HoveredId == id)
                return ImVec2(x, y);
        }
        // ADD_FAILURE records the failure and carries on; the fatal ASSERT macros cannot be used
        // in a function that returns a value.
        ADD_FAILURE() << "no point of the first row hovers " << label;
        return ImVec2(-1.0f, -1.0f);
    }
    // A press and a release over the button, through the input bridge.
    void Click(ImGuiWindow* window, const char* label)
    {
        const ImVec2 at = FindButton(window, label);
        // An ordinary ImGui button takes the press in one frame and reports the click on a release
        // over it in a later one, hence a frame after each event.
        m_ui->GetInputHandler().Raise<hal::InputEvent::LeftDown>(at.x, at.y);
        Frames(1);
        m_ui->GetInputHandler().Raise<hal::InputEvent::LeftUp>(at.x, at.y);
        Frames(1);
    }

    DebugUI* m_ui = nullptr;
};

TEST_F(TweakablesTest, TheModifiedValuesAreStoredAsOneBase64Line)
{
    ByteTweakable unchanged("x.y", 3);
    ByteTweakable ab("a.b", 0);
    Tweakables& registry = Tweakables::Get();
    registry.Register(unchanged);
    registry.Register(ab);
    // Registering the same object again adds nothing: the list holds two items, not three.
    registry.Register(ab);
    EXPECT_EQ(registry.GetItems().size(), 2u);
    EXPECT_TRUE(registry.WriteModified().empty());
    EXPECT_EQ(SavedSettings().find("Tweakables="), std::string::npos);

    ab.m_value = 5;
    // Byte by byte: version 01, count 00 01 with the high byte first, "a.b" as 61 2E 62 with its
    // 00 terminator, length 01, value 05. The unmodified x.y is left out.
    EXPECT_EQ(registry.WriteModified(), (std::vector<std::uint8_t>{0x01, 0x00, 0x01, 0x61, 0x2E, 0x62, 0x00, 0x01, 0x05}));
    // The nine bytes make exactly twelve Base64 characters, so no padding arises: 01 00 01 is
    // AQAB, 61 2E 62 is YS5i and 00 01 05 is AAEF.
    EXPECT_NE(SavedSettings().find("[UserConfig][UserConfig]\nScale=0.00\nTweakables=AQABYS5iAAEF\n\n"),
              std::string::npos);

    // Back to the default first, so that the 5 expected below can come from nothing but the load.
    ab.m_value = 0;
    LoadSettings("Tweakables=AQABYS5iAAEF");
    EXPECT_EQ(ab.m_value, 5);
    EXPECT_EQ(unchanged.m_value, 3);
    registry.ResetAll();
    EXPECT_EQ(ab.m_value, 0);
}

TEST_F(TweakablesTest, UnknownNamesAreSkippedWithTheirValue)
{
    ByteTweakable other("c", 0);
    ByteTweakable later("z", 0);
    Tweakables::Get().Register(other);
    Tweakables::Get().Register(later);
    // a.b = 5 (unknown), then z = 9.
    const std::vector<std::uint8_t> blob = {0x01, 0x00, 0x02, 'a', '.', 'b', 0x00, 0x01, 0x05, 'z', 0x00, 0x01, 0x09};
    // An unknown name is no error. Reaching z = 9 shows that the length byte after "a.b" was used
    // to skip its value.
    EXPECT_TRUE(Tweakables::Get().Deserialize(blob));
    EXPECT_EQ(other.m_value, 0);
    EXPECT_EQ(later.m_value, 9);
}

TEST_F(TweakablesTest, TextsInEitherAlphabetAndBadTextsOrBlobsLoadNothingWrong)
{
    std::vector<std::uint8_t> bytes;
    // Two characters without padding carry one byte: A is 0 and Q is 16, so the first eight bits
    // are 00000001.
    ASSERT_TRUE(util::Base64Decode("AQ", bytes));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01}));

    // A name whose blob encodes to "+" and "/" characters: "?>?" gives "Pz4/", 0xFB gives "+".
    ByteTweakable odd("?>?", 0);
    Tweakables::Get().Register(odd);
    odd.m_value = 0xFB;
    std::string text;
    // The name starts at offset 3, on a three-byte boundary, so its "Pz4/" appears intact and the
    // whole text is "AQABPz4/AAH7".
    util::Base64Encode(text, Tweakables::Get().WriteModified(), util::Base64Tables::Get().standardAlphabet);
    // Without such a character the variant below would equal the standard text and the second
    // alphabet would go untested.
    ASSERT_NE(text.find_first_of("+/"), std::string::npos) << text;
    std::string variant = text;
    for (char& c : variant)
        c = c == '+' ? '*' : c == '/' ? '-' : c;
    odd.m_value = 0;
    LoadSettings("Tweakables=" + variant);
    EXPECT_EQ(odd.m_value, 0xFB);

    ByteTweakable ab("a.b", 0);
    Tweakables::Get().Register(ab);
    // The first text has the valid a.b = 5 blob behind a leading "=", so skipping that sign would
    // show up as 5. "AQ" decodes to a version with no count, "AA" to version 0, and "!" is in
    // neither alphabet.
    const char* bad[] = {"=AQABYS5iAAEF", "", "AQ", "AA", "!!!!"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(Tweakables::Get().LoadText(value));
        EXPECT_EQ(ab.m_value, 0);
    }
}

TEST_F(TweakablesTest, ABlobCutShortLoadsNothing)
{
    ByteTweakable ab("a.b", 0);
    Tweakables::Get().Register(ab);
    // The first and fourth blobs begin with a complete a.b = 5 entry and break only afterwards.
    // Since ab must still be 0, a valid entry may not take effect when a later one is bad.
    const std::vector<std::uint8_t> cases[] = {
        {0x01, 0x00, 0x02, 'a', '.', 'b', 0x00, 0x01, 0x05},                 // count past the entries
        {0x01, 0x00, 0x01, 'a', '.', 'b'},                                     // name without terminator
        {0x01, 0x00, 0x01, 'a', '.', 'b', 0x00},                               // no length byte
        {0x01, 0x00, 0x02, 'a', '.', 'b', 0x00, 0x01, 0x05, 'q', 0x00, 0x09}, // value past the end
        {0x01, 0x00},                                                          // no count
        {0x00, 0x00, 0x01, 'a', '.', 'b', 0x00, 0x01, 0x05},                 // version 0
    };
    for (const auto& blob : cases) {
        SCOPED_TRACE(blob.size());
        EXPECT_FALSE(Tweakables::Get().Deserialize(blob));
        EXPECT_EQ(ab.m_value, 0);
    }
}

TEST_F(TweakablesTest, TypedTweakablesAreResetAfterLoadingWhenNotPersisted)
{
    ByteTweakable typed("t", 0, DebugUI::kTypedTweakableId);
    ByteTweakable plain("p", 0);
    Tweakables::Get().Register(typed);
    Tweakables::Get().Register(plain);
    typed.m_value = 4;
    plain.m_value = 6;
    std::string text;
    util::Base64Encode(text, Tweakables::Get().WriteModified(), util::Base64Tables::Get().standardAlphabet);
    // The text already holds both values; resetting them makes the next load the sole source of
    // the 4.
    Tweakables::Get().ResetAll();

    LoadSettings("Tweakables=" + text);
    EXPECT_EQ(typed.m_value, 4);
    m_ui->PersistTypedTweakables().m_value = false;
    // Clears the 4 and 6 from the first load. The persist flag set just above has to survive this
    // call, or typed would load as 4 again.
    Tweakables::Get().ResetAll();
    LoadSettings("Tweakables=" + text);
    EXPECT_EQ(typed.m_value, 0);
    // Shows that the same text was read in full and that just the typed value was held back.
    EXPECT_EQ(plain.m_value, 6);
    EXPECT_FALSE(m_ui->DockingEnabled().m_value);
}

// A stored value goes to the first registered tweakable of its name; once that one leaves, to
// the next of that name.
TEST_F(TweakablesTest, ALoadedValueGoesToTheFirstTweakableOfItsName)
{
    ByteTweakable first("z", 0);
    ByteTweakable second("z", 0);
    Tweakables& registry = Tweakables::Get();
    registry.Register(first);
    registry.Register(second);
    const std::vector<std::uint8_t> blob = {0x01, 0x00, 0x01, 'z', 0x00, 0x01, 0x09};
    EXPECT_TRUE(registry.Deserialize(blob));
    EXPECT_EQ(first.m_value, 9);
    EXPECT_EQ(second.m_value, 0);

    registry.Unregister(first);
    EXPECT_TRUE(registry.Deserialize(blob));
    EXPECT_EQ(second.m_value, 9);
    registry.Unregister(second);
    // Clears the 9 from the previous load, so a value still reaching the unregistered object would
    // be noticed.
    second.m_value = 0;
    EXPECT_TRUE(registry.Deserialize(blob));
    EXPECT_EQ(second.m_value, 0);
    EXPECT_TRUE(registry.GetItems().empty());
}

// Clicking "Show Modified" lists only the modified tweakables; "Reset All" then empties the list.
TEST_F(TweakablesTest, ShowModifiedThenResetAllLeavesTheListEmpty)
{
    ByteTweakable changed("render.fog", 0);
    ByteTweakable unchanged("render.haze", 2);
    Tweakables::Get().Register(changed);
    Tweakables::Get().Register(unchanged);
    changed.m_value = 7;
    // Relies on the tweakables window being the first entry under "Misc"; an entry of another kind
    // makes the cast null.
    auto* window = dynamic_cast<DebugUIWindow*>(m_ui->GetMenuRoot().FindChild("Misc")->GetChildren()[0].entry);
    ASSERT_NE(window, nullptr);
    window->SetOpen(true);
    m_ui->SetVisible(true);
    // ImGui knows a window by name only after a frame has submitted it, so frames come before the
    // lookup.
    Frames(3);
    ImGuiWindow* libraryWindow = ImGui::FindWindowByName(window->GetTitle().c_str());
    ASSERT_NE(libraryWindow, nullptr);
    EXPECT_GT(changed.m_draws, 0);
    EXPECT_GT(unchanged.m_draws, 0);

    Click(libraryWindow, "Show Modified");
    // Click builds frames of its own, some with the old list, so the counters restart before the
    // one frame that is measured.
    changed.m_draws = unchanged.m_draws = 0;
    Frames(1);
    EXPECT_EQ(changed.m_draws, 1);
    EXPECT_EQ(unchanged.m_draws, 0);

    Click(libraryWindow, "Reset All");
    EXPECT_EQ(changed.m_value, 0);
    changed.m_draws = unchanged.m_draws = 0;
    Frames(1);
    // The modified-only view is still on, and after the reset neither value differs from its
    // default.
    EXPECT_EQ(changed.m_draws + unchanged.m_draws, 0);

    // "Show All" lists both again.
    Click(libraryWindow, "Show All");
    changed.m_draws = unchanged.m_draws = 0;
    Frames(1);
    EXPECT_EQ(changed.m_draws, 1);
    EXPECT_EQ(unchanged.m_draws, 1);
}

TEST_F(TweakablesTest, TheFilterIgnoresCaseAndNeedsTheWholeFilter)
{
    // The filter may match anywhere in the name: "Render.CAMDist" matches at its eighth character.
    // "ca" fails because it holds just part of "cam", and an empty filter accepts any name.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"camera.speed", "cam", true}, {"Render.CAMDist", "cam", true}, {"Cam", "cam", true},
        {"ca", "cam", false},          {"light.range", "cam", false},   {"anything", "", true}};
    for (const auto& [name, filter, matches] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TweakablesWindow::MatchesFilter(name, filter), matches);
    }
}

TEST_F(TweakablesTest, TheInertHolderKeepsItsValueAndAnswersFixedResults)
{
    TweakableValue<bool> holder(true);
    EXPECT_TRUE(holder.m_value);
    EXPECT_EQ(holder.GetName(), "Unknown");
    // Stays false although the holder carries true; it does not compare with a default.
    EXPECT_FALSE(holder.IsModified());
    EXPECT_EQ(holder.GetTypeId(), 0u);
    // This would be a well-formed one-byte value for ByteTweakable, so the refusal comes from the
    // holder and not from bad input.
    const std::uint8_t bytes[] = {1, 0};
    io::ByteReader reader(bytes, sizeof bytes);
    EXPECT_FALSE(holder.Deserialize(reader));
    // The refusal must leave the reader where it was, with no byte consumed.
    EXPECT_EQ(reader.Position(), 0u);
}

}  // namespace
}  // namespace kor
