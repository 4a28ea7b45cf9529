/*
 * Checks the script commands that read, set, range-check and query the 44 client options, working
 * from the command's stack arguments through to the stored option value. Each test starts with
 * preferences built for a device with full limits, and some rebuild them for a device lacking the
 * optional features. The generic commands are tested first on ids and values, then the special
 * cases: the shifted VSync value, the roof pair, dependent options and the reports a set sends.
 * The last test runs each listed shorthand opcode beside its generic one, so what holds for the
 * generic commands carries over to the shorthands.
 */
#include "sk2client/commands/tests/SettingsCommandWorld.h"
#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
constexpr std::int32_t kOptionDone = ScriptError::kContinue;
constexpr std::int32_t kOptionFail = ScriptError::kError;

// Generic opcodes.
constexpr std::uint16_t kOptionIsValid = 1544;
// Takes an id and answers 1 or 0; an id out of range answers 0 and does not fail.
constexpr std::uint16_t kOptionIsAdjustable = 1406;
// Takes the id, then the value on top. In these tests 1 means the value is accepted, and 3 means a
// bad id or a value out of range.
constexpr std::uint16_t kOptionCheck = 1631;
constexpr std::uint16_t kOptionGet = 1153;
// Takes the id, then the value on top, and leaves nothing behind. Unlike the get and the check, it
// fails on an id out of range.
constexpr std::uint16_t kOptionSet = 1873;

// Adds short helpers around the generic opcodes, so that a test can name an option by id and need
// not spell out a whole command row.
class ClientOptionCommandsTest : public SettingsCommandWorld {
protected:
    // Tests that need the lacking device set the renderer fields themselves and call
    // MakePreferences again.
    void SetUp() override { MakePreferences(prefstest::FullLimits()); }

    // Expects the stored value of the option, plus one for id 28 because scripts see VSync
    // shifted, and returns the answer left on the stack so the caller can compare it with a fixed
    // number as well.
    std::int32_t RunGet(std::int32_t id)
    {
        RunRow({kOptionGet, 0, {{id}}, kOptionDone, {{Option(id).GetValue() + (id == 28 ? 1 : 0)}}});
        return Stacks().ints.empty() ? 0 : Stacks().ints.back();
    }
    // Expects the command to succeed even when the value is out of range, since a set clamps.
    // Callers must therefore read the option back to learn what was stored.
    void SetVia(std::int32_t id, std::int32_t value) { RunRow({kOptionSet, 0, {{id, value}}, kOptionDone, {}}); }
    // Uses Load and Run in place of RunRow because the answer is not known beforehand; it is
    // handed to the caller to judge.
    std::int32_t Adjustable(std::int32_t id)
    {
        Load({{id}});
        EXPECT_EQ(Run(kOptionIsAdjustable).code, kOptionDone);
        return Stacks().ints.at(0);
    }
};

// The expected state of one option. A row carries no id: its position in the table is the id.
struct OptionTableRow {
    const char* key;
    std::int32_t min, max, defaultValue;
};

