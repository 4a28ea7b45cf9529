/*
 * Round-trips component records: a test fills in a ComponentRecord, the test writer turns it into
 * bytes, the decoder reads those bytes into a toy component, and the result is compared field by
 * field. Most tests go through DecodeInto, which also demands that the reader ends exactly at the
 * last byte, so a field read at the wrong width shows up even if no value looks wrong. The
 * truncation tests call the decoder directly, because there failure is the expected answer. Many
 * tests load the component with old values first, to tell "set by the record" from "left alone".
 * The last two tests cover the prefix in front of the header and the factory that joins both
 * steps.
 */
#include "ui/components/ComponentHeader.h"

#include "core/io/ByteReader.h"
#include "core/testing/CapturedLog.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Layer.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::ComponentRecord;
using testing::ToyComponent;

kor::shared_ptr<ToyComponent> MakeToy() { return kor::MakeShared<ToyComponent>(std::uint8_t{1}, 0); }

// Decodes header and tail of record into toy; returns whether the record was whole and all of it read.
bool DecodeInto(ToyComponent& toy, const ComponentRecord& record)
{
    // The reader is given only a pointer and a length, so this vector has to stay alive until
    // decoding has finished. The header bytes do not carry the version; it is handed to the
    // decoder separately and must be the one the record was written with.
    const std::vector<std::uint8_t> bytes = testing::WriteComponentHeader(record);
    io::ByteReader reader(bytes.data(), bytes.size());
    const bool ok = DecodeComponentHeader(toy, reader, record.version);
    // Leftover bytes fail the calling test even when the decoder returned true. It is EXPECT and
    // not ASSERT because a fatal gtest assertion can't be used in a function that returns a value.
    EXPECT_EQ(reader.Remaining(), 0u) << "version " << record.version;
    return ok;
}

// The smallest record the tests start from: a version and class data, with the other fields at the
// writer's defaults. The toy payload is a two-byte tag, high byte first, then a length and that
// many bytes, so the tag check m_tag == 0xbeef proves that the class data was read from the right
// place.
ComponentRecord BaseRecord(int version)
{
    ComponentRecord record;
    record.version = version;
    record.classData = testing::ToyPayload(0xbeef, {1, 2, 3});
    return record;
}

// Puts one stylesheet without properties into the shared registry for the length of a test. The
// destructor empties the whole registry, not just its own entry, so two of these must not overlap:
// the first to end would take away the other's sheet.
class StylesheetScope {
public:
    explicit StylesheetScope(std::int32_t id)
    {
        GetStylesheets().Insert(kor::MakeShared<Stylesheet>(id, -1, std::vector<StyleProperty>{}));
    }
    ~StylesheetScope() { GetStylesheets().Clear(); }
};

// What each version reads, and what it leaves at the class default.
TEST(ComponentHeaderTest, VersionGates)
{
    // Has to exist before the first decode: the test expects sheet 7 not only to be recorded as an
    // id but also to appear in m_appliedSheets.
    StylesheetScope sheet(7);
    struct Case {
        int version;
        bool hasStylesheet;
        bool hasAux;
        bool fourByteMask;
        bool hasCursorAndParams;
        std::vector<std::uint8_t> hookEvents;  // events carried beyond the common ones
    };
    // Neighbouring rows pin down where each field starts: the stylesheet, the 4-byte mask and
    // events 50 to 52 are absent at 5 and present at 6, and the aux byte is absent at 8 and
    // present at 9. Event 53 is absent at 6 and present at 8.
    const Case cases[] = {
        {-1, false, false, false, false, {}},
        {5, false, false, false, true, {39}},
        {6, true, false, true, true, {39, 50, 51, 52}},
        {8, true, false, true, true, {39, 50, 51, 52, 53}},
        {9, true, true, true, true, {39, 50, 51, 52, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The same values are set for each version, including fields that version does not carry.
        // An old version must therefore both leave the field at its default and still finish on
        // the last byte.
        ComponentRecord record = BaseRecord(c.version);
        record.stylesheet = 0x12340007;  // only the low 16 bits count
        record.auxByte = 0x5a;
        record.events = 0x01000001;      // bit 24 exists only in the 4-byte mask
        record.cursor = 77;
        record.intParams = {{0x010203, -5}};
        record.flags = 0x02;             // flags bit 1: input does not pass through
        // 36 is the common event, expected at each version; the other five depend on the row.
        // Script ids are 100 plus the event, so 39 gets 139.
        for (std::uint8_t event : {39, 50, 51, 52, 53, 36})
            record.hooks[event] = {100 + event, {}};

        auto toy = MakeToy();
        // Set before decoding so that the two outcomes differ: version -1 must leave this flag
        // standing, while later versions must clear it because of flags bit 1 below.
        toy->m_flags = Component::kFlagPassThrough;  // a class default
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(toy->m_decodedVersion, c.version);
        EXPECT_EQ(toy->m_tag, 0xbeef);
        EXPECT_EQ(toy->m_stylesheetId, c.hasStylesheet ? 7 : -1);
        EXPECT_EQ(toy->m_appliedSheets.size(), c.hasStylesheet ? 1u : 0u);
        EXPECT_EQ(toy->m_auxByte, c.hasAux ? 0x5a : 0);
        // With a 3-byte mask only the low 24 bits of 0x01000001 survive, which leaves 0x000001.
        EXPECT_EQ(toy->m_events, c.fourByteMask ? 0x01000001u : 0x000001u);
        EXPECT_EQ(toy->m_cursor, c.hasCursorAndParams ? 77 : 0xffff);
        // The last argument is the fallback, returned when the key is absent. Using 9, which
        // differs from the stored -5, makes a missing parameter visible for version -1.
        EXPECT_EQ(ComponentData::GetParamInt(toy->m_params.get(), 0x010203, 9), c.hasCursorAndParams ? -5 : 9);
        // Version -1 ignores flags bit 1: bit 2 keeps the class default.
        EXPECT_EQ(toy->m_flags & Component::kFlagPassThrough, c.version < 0 ? Component::kFlagPassThrough : 0);
        ASSERT_TRUE(toy->m_hooks);
        EXPECT_NE(toy->m_hooks->m_table.Find(36), nullptr);
        // Checks absence as well as presence, so a hook read for a version that should not carry
        // it fails too.
        for (std::uint8_t event : {39, 50, 51, 52, 53}) {
            const bool carried = std::find(c.hookEvents.begin(), c.hookEvents.end(), event) != c.hookEvents.end();
            EXPECT_EQ(toy->m_hooks->m_table.Find(event) != nullptr, carried) << "event " << int{event};
        }
    }
}

TEST(ComponentHeaderTest, HiddenAndPassThroughFlags)
{
    struct Case {
        std::uint8_t flags;
        bool hidden;
        bool passThrough;
    };
    // The four values cover each combination of the two bits. Bit 0 hides the component, while bit
    // 1 works the other way round: set, it takes pass-through away, so 0x00 gives visible with
    // pass-through.
    for (const Case& c : {Case{0x00, false, true}, Case{0x01, true, true}, Case{0x02, false, false},
                          Case{0x03, true, false}}) {
        SCOPED_TRACE(int{c.flags});
        ComponentRecord record = BaseRecord(9);
        record.flags = c.flags;
        auto toy = MakeToy();
        // Starts hidden and without pass-through, the reverse of what flags 0x00 asks for. The
        // decoder must therefore clear one flag and set the other, not merely add bits.
        toy->m_flags = Component::kFlagHidden;
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ((toy->m_flags & Component::kFlagHidden) != 0, c.hidden);
        EXPECT_EQ((toy->m_flags & Component::kFlagPassThrough) != 0, c.passThrough);
    }
}

// A changed position tells the parent once per field; size fields also mark the component itself;
// aspect values are read and stored only when a size mode is 4.
TEST(ComponentHeaderTest, LayoutNotifications)
{
    // The change functions are plain function pointers, so the lambdas in the table can't capture
    // anything; each edits only the record it is given.
    struct Case {
        const char* name;
        void (*change)(ComponentRecord&);
        int parentCalls;
        int ownCalls;
    };
    // Calls are counted per changed field. In the last row width mode 4 and the two aspect values,
    // 3 and 2 against defaults of 1, make three changes, hence 3 and 3. In the row before it the
    // aspect width differs in the record, but without mode 4 it never reaches the component, hence
    // 0 and 0.
    const Case cases[] = {
        {"nothing changed", [](ComponentRecord&) {}, 0, 0},
        {"x", [](ComponentRecord& r) { r.x = 5; }, 1, 0},
        {"y mode", [](ComponentRecord& r) { r.yMode = 2; }, 1, 0},
        {"width value", [](ComponentRecord& r) { r.widthValue = 30; }, 1, 1},
        {"height mode", [](ComponentRecord& r) { r.heightMode = 1; }, 1, 1},
        {"aspect without mode 4", [](ComponentRecord& r) { r.aspectWidth = 3; }, 0, 0},
        {"aspect with width mode 4",
         [](ComponentRecord& r) {
             r.widthMode = 4;
             r.aspectWidth = 3;
             r.aspectHeight = 2;
         },
         3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentRecord record = BaseRecord(9);
        c.change(record);
        auto parent = MakeToy();
        auto toy = MakeToy();
        // The parent must be set before decoding, since it decides how changes are reported: with
        // a parent once per field, without one a single call per record, as the next test shows.
        toy->m_parent = parent;
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(parent->m_layoutDirtyCalls, c.parentCalls);
        EXPECT_EQ(toy->m_layoutDirtyCalls, c.ownCalls);
        EXPECT_EQ(toy->m_aspectWidth, record.widthMode == 4 ? 3 : 1);
    }
}

// A component without a parent (every one the builder decodes) has no one to tell: its geometry is
// stored as read and its own slot 10 runs once per record when any size field changed.
TEST(ComponentHeaderTest, LayoutOfAComponentWithoutAParent)
{
    struct Case {
        const char* name;
        void (*change)(ComponentRecord&);
        int ownCalls;
    };
    // The last row changes six size fields and still expects one call, where a component with a
    // parent would be told once per field. Position changes alone expect none, because only size
    // concerns the component itself.
    const Case cases[] = {
        {"nothing changed", [](ComponentRecord&) {}, 0},
        {"position only",
         [](ComponentRecord& r) {
             r.x = -5;
             r.y = 7;
             r.xMode = 3;
             r.yMode = 2;
         },
         0},
        {"width value", [](ComponentRecord& r) { r.widthValue = 30; }, 1},
        {"every size field",
         [](ComponentRecord& r) {
             r.widthValue = 30;
             r.heightValue = 40;
             // Mode 4 is what makes the aspect values below count; with another width mode, and
             // the height mode at 1, they would stay at 1.
             r.widthMode = 4;
             r.heightMode = 1;
             r.aspectWidth = 3;
             r.aspectHeight = 2;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentRecord record = BaseRecord(9);
        c.change(record);
        auto toy = MakeToy();
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(toy->m_layoutDirtyCalls, c.ownCalls);
        EXPECT_EQ(toy->m_x, record.x);
        EXPECT_EQ(toy->m_y, record.y);
        EXPECT_EQ(toy->m_xMode, record.xMode);
        EXPECT_EQ(toy->m_yMode, record.yMode);
        EXPECT_EQ(toy->m_widthValue, record.widthValue);
        EXPECT_EQ(toy->m_heightValue, record.heightValue);
        EXPECT_EQ(toy->m_widthMode, record.widthMode);
        EXPECT_EQ(toy->m_heightMode, record.heightMode);
        // Testing the width mode alone is enough here because no row sets the height mode to 4,
        // which would bring the aspect values as well.
        EXPECT_EQ(toy->m_aspectWidth, record.widthMode == 4 ? 3 : 1);
        EXPECT_EQ(toy->m_aspectHeight, record.widthMode == 4 ? 2 : 1);
    }
}

TEST(ComponentHeaderTest, TargetSettingsAndEventMask)
{
    // Mask bit 11 brings the target parameter, value and cursor.
    ComponentRecord record = BaseRecord(9);
    // 0x800 is 1 << 11, so this mask has bit 11 and nothing else.
    record.events = 0x800;
    record.targetParam = 12;
    record.targetValue = 34;
    // The target cursor and the component's own cursor are separate fields; 56 and 78 differ so
    // that a mix-up of the two would be seen.
    record.targetCursor = 56;
    record.cursor = 78;
    auto toy = MakeToy();
    ASSERT_TRUE(DecodeInto(*toy, record));
    EXPECT_EQ(toy->m_events, 0x800u);
    EXPECT_EQ(toy->m_targetParam, 12);
    EXPECT_EQ(toy->m_targetValue, 34);
    EXPECT_EQ(toy->m_targetCursor, 56);
    EXPECT_EQ(toy->m_cursor, 78);

    // Parameter 0xffff reads as -1; with a mask of 0 as well both keep their values.
    ComponentRecord empty = BaseRecord(9);
    // Decoded into the same component on purpose: the checks below expect the mask 0x800 and
    // parameter 12 left by the first record. The order of the three decodes therefore matters.
    empty.targetParam = 0xffff;
    ASSERT_TRUE(DecodeInto(*toy, empty));
    EXPECT_EQ(toy->m_events, 0x800u);
    EXPECT_EQ(toy->m_targetParam, 12);

    ComponentRecord none = BaseRecord(9);
    // A mask other than 0 is enough to replace both values, so 0x800 becomes 0x1000 and the
    // parameter goes from 12 to -1.
    none.events = 0x1000;
    none.targetParam = 0xffff;
    ASSERT_TRUE(DecodeInto(*toy, none));
    EXPECT_EQ(toy->m_events, 0x1000u);
    EXPECT_EQ(toy->m_targetParam, -1);
}

TEST(ComponentHeaderTest, OptionKeys)
{
    using testing::MakeOptionKey;
    // All-zero key codes leave no option keys, and an earlier record stays.
    ComponentRecord zeros = BaseRecord(9);
    // The arguments are slot, rate, key code and modifier. Both entries have a rate, and the
    // second has a modifier of 1 too, yet neither counts as a key because the code is 0.
    zeros.optionKeys = {MakeOptionKey(0, 5, 0, 0), MakeOptionKey(3, 6, 0, 1)};
    auto toy = MakeToy();
    ASSERT_TRUE(DecodeInto(*toy, zeros));
    EXPECT_FALSE(toy->m_opKeys);

    ComponentRecord keys = BaseRecord(9);
    // Slots run from 0 to 10. The two raw entries show the packing: the high half of the first
    // byte is the slot plus one, so 0xc0 gives 12 - 1 = 11 and 0x0f gives 0 - 1 = -1, both out of
    // range. The entry after them must still be read, so skipping one does not end the list.
    keys.optionKeys = {
        MakeOptionKey(2, 0xfff, 10, 1),  // rate 0xfff: -1
        MakeOptionKey(2, 0x345, 11, 2),  // a later rate for the slot replaces the first
        MakeOptionKey(10, 7, -3, -4),
        {0xc0, 1, 99, 99},               // slot 11: skipped
        {0x0f, 1, 99, 99},               // slot -1: skipped
        MakeOptionKey(0, 0xfff, 0, 0),
    };
    ASSERT_TRUE(DecodeInto(*toy, keys));
    ASSERT_TRUE(toy->m_opKeys);
    const OpKeyBindings& bound = *toy->m_opKeys;
    EXPECT_TRUE(bound.m_hasKeys);
    EXPECT_EQ(bound.m_rate[2], 0x345);
    // Keys and modifiers are appended in step while the rate is overwritten: slot 2 ends with keys
    // 10 and 11, modifiers 1 and 2, and only the later rate.
    EXPECT_EQ(bound.m_keys[2], (std::vector<std::int32_t>{10, 11}));
    EXPECT_EQ(bound.m_modifiers[2], (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(bound.m_rate[10], 7);
    // Key codes and modifiers are signed, so -3 and -4 must come back negative.
    EXPECT_EQ(bound.m_keys[10], (std::vector<std::int32_t>{-3}));
    EXPECT_EQ(bound.m_modifiers[10], (std::vector<std::int32_t>{-4}));
    // The last entry has key code 0, but its rate still applies: 0xfff becomes -1. Slot 1 had no
    // entry and stays at rate 0 with no keys.
    EXPECT_EQ(bound.m_rate[0], -1);
    EXPECT_EQ(bound.m_rate[1], 0);
    EXPECT_TRUE(bound.m_keys[1].empty());

    // Compares the address, not the contents: a record whose key codes are all 0 must leave the
    // existing object in place rather than build an empty one.
    const OpKeyBindings* kept = toy->m_opKeys.get();
    ASSERT_TRUE(DecodeInto(*toy, zeros));
    EXPECT_EQ(toy->m_opKeys.get(), kept);
}

TEST(ComponentHeaderTest, OptionBlock)
{
    struct Case {
        std::uint8_t highNibble;
        std::uint8_t indexI;
        std::uint8_t indexJ;
        std::vector<std::int32_t> cursors;
    };
    // The high nibble is the number of cursors, and each goes to its own index, with -1 filling
    // the gaps. For {2, 1, 4}, index 1 first gives {-1, 500}; index 4 then stretches the list to
    // five entries, giving {-1, 500, -1, -1, 600}.
    const Case cases[] = {
        {0, 0, 0, {}},
        {1, 2, 0, {-1, -1, 500}},
        {2, 2, 0, {600, -1, 500}},
        {2, 1, 4, {-1, 500, -1, -1, 600}},  // j beyond i grows the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.highNibble} << " " << int{c.indexI} << " " << int{c.indexJ});
        ComponentRecord record = BaseRecord(9);
        record.optionName = "Chest";
        // Space around an option is trimmed away, and an option of nothing but spaces becomes an
        // empty text. It must keep its place in the list, or "Open" would move from index 2 to 1
        // and no longer match its cursor.
        record.options = {"  Use\t", "   ", "Open"};
        record.optionHighNibble = c.highNibble;
        // Both cursors are filled in for each row, even where the nibble is 0 or 1, so that a
        // cursor the count does not cover would show up in the list.
        record.cursorIndexI = c.indexI;
        record.cursorI = 500;
        record.cursorIndexJ = c.indexJ;
        record.cursorJ = 600;
        record.text2 = "second";
        record.targetText = "target";
        auto toy = MakeToy();
        ASSERT_TRUE(DecodeInto(*toy, record));
        const ComponentData& data = toy->m_data;
        EXPECT_STREQ(data.GetOptionName(), "Chest");
        EXPECT_EQ(data.m_options, (std::vector<std::string>{"Use", "", "Open"}));
        EXPECT_EQ(data.GetOption(2), "Open");
        // One past the end and a negative index both give an empty text instead of reading outside
        // the list.
        EXPECT_EQ(data.GetOption(3), "");
        EXPECT_EQ(data.GetOption(-1), "");
        EXPECT_EQ(data.m_optionCursors, c.cursors);
        EXPECT_EQ(data.m_text2, "second");
        EXPECT_EQ(data.m_targetText, "target");
    }
}

// Option byte 0x12: two texts and one cursor; 0x22: two texts and two cursors.
TEST(ComponentHeaderTest, OptionByteCounts)
{
    for (std::uint8_t high : {1, 2}) {
        SCOPED_TRACE(int{high});
        ComponentRecord record = BaseRecord(9);
        record.options = {"Take", "Drop"};
        record.optionHighNibble = high;
        record.cursorIndexI = 1;
        // A cursor of 0xffff is kept as 65535 here; it is not turned into -1 the way the target
        // parameter is. In the expected lists -1 stands only for an index no cursor was given for.
        record.cursorI = 0xffff;
        // Index 0 lies inside the list that index 1 has already made, so the second cursor fills
        // the gap and the list does not grow: {-1, 65535} becomes {3, 65535}.
        record.cursorIndexJ = 0;
        record.cursorJ = 3;
        record.text2 = "end";
        auto toy = MakeToy();
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(toy->m_data.m_options, (std::vector<std::string>{"Take", "Drop"}));
        const std::vector<std::int32_t> expected =
            high == 1 ? std::vector<std::int32_t>{-1, 65535} : std::vector<std::int32_t>{3, 65535};
        EXPECT_EQ(toy->m_data.m_optionCursors, expected);
        EXPECT_EQ(toy->m_data.m_text2, "end");
    }
}

TEST(ComponentHeaderTest, Parameters)
{
    ComponentRecord record = BaseRecord(9);
    record.intParams = {{0x30, 1}, {0x10, 2}, {0x30, 3}};  // a key given twice keeps the last value
    // The empty text matters: it must still make an entry of kind Text, not be dropped as if the
    // key were absent.
    record.textParams = {{0x20, 0, "hello"}, {0x40, 1, ""}};
    auto toy = MakeToy();
    ASSERT_TRUE(DecodeInto(*toy, record));
    ASSERT_TRUE(toy->m_params);
    EXPECT_EQ(ComponentData::GetParamInt(toy->m_params.get(), 0x30, -1), 3);
    EXPECT_EQ(ComponentData::GetParamInt(toy->m_params.get(), 0x10, -1), 2);
    EXPECT_EQ(ComponentData::GetParamInt(toy->m_params.get(), 0x20, -1), -1);  // a text
    EXPECT_EQ(ComponentData::GetParamInt(toy->m_params.get(), 0x11, -7), -7);
    const ComponentParams::Entry* text = toy->m_params->Find(0x20);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "hello");
    ASSERT_NE(toy->m_params->Find(0x40), nullptr);
    EXPECT_EQ(toy->m_params->Find(0x40)->kind, ComponentParams::Kind::Text);
    // Entries come out ordered by key, whatever order the record gave them in, with numbers and
    // texts mixed. The repeated key 0x30 appears once, so five parameters give four entries.
    std::vector<std::int32_t> keys;
    for (const auto& entry : toy->m_params->Entries())
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST(ComponentHeaderTest, Hooks)
{
    using testing::HookArgumentSpec;
    ComponentRecord record = BaseRecord(9);
    record.hooks[15] = {1000, {}};
    // Each argument has a kind: 0 is a number and 1 a text. Kind 7 is neither and yields an empty
    // value but keeps its position; the number 9 behind it shows that reading goes on at the right
    // byte.
    record.hooks[16] = {2000, {HookArgumentSpec{0, -42, ""}, HookArgumentSpec{1, 0, "caf\xc3\xa9"},
                               HookArgumentSpec{7, 0, ""}, HookArgumentSpec{0, 9, ""}}};
    record.watched[0] = {5, 6};
    record.watched[4] = {8};
    auto toy = MakeToy();
    toy->m_hooks = game::HookProperties::Create();
    // An old watched list at an index the record leaves empty. If the decoder added to the old
    // hooks instead of replacing them, 77 would still be there afterwards.
    toy->m_hooks->m_watched[1] = {77};
    ASSERT_TRUE(DecodeInto(*toy, record));
    ASSERT_TRUE(toy->m_hooks);
    const ScriptHook* plain = toy->m_hooks->m_table.Find(15);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->scriptId, 1000);
    EXPECT_TRUE(plain->arguments.empty());
    const ScriptHook* withArgs = toy->m_hooks->m_table.Find(16);
    ASSERT_NE(withArgs, nullptr);
    // Fatal on purpose, since the checks below index the arguments up to 3.
    ASSERT_EQ(withArgs->arguments.size(), 4u);
    EXPECT_EQ(withArgs->arguments[0].GetInt32(), -42);
    // The text comes back as UTF-8, in which the last letter takes the two bytes c3 a9.
    EXPECT_EQ(withArgs->arguments[1].GetString(), "caf\xc3\xa9");
    EXPECT_TRUE(withArgs->arguments[2].IsEmpty());
    EXPECT_EQ(withArgs->arguments[3].GetInt32(), 9);
    EXPECT_EQ(toy->m_hooks->m_watched[0], (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(toy->m_hooks->m_watched[4], (std::vector<std::int32_t>{8}));
    EXPECT_TRUE(toy->m_hooks->m_watched[1].empty());  // the record's hooks replace the old record

    // A record without hooks keeps the component's record.
    const game::HookProperties* kept = toy->m_hooks.get();
    // The base record has no hooks, so the pointer must be the same afterwards: nothing is
    // replaced and nothing is cleared.
    ASSERT_TRUE(DecodeInto(*toy, BaseRecord(9)));
    EXPECT_EQ(toy->m_hooks.get(), kept);
}

// A record in the usual form whose hook block holds one hook or one watched list, at each position
// of the block: the usual tail's test of the block sees it, and the hook or list is kept.
TEST(ComponentHeaderTest, UsualTailWithOneHookAnywhereInTheBlock)
{
    for (const int version : {9, 8}) {
        // Takes the events from the writer's own list for the version, so each hook position in
        // the block is tried alone. The script id is 300 plus the event, which exposes a hook
        // filed under a neighbouring event.
        for (std::uint8_t event : testing::RecordHookEvents(version)) {
            SCOPED_TRACE(::testing::Message() << version << " event " << int{event});
            ComponentRecord record = BaseRecord(version);
            record.hooks[event] = {300 + event, {}};
            auto toy = MakeToy();
            ASSERT_TRUE(DecodeInto(*toy, record));
            ASSERT_TRUE(toy->m_hooks);
            const ScriptHook* hook = toy->m_hooks->m_table.Find(event);
            ASSERT_NE(hook, nullptr);
            EXPECT_EQ(hook->scriptId, 300 + event);
        }
        // With no hook in the block, the count of one watched list is all that sets it apart from
        // an empty block. If the decoder missed it, the id would be left unread and DecodeInto
        // would report the remaining bytes.
        for (std::size_t list = 0; list < 5; ++list) {
            SCOPED_TRACE(::testing::Message() << version << " watched list " << list);
            ComponentRecord record = BaseRecord(version);
            record.watched[list] = {-2};
            auto toy = MakeToy();
            ASSERT_TRUE(DecodeInto(*toy, record));
            // Read to its end (DecodeInto), and like the field-by-field path a block with a watched
            // id but no hook keeps no record.
            EXPECT_FALSE(toy->m_hooks);
        }
    }
}

// Every truncation of a full record is reported and reads nothing outside the bytes.
TEST(ComponentHeaderTest, RecordThatRunsOutIsReported)
{
    // The settings below fill the optional parts of the record: mode 4 brings the aspect values,
    // 0x800 the target values, and the lists, parameters, hook and watched ids are not empty. Cuts
    // therefore fall inside those parts and not only between them.
    ComponentRecord record = BaseRecord(9);
    record.widthMode = 4;
    record.events = 0x800;
    record.optionKeys = {testing::MakeOptionKey(1, 3, 4, 5)};
    record.options = {"a", "b"};
    record.optionHighNibble = 2;
    record.intParams = {{1, 2}};
    record.textParams = {{3, 0, "x"}};
    record.hooks[0] = {1, {testing::HookArgumentSpec{1, 0, "arg"}}};
    record.watched[2] = {1, 2, 3};
    const std::vector<std::uint8_t> bytes = testing::WriteComponentHeader(record);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        // Copies exactly the bytes that are kept, so a read past the cut leaves the allocation and
        // a memory checker can notice it; a shorter length over the full buffer would hide that.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        io::ByteReader reader(cut.data(), cut.size());
        auto toy = MakeToy();
        EXPECT_FALSE(DecodeComponentHeader(*toy, reader, record.version));
    }
    // The uncut bytes must decode, which shows that the failures above come from the cut and not
    // from the record itself.
    io::ByteReader whole(bytes.data(), bytes.size());
    auto toy = MakeToy();
    EXPECT_TRUE(DecodeComponentHeader(*toy, whole, record.version));
}

// A record whose tail is in its usual form (nothing but empty texts and zero counts) and records
// that leave that form by one field each: every field ends as the record gives it, over a component
// that already holds texts and an option name from an earlier record.
TEST(ComponentHeaderTest, UsualTailAndEachFieldThatLeavesIt)
{
    StylesheetScope sheet(7);
    struct Case {
        const char* name;
        void (*change)(ComponentRecord&);
    };
    // Each row departs from the usual record in one respect, so a failing row names the field that
    // was mishandled when the tail left its usual form.
    const Case cases[] = {
        {"usual", [](ComponentRecord&) {}},
        {"version 8", [](ComponentRecord& r) { r.version = 8; }},
        {"option key", [](ComponentRecord& r) { r.optionKeys = {testing::MakeOptionKey(2, 9, 4, 1)}; }},
        {"option name", [](ComponentRecord& r) { r.optionName = "Name"; }},
        {"option", [](ComponentRecord& r) { r.options = {"Use"}; }},
        {"option cursor", [](ComponentRecord& r) { r.optionHighNibble = 1; }},
        {"second text", [](ComponentRecord& r) { r.text2 = "two"; }},
        {"target text", [](ComponentRecord& r) { r.targetText = "at"; }},
        {"target bit", [](ComponentRecord& r) { r.events |= 0x20000; }},
        {"int parameter", [](ComponentRecord& r) { r.intParams = {{5, 6}}; }},
        {"text parameter", [](ComponentRecord& r) { r.textParams = {{5, 0, "p"}}; }},
        {"no event mask", [](ComponentRecord& r) { r.events = 0; }},
        {"no stylesheet", [](ComponentRecord& r) { r.stylesheet = 0xffff; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentRecord record = BaseRecord(9);
        record.x = -3;
        // Here the aspect values come in through the height mode while the width mode keeps its
        // default; either mode at 4 is enough.
        record.heightMode = 4;
        record.aspectWidth = 5;
        record.aspectHeight = 6;
        record.parentIndex = 0x1234;
        record.stylesheet = 0xabcd0007;
        record.auxByte = 0x33;
        // 0x402 is a mask without target bits, so the target values 40 to 42 below are not taken
        // and the parameter ends at -1. Only the "target bit" row, with 0x20402, brings them in.
        record.events = 0x402;
        record.dragDeadZone = 1;
        record.dragDeadTime = 2;
        record.dragRenderMode = 3;
        record.targetParam = 40;
        record.targetValue = 41;
        record.targetCursor = 42;
        record.cursor = 0x2345;
        c.change(record);
        auto toy = MakeToy();
        // Old values for the checks below: a mask of 0 must keep 0x10 and 8, while the old texts
        // and option name must go, even where the record's own are empty.
        toy->m_events = 0x10;
        toy->m_targetParam = 8;
        toy->m_data.m_text2 = "old";
        toy->m_data.m_targetText = "old";
        toy->m_data.SetOptionName("old");
        ASSERT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(toy->m_x, -3);
        EXPECT_EQ(toy->m_heightMode, 4);
        EXPECT_EQ(toy->m_aspectWidth, 5);
        EXPECT_EQ(toy->m_aspectHeight, 6);
        EXPECT_EQ(toy->m_parentIndex, 0x1234);
        EXPECT_EQ(toy->m_stylesheetId, record.stylesheet == 0xffff ? -1 : 7);
        EXPECT_EQ(toy->m_appliedSheets.size(), record.stylesheet == 0xffff ? 0u : 1u);
        EXPECT_EQ(toy->m_auxByte, record.version >= 9 ? 0x33 : 0);
        EXPECT_EQ(toy->m_events, record.events == 0 ? 0x10u : record.events);
        // Three outcomes: a mask of 0 keeps the old 8, a mask with bit 17 takes 40 from the
        // record, and other masks reset the parameter to -1.
        EXPECT_EQ(toy->m_targetParam, record.events == 0 ? 8 : record.events & 0x20000 ? 40 : -1);
        EXPECT_EQ(toy->m_targetValue, record.events & 0x20000 ? 41 : 0xffff);
        EXPECT_EQ(toy->m_dragDeadZone, 1);
        EXPECT_EQ(toy->m_dragDeadTime, 2);
        EXPECT_EQ(toy->m_dragRenderMode, 3);
        EXPECT_EQ(toy->m_cursor, 0x2345);
        EXPECT_STREQ(toy->m_data.GetOptionName(), record.optionName.c_str());
        EXPECT_EQ(toy->m_data.m_options, record.options);
        EXPECT_EQ(toy->m_data.m_text2, record.text2);
        EXPECT_EQ(toy->m_data.m_targetText, record.targetText);
        EXPECT_EQ(toy->m_opKeys != nullptr, !record.optionKeys.empty());
        // With no parameters of either kind the pointer stays null, so code that uses m_params has
        // to expect null.
        EXPECT_EQ(toy->m_params != nullptr, !record.intParams.empty() || !record.textParams.empty());
    }
}

// A usual record clears the option name, the second text and the target text of a component that
// held only one of them before (the usual path tests the three together).
TEST(ComponentHeaderTest, UsualTailClearsEachOldTextAlone)
{
    // Each function sets just one of the three, so a combined test that overlooked one of them
    // would leave that old text standing in its own row.
    const std::pair<const char*, void (*)(ToyComponent&)> cases[] = {
        {"option name", [](ToyComponent& toy) { toy.m_data.SetOptionName("old"); }},
        {"second text", [](ToyComponent& toy) { toy.m_data.m_text2 = "old"; }},
        {"target text", [](ToyComponent& toy) { toy.m_data.m_targetText = "old"; }},
    };
    for (const auto& [name, hold] : cases) {
        SCOPED_TRACE(name);
        auto toy = MakeToy();
        hold(*toy);
        ASSERT_TRUE(DecodeInto(*toy, BaseRecord(9)));
        EXPECT_STREQ(toy->m_data.GetOptionName(), "");
        EXPECT_FALSE(toy->m_data.m_text2.IsSet());
        EXPECT_FALSE(toy->m_data.m_targetText.IsSet());
    }
}

// Every truncation of a record in the usual form, with and without the aspect values, is reported
// and reads nothing outside the bytes.
TEST(ComponentHeaderTest, UsualRecordThatRunsOutIsReported)
{
    for (std::uint8_t widthMode : {0, 4}) {
        ComponentRecord record = BaseRecord(9);
        record.widthMode = widthMode;
        record.events = 0x400;
        const std::vector<std::uint8_t> bytes = testing::WriteComponentHeader(record);
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(::testing::Message() << int{widthMode} << " " << size);
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            io::ByteReader reader(cut.data(), cut.size());
            auto toy = MakeToy();
            EXPECT_FALSE(DecodeComponentHeader(*toy, reader, record.version));
            // After a failure the reader has nothing left, even where the cut fell in the middle
            // of a field, so later reads can't pick up stray bytes.
            EXPECT_EQ(reader.Remaining(), 0u);
        }
        auto toy = MakeToy();
        EXPECT_TRUE(DecodeInto(*toy, record));
        EXPECT_EQ(toy->m_events, 0x400u);
    }
}

// Class data that turns the record away with bytes still left (a payload longer than the record)
// fails it, even when those bytes hold a usual tail and an empty hook block: the reader's failure
// leaves nothing for the usual tail's in-place read to take.
TEST(ComponentHeaderTest, ClassDataThatFailsTheReaderFailsTheRecord)
{
    for (const int version : {9, 8}) {
        SCOPED_TRACE(version);
        ComponentRecord record = BaseRecord(version);
        // Replaces the base payload: tag 0xbeef, then a length of 200. The record's remaining
        // bytes follow directly and would be there to misread if the failure did not stop the
        // decoder.
        record.classData = {0xbe, 0xef, 200};  // a toy payload of 200 bytes, none of them there
        const std::vector<std::uint8_t> bytes = testing::WriteComponentHeader(record);
        io::ByteReader reader(bytes.data(), bytes.size());
        auto toy = MakeToy();
        EXPECT_FALSE(DecodeComponentHeader(*toy, reader, version));
        EXPECT_TRUE(reader.HasFailed());
    }
}

// Prefixes with and without an editor name into one reused prefix, and every cut of each.
TEST(ComponentHeaderTest, PrefixForms)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        int version;
        std::uint8_t typeByte;
        const char* name;
        std::uint16_t contentKind;
    };
    // The bytes are the version, the type byte, an optional name ending in 0, and the content kind
    // with the high byte first: 0x05, 0x3b is 5 * 256 + 59 = 1339. A version byte of 255 means -1.
    // The type byte's top bit announces a name and is not part of the type, so 0x85 is type 5 with
    // a name, and 0x80 followed by 0 is type 0 with an empty one.
    const Case cases[] = {
        {{9, 0x05, 0x05, 0x3b}, 9, 5, "", 1339},
        {{255, 0x7f, 0xff, 0xfe}, -1, 0x7f, "", 0xfffe},
        {{0, 0x85, 'a', 'b', 0, 0x01, 0x02}, 0, 5, "ab", 0x0102},
        {{6, 0x80, 0, 0, 7}, 6, 0, "", 7},
    };
    ComponentPrefix prefix;
    // One prefix object serves all rows, so a record without a name has to clear the old name
    // actively.
    prefix.name = "left over";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        io::ByteReader reader(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(ReadComponentPrefix(reader, prefix));
        EXPECT_EQ(reader.Remaining(), 0u);
        EXPECT_EQ(prefix.version, c.version);
        EXPECT_EQ(prefix.typeByte, c.typeByte);
        EXPECT_EQ(prefix.name, c.name);
        EXPECT_EQ(prefix.contentKind, c.contentKind);
        for (std::size_t size = 0; size < c.bytes.size(); ++size) {
            const std::vector<std::uint8_t> cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            io::ByteReader cutReader(cut.data(), cut.size());
            EXPECT_FALSE(ReadComponentPrefix(cutReader, prefix)) << size;
            EXPECT_EQ(cutReader.Remaining(), 0u) << size;
        }
        // The cut reads above wrote into the same prefix, so the old name is put back for the next
        // row to start from.
        prefix.name = "left over";
    }
}

TEST(ComponentHeaderTest, PrefixAndRecordThroughTheFactory)
{
    // Needed before the factory call: while it is in scope, type byte 5 makes a toy component.
    // Type byte 7, used further down, has no class.
    testing::ToyClassScope toys;
    ComponentRecord record = BaseRecord(-1);
    record.typeByte = 5;
    record.name = "icon";
    record.contentKind = 1339;
    record.x = -3;
    // Unlike WriteComponentHeader, this writes the prefix as well. The reader below consumes only
    // that prefix; the factory is later given the whole byte vector and starts again from its
    // beginning.
    const std::vector<std::uint8_t> bytes = testing::WriteComponentRecord(record);
    io::ByteReader reader(bytes.data(), bytes.size());
    const auto prefix = ReadComponentPrefix(reader);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->version, -1);
    EXPECT_EQ(prefix->typeByte, 5);
    EXPECT_EQ(prefix->name, "icon");
    EXPECT_EQ(prefix->contentKind, 1339);

    const ComponentEnvironment environment;
    auto made = MakeComponentFromRecord(environment, 321, 4, bytes);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetContentType(), 1339);
    EXPECT_EQ(made->m_interfaceId, 321);
    EXPECT_EQ(made->m_componentIndex, 4);
    EXPECT_EQ(made->m_x, -3);
    // The cast holds because type byte 5 makes a toy here. The version -1 read from the prefix has
    // to reach the class's own decoding.
    EXPECT_EQ(static_cast<ToyComponent&>(*made).m_decodedVersion, -1);

    // A record cut short and a type byte without a class leave no component, with one line each.
    auto& log = core::testing::CapturedLog::Start();
    // One missing byte at the very end is enough to turn the whole record away, rather than return
    // a component that is only partly filled.
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(MakeComponentFromRecord(environment, 321, 5, cut));
    ComponentRecord unknown = BaseRecord(9);
    unknown.typeByte = 7;
    EXPECT_FALSE(MakeComponentFromRecord(environment, 321, 6, testing::WriteComponentRecord(unknown)));
    const std::vector<std::string> lines = log.Take();
    // Fatal, because the two lines are indexed next. The calls used component numbers 5 and 6, so
    // each line can be matched to the record that caused it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("interface 321 component 5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("interface 321 component 6"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace kor::ui