// Keys, ranges as built and defaults (display at 60 Hz and 96 dpi) on a device with every feature
// and on one lacking every optional feature (no capability, every effect refused).
TEST_F(ClientOptionCommandsTest, OptionTableOnBothDevices)
{
    // The order is the id order, so a row may not be moved or inserted without shifting the ones
    // after it. RemoveRoof stands twice because ids 16 and 17 share that key.
    const std::vector<OptionTableRow> full = {
        {"AmbientOcclusion", 0, 3, 0}, {"AnisotropicFiltering", 0, 4, 0}, {"AntialiasingMode", 0, 3, 0},
        {"AntialiasingQuality", 0, 3, 1}, {"Bloom", 0, 3, 1}, {"Brightness", 0, 4, 2},
        {"CustomCursors", 0, 1, 1}, {"DOF", 0, 1, 1}, {"DrawDistance", 0, 3, 1},
        {"GroundBlending", 0, 1, 1}, {"GroundDecor", 0, 1, 1}, {"InterfaceScale", 10, 400, 100},
        {"LightingQuality", 0, 3, 1}, {"MaxForegroundFps", 5, 300, 70}, {"MaxBackgroundFps", 5, 300, 15},
        {"Reflections", 0, 4, 1}, {"RemoveRoof", 0, 3, 2}, {"RemoveRoof", 0, 3, 2},
        {"GameRenderScale", 50, 200, 100}, {"Shadows", 0, 1, 1}, {"ShadowQuality", 0, 4, 1},
        {"Texturing", 0, 2, 2}, {"VolumeMainEffects", 0, 255, 127}, {"VolumeMainMusic", 0, 255, 127},
        {"VolumeBackgroundEffects", 0, 255, 127}, {"VolumeSpeech", 0, 255, 127},
        {"VolumeLoginMusic", 0, 255, 127}, {"VolumetricLighting", 0, 5, 0}, {"VSync", -1, 3, 0},
        {"EntityHighlights", 0, 1, 1}, {"SmoothClipFade", 0, 1, 1}, {"CanopyCutout", 0, 1, 1},
        {"Diagnostics", 0, 1, 0}, {"RichPresence", 0, 1, 1}, {"Language", 0, 3, 0},
        {"HapticFeedback", 0, 1, 0}, {"ParticleQuality", 0, 3, 1}, {"CustomPlayerModelCount", 0, 3, 3},
        {"VolumeMaster", 0, 255, 255}, {"DeviceCapOverrides", 0, 255, 0}, {"CutsceneSubtitles", 0, 1, 1},
        {"ConsoleKey", 0, 1, 1}, {"CursorScale", 0, 2, 0}, {"AnimationQuality", 0, 1, 1},
    };
    // The lacking device lowers these rows (id: range, default).
    std::vector<OptionTableRow> lacking = full;
    // Each triple is id, new maximum, new default. For example {2, 1, 0} narrows AntialiasingMode
    // from 0..3 to 0..1, while {4, 0, 0} closes Bloom to 0..0 and drops its default from 1 to 0.
    for (const auto& [id, max, value] : std::vector<std::array<std::int32_t, 3>>{
             {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {4, 0, 0}, {7, 0, 0}, {12, 0, 0}, {15, 0, 0}, {19, 0, 0},
             {27, 0, 0}, {28, 0, 0}, {30, 0, 0}, {31, 0, 0}}) {
        lacking[static_cast<std::size_t>(id)].max = max;
        lacking[static_cast<std::size_t>(id)].defaultValue = value;
    }
    // VSync is the one row whose minimum moves too, from -1 to 0; with its maximum at 0 the range
    // is closed.
    lacking[28].min = 0;
    const std::array<const std::vector<OptionTableRow>*, 2> tables = {&full, &lacking};
    for (const std::vector<OptionTableRow>* table : tables) {
        SCOPED_TRACE(table == &full ? "full" : "lacking");
        // The renderer's abilities are put in place before MakePreferences runs, because the
        // ranges are checked as they were built.
        m_renderer.effects.cannotEnable.reset();
        m_renderer.volumetricSupported = true;
        m_renderer.normalDepthTarget = true;
        if (table == &full) {
            MakePreferences(prefstest::FullLimits());
        } else {
            m_renderer.effects.cannotEnable.set();
            m_renderer.volumetricSupported = false;
            m_renderer.normalDepthTarget = false;
            MakePreferences(PreferenceLimits{});
        }
        // Stops the test here on a wrong table size, as the loop below indexes rows 0 to 43
        // without a check of its own.
        ASSERT_EQ(table->size(), 44u);
        for (std::int32_t id = 0; id < 44; ++id) {
            const OptionTableRow& row = (*table)[static_cast<std::size_t>(id)];
            SCOPED_TRACE(id);
            EXPECT_STREQ(Option(id).GetName(), row.key);
            EXPECT_EQ(Option(id).GetRange().min, row.min);
            EXPECT_EQ(Option(id).GetRange().max, row.max);
            EXPECT_EQ(Option(id).GetValue(), row.defaultValue);
            // Compares the script's answer with the table and not just with the option: VSync has
            // the default 0 and must read as 1.
            EXPECT_EQ(RunGet(id), row.defaultValue + (id == 28 ? 1 : 0));
        }
    }
}

TEST_F(ClientOptionCommandsTest, GenericCommandsOnIdsAndValues)
{
    // The expected text is the message's format with its placeholders left unfilled.
    const char* const invalid = "%s: invalid option id provided (received %d)";
    // The ids 0 and 43 are the ends of the valid range, and 44 and -1 lie just outside it. For
    // option 39 the low byte of 300 is 44 and that of -1 is 255, both within 0..255, so the check
    // accepts them.
    const std::vector<CommandRow> rows = {
        {kOptionIsValid, 0, {{0}}, kOptionDone, {{1}}},
        {kOptionIsValid, 0, {{43}}, kOptionDone, {{1}}},
        {kOptionIsValid, 0, {{44}}, kOptionDone, {{0}}},
        {kOptionIsValid, 0, {{-1}}, kOptionDone, {{0}}},
        {kOptionGet, 0, {{44}}, kOptionDone, {{0}}},
        {kOptionGet, 0, {{-1}}, kOptionDone, {{0}}},
        {kOptionCheck, 0, {{44, 1}}, kOptionDone, {{3}}},     // both popped
        {kOptionCheck, 0, {{5, 9}}, kOptionDone, {{3}}},
        {kOptionCheck, 0, {{5, 4}}, kOptionDone, {{1}}},
        {kOptionCheck, 0, {{5, -1}}, kOptionDone, {{3}}},
        {kOptionCheck, 0, {{39, 300}}, kOptionDone, {{1}}},   // a byte option compares the low byte only
        {kOptionCheck, 0, {{39, -1}}, kOptionDone, {{1}}},
        {kOptionCheck, 0, {{34, 4}}, kOptionDone, {{3}}},     // Language 0..3
        {kOptionCheck, 0, {{34, 3}}, kOptionDone, {{1}}},
        {kOptionIsAdjustable, 0, {{44}}, kOptionDone, {{0}}},
        {kOptionIsAdjustable, 0, {{-1}}, kOptionDone, {{0}}},
        {kOptionSet, 0, {{44, 1}}, kOptionFail, {}, invalid},
        {kOptionSet, 0, {{-1, 1}}, kOptionFail, {}, invalid},
        {kOptionSet, 0, {{7}}, kOptionFail, {}},              // too few ints
        {kOptionCheck, 0, {{1}}, kOptionFail, {}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    EXPECT_TRUE(m_reports.empty());  // the failed sets sent nothing

    // A failed set leaves both arguments popped and every option unchanged.
    std::vector<std::int32_t> before;
    for (std::int32_t id = 0; id < 44; ++id)
        before.push_back(Option(id).GetValue());
    // The 9 lies beneath the id and the value. It must survive, which shows that the failing set
    // pops exactly its own two arguments.
    Load({{9, 44, 1}});
    EXPECT_EQ(Run(kOptionSet).code, kOptionFail);
    EXPECT_EQ(Stacks().ints, (std::vector<std::int32_t>{9}));
    for (std::int32_t id = 0; id < 44; ++id)
        EXPECT_EQ(Option(id).GetValue(), before[static_cast<std::size_t>(id)]) << id;

    SetVia(5, 9);  // Brightness is clamped
    EXPECT_EQ(Option(5).GetValue(), 4);
    SetVia(34, 9);
    EXPECT_EQ(Option(34).GetValue(), 3);
    // A set clamps the whole number, unlike the check above: 700 becomes 255, not its low byte
    // 188.
    SetVia(39, 700);
    EXPECT_EQ(Option(39).GetValue(), 255);
}

// Scripts use 0 to 4 where the option stores -1 to 3. Check, set and get must all apply the same
// shift, or a value read by a script could not be written back unchanged.
TEST_F(ClientOptionCommandsTest, VSyncIsOffsetByOneForScripts)
{
    const std::vector<CommandRow> rows = {
        {156, 0, {{5}}, kOptionDone, {{3}}},  // _clientoption_checkvalue_vsync: 4 stored is out of range
        {156, 0, {{4}}, kOptionDone, {{1}}},
        {156, 0, {{0}}, kOptionDone, {{1}}},  // stored -1, adaptive
        {156, 0, {{-1}}, kOptionDone, {{3}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // Walks the whole script range, so both ends of the stored range, -1 and 3, are written and
    // read back.
    for (std::int32_t value = 0; value <= 4; ++value) {
        RunRow({924, 0, {{value}}, kOptionDone, {}});  // _clientoption_set_vsync
        EXPECT_EQ(Option(28).GetValue(), value - 1);
        RunRow({600, 0, {}, kOptionDone, {{value}}});  // _clientoption_get_vsync
    }
}

// Option 16 holds the chosen setting and option 17 the one in force. Setting 16 also writes 17,
// while opcode 1802 writes 17 directly.
TEST_F(ClientOptionCommandsTest, RoofRemovalCopiesWithoutClamping)
{
    SetVia(16, 2);
    EXPECT_EQ(Option(16).GetValue(), 2);
    EXPECT_EQ(Option(17).GetValue(), 2);
    RunRow({1802, 0, {{0}}, kOptionDone, {}});  // _clientoption_set_removeroofcurrent
    EXPECT_EQ(Option(17).GetValue(), 0);
    // Here -1 is not stored: option 17 goes from 0 back to 2, the value set on option 16 above.
    RunRow({1802, 0, {{-1}}, kOptionDone, {}});
    EXPECT_EQ(Option(17).GetValue(), 2);

    std::int32_t heard = 0;
    m_prefs->removeRoofOverride.SetListener([&](std::int32_t, std::int32_t) { ++heard; });
    // Cleared after the listener is registered, so that the count covers nothing but the command
    // that follows.
    heard = 0;
    // One argument gives two results: 7 is clamped to 3 for option 16, whose range is 0..3, but
    // reaches option 17 as 7. The getter below answers with option 16's value.
    RunRow({1104, 0, {{7}}, kOptionDone, {}});  // _clientoption_set_removeroof
    EXPECT_EQ(Option(16).GetValue(), 3);
    EXPECT_EQ(Option(17).GetValue(), 7);  // the copy is kept as given
    EXPECT_EQ(heard, 0);                  // and changes nobody
    RunRow({1023, 0, {}, kOptionDone, {{3}}});
}

TEST_F(ClientOptionCommandsTest, AdjustabilityRules)
{
    // The dependent options follow their controlling option, whatever their own range.
    SetVia(2, 0);
    // Option 3 follows option 2, options 20 and 27 follow option 19, and option 7 follows option
    // 8. Each controlling option is tried at 0 and at 1, and the dependent answer must change with
    // it.
    EXPECT_EQ(Adjustable(3), 0);
    RunRow({1516, 0, {}, kOptionDone, {{0}}});  // _clientoption_isadjustable_antialiasingquality
    SetVia(2, 1);
    EXPECT_EQ(Adjustable(3), 1);
    SetVia(19, 0);
    EXPECT_EQ(Adjustable(20), 0);
    EXPECT_EQ(Adjustable(27), 0);
    SetVia(19, 1);
    EXPECT_EQ(Adjustable(20), 1);
    EXPECT_EQ(Adjustable(27), 1);
    SetVia(8, 0);
    EXPECT_EQ(Adjustable(7), 0);
    SetVia(8, 1);
    EXPECT_EQ(Adjustable(7), 1);
    EXPECT_EQ(Adjustable(11), 1);
    // Option 0 is compared with the option's own answer, as no controlling option is set for it
    // here.
    EXPECT_EQ(Adjustable(0), Option(0).IsAdjustable() ? 1 : 0);

    // On the lacking device: a closed range is not adjustable, except options 30 and 31.
    m_renderer.effects.cannotEnable.set();
    m_renderer.volumetricSupported = false;
    m_renderer.normalDepthTarget = false;
    // The renderer fields changed above take effect on the ranges through this rebuild, which also
    // replaces the options set earlier in the test.
    MakePreferences(PreferenceLimits{});
    EXPECT_EQ(Adjustable(4), 0);
    EXPECT_EQ(Adjustable(1), 0);
    EXPECT_EQ(Adjustable(30), 1);
    EXPECT_EQ(Adjustable(31), 1);
    EXPECT_EQ(Adjustable(0), 0);
    // Shadows has the range 0..0 here, so the 1 is stored as 0 and VolumetricLighting stays not
    // adjustable.
    SetVia(19, 1);  // clamped to 0..0
    EXPECT_EQ(Adjustable(27), 0);
    // Brightness keeps its range 0..4 on this device, so it stays adjustable.
    EXPECT_EQ(Adjustable(5), 1);
}

TEST_F(ClientOptionCommandsTest, SetsReportTheOptionsOutsideGameWorldLogins)
{
    // The display report must come before the resend, and its number is the antialiasing mode
    // after the set. The list grows with each set, hence the clearing between steps.
    SetVia(2, 2);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"display 2", "resend"}));  // the new AA value
    m_reports.clear();
    RunRow({675, 0, {{1}}, kOptionDone, {}});  // _clientoption_set_antialiasingmode
    EXPECT_EQ(m_reports, (std::vector<std::string>{"display 1", "resend"}));
    m_reports.clear();
    SetVia(2, 1);  // unchanged: still reported
    EXPECT_EQ(m_reports, (std::vector<std::string>{"display 1", "resend"}));
    m_reports.clear();
    // During a game world login the display report is left out, but the resend still happens.
    m_gameWorldLogin = true;
    SetVia(5, 1);
    EXPECT_EQ(m_reports, (std::vector<std::string>{"resend"}));
    m_reports.clear();

    // FlickeringEffects: clamped, resent, no display message.
    RunRow({1355, 0, {{0}}, kOptionDone, {}});
    RunRow({1735, 0, {}, kOptionDone, {{0}}});
    RunRow({1355, 0, {{5}}, kOptionDone, {}});
    RunRow({1735, 0, {}, kOptionDone, {{1}}});
    m_gameWorldLogin = false;
    RunRow({1355, 0, {{0}}, kOptionDone, {}});
    // Three sets give three resends, two during the login and one after it; the two reads between
    // them add nothing, and neither does the end of the login add a display report.
    EXPECT_EQ(m_reports, (std::vector<std::string>{"resend", "resend", "resend"}));
}

// Every shorthand leaves what its generic command leaves, on the stacks and in the options, with
// its id in place; the ids come from the opcodes' names.
TEST_F(ClientOptionCommandsTest, EveryShorthandEqualsItsGeneric)
{
    // Ties a shorthand opcode to the option it stands for and to the generic command it must
    // match.
    struct OptionShorthandRow {
        std::uint16_t opcode;
        std::int32_t id;
        char kind;  // a isadjustable, c checkvalue, g get, s set
    };
    // The rows cover ids 0 to 28. Option 19 has two opcodes of each kind, and option 17 has just a
    // setter.
    const std::vector<OptionShorthandRow> rows = {
        {1221, 0, 'a'}, {366, 0, 'c'}, {91, 0, 'g'}, {1477, 0, 's'}, {88, 1, 'a'}, {2133, 1, 'c'},
        {971, 1, 'g'}, {363, 1, 's'}, {779, 2, 'a'}, {2226, 2, 'c'}, {1036, 2, 'g'}, {675, 2, 's'},
        {1516, 3, 'a'}, {1934, 3, 'c'}, {1386, 3, 'g'}, {872, 3, 's'}, {766, 4, 'a'}, {1947, 4, 'c'},
        {1390, 4, 'g'}, {1659, 4, 's'}, {960, 5, 'g'}, {373, 5, 's'}, {2160, 6, 'g'}, {892, 6, 's'},
        {782, 7, 'a'}, {194, 7, 'c'}, {1238, 7, 'g'}, {2105, 7, 's'}, {946, 8, 'g'}, {1538, 8, 's'},
        {632, 9, 'a'}, {114, 9, 'c'}, {665, 9, 'g'}, {95, 9, 's'}, {2187, 10, 'a'}, {243, 10, 'c'},
        {131, 10, 'g'}, {349, 10, 's'}, {1335, 11, 'a'}, {2069, 11, 'c'}, {1373, 11, 'g'}, {2155, 11, 's'},
        {1763, 12, 'a'}, {534, 12, 'c'}, {881, 12, 'g'}, {871, 12, 's'}, {1701, 13, 'a'}, {877, 13, 'c'},
        {2001, 13, 'g'}, {1985, 13, 's'}, {20, 14, 'a'}, {1088, 14, 'c'}, {899, 14, 'g'}, {1749, 14, 's'},
        {2120, 15, 'a'}, {693, 15, 'c'}, {488, 15, 'g'}, {1474, 15, 's'}, {1023, 16, 'g'}, {1104, 16, 's'},
        {1802, 17, 's'}, {1718, 18, 'a'}, {25, 18, 'c'}, {1560, 18, 'g'}, {575, 18, 's'}, {105, 19, 'a'},
        {627, 19, 'a'}, {1741, 19, 'c'}, {515, 19, 'c'}, {28, 19, 'g'}, {747, 19, 'g'}, {1327, 19, 's'},
        {1640, 19, 's'}, {1026, 20, 'a'}, {2144, 20, 'c'}, {1657, 20, 'g'}, {368, 20, 's'}, {569, 21, 'a'},
        {228, 21, 'c'}, {1426, 21, 'g'}, {1146, 21, 's'}, {1602, 22, 'g'}, {1381, 22, 's'}, {405, 23, 'g'},
        {248, 23, 's'}, {220, 24, 'g'}, {830, 24, 's'}, {348, 25, 'g'}, {1465, 25, 's'}, {1384, 26, 'g'},
        {995, 26, 's'}, {741, 27, 'a'}, {649, 27, 'c'}, {1653, 27, 'g'}, {71, 27, 's'}, {1316, 28, 'a'},
        {156, 28, 'c'}, {600, 28, 'g'}, {924, 28, 's'},
    };
    // Catches a row lost or added by mistake, which the loop below would not notice.
    ASSERT_EQ(rows.size(), 99u);
    const auto generic = [](char kind) {
        return kind == 'a' ? kOptionIsAdjustable : kind == 'c' ? kOptionCheck : kind == 'g' ? kOptionGet : kOptionSet;
    };
    // Reads all 44 options, so a shorthand that also changes some other option is caught.
    const auto snapshot = [&] {
        std::vector<std::int32_t> values;
        for (std::int32_t id = 0; id < 44; ++id)
            values.push_back(Option(id).GetValue());
        return values;
    };
    for (const OptionShorthandRow& row : rows) {
        SCOPED_TRACE(row.opcode);
        const bool withValue = row.kind == 'c' || row.kind == 's';
        // The values fall on different sides of the ranges: 150 fits InterfaceScale's 10..400 but
        // exceeds Brightness's 0..4, and -1 lies below both yet is VSync's stored minimum.
        for (const std::int32_t value : {-1, 0, 1, 3, 150}) {
            MakePreferences(prefstest::FullLimits());
            // The 7 and 8 are fillers beneath the arguments, which both commands must leave alone.
            StackImage in{{7, 8}};
            if (withValue)
                in.ints.push_back(value);
            Load(in);
            EXPECT_EQ(Run(row.opcode).code, kOptionDone);
            // The results are copied here because the generic run below overwrites the stacks, the
            // options and the reports.
            const StackImage byShorthand = Stacks();
            const std::vector<std::int32_t> optionsByShorthand = snapshot();
            const std::vector<std::string> reportsByShorthand = m_reports;

            // Rebuilt so that the generic command starts from the same options as the shorthand
            // did, not from what the shorthand left.
            MakePreferences(prefstest::FullLimits());
            // The id goes above the fillers and below the value. For opcode 373 with 150 the
            // shorthand gets 7, 8, 150 and the generic set gets 7, 8, 5, 150; both must leave 7,
            // 8.
            StackImage genericIn{{7, 8, row.id}};
            if (withValue)
                genericIn.ints.push_back(value);
            Load(genericIn);
            EXPECT_EQ(Run(generic(row.kind)).code, kOptionDone);
            EXPECT_EQ(Stacks(), byShorthand) << Describe(byShorthand);
            EXPECT_EQ(snapshot(), optionsByShorthand);
            EXPECT_EQ(m_reports, reportsByShorthand);
            // The isadjustable and get kinds take no value, so further passes would repeat the
            // same run.
            if (!withValue)
                break;
        }
    }
}

}  // namespace
}  // namespace kor::opcode::testing
