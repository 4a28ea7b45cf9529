/*
 * Checks the commands that read and change the sprite records of interface components, through the
 * main sprite (part 0) and through numbered parts. Rows set a record up, run a command by id and
 * on the active slots, and compare fields, above all cacheKey: a change to what the resolved image
 * depends on must reset it to -1, while other changes must leave it alone. Later tests follow a
 * sprite change into the local-change notes and the pending-update queue, and ask for an image's
 * size while it is loading, ready, lost or without a source.
 */
#include "game/forgeline5/script/ComponentTargets.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "graphics/ui/sprites/Sprite.h"
#include "sk2client/commands/opcodes/PendingQueueLocalChanges.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/Combo.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Graphic.h"
#include "ui/components/GroupBox.h"
#include "ui/components/Input.h"
#include "ui/components/Interface.h"
#include "ui/components/List.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/PagedLayer.h"
#include "ui/components/RadialProgressOverlay.h"
#include "ui/components/RadioGroup.h"
#include "ui/components/Shapes.h"
#include "ui/components/Slider.h"
#include "ui/components/Widgets.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
using ui::SlicedSprite;

// Every class with sprites, and two without (by the type code of their class), with the sprite parts
// each answers.
struct ClassParts {
    std::uint8_t typeCode;
    ui::ComponentCreator create;
    std::set<std::int32_t> parts;
};
// Part numbers belong to a role and not to a position: both carousels answer 4 and 5, and only the
// paged one adds 6. The empty sets at the end prove that classes without sprites answer no part at
// all.
const ClassParts kClassParts[] = {
    {3, &ui::CreateGraphic, {0}},
    {8, &ui::CreateButton, {0}},
    {9, &ui::CreateCheckBox, {0}},
    {11, &ui::CreateInput, {0}},
    {22, &ui::CreatePagedLayer, {0}},
    {17, &ui::CreateRadioGroup, {0}},
    {6, &ui::CreateRadialProgressOverlay, {0}},
    {10, &ui::CreateList, {1, 2, 3}},
    {15, &ui::CreateCarousel, {4, 5}},
    {16, &ui::CreatePagedCarousel, {4, 5, 6}},
    {14, &ui::CreatePagedLayerHeader, {7, 8, 9}},
    {23, &ui::CreateGroupBox, {10, 11}},
    {12, &ui::CreateSlider, {12, 13, 14}},
    {13, &ui::CreateCombo, {15, 16, 17}},
    {2, &ui::CreateText, {}},
    {1, &ui::CreateRectangle, {}},
};

// Sprite sizes by sprite id as the interfaces' sprite source answers them: Pending until a size is
// given, Failed for the ids in lost.
class StagedSprites final : public ui::SpriteRequester {
public:
    // Answers any key with a new sprite, even one with no size staged or listed as lost; whether
    // it can be used shows only when its size is asked for. The counter lets a test see whether a
    // sprite is requested again.
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t key, std::int32_t) override
    {
        ++requests;
        auto sprite = kor::MakeShared<graphics::Sprite>();
        sprite->m_key = key;
        return sprite;
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override
    {
        return sizes.count(IdOf(*sprite)) != 0;
    }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>&, ui::SpriteTexture&, float (&)[4]) const override
    {
        // The tests here need sizes only, so no image is ever handed out.
        return false;
    }
    ui::SpriteLoad GetSpriteSize(const kor::shared_ptr<graphics::Sprite>& sprite, std::int32_t& width,
                                 std::int32_t& height) const override
    {
        // Lost ids are checked before the sizes, so an id in both answers Failed. Width and height
        // are written only for Ready; the other answers leave the caller's values as they were.
        if (!sprite || lost.count(IdOf(*sprite)))
            return ui::SpriteLoad::Failed;
        const auto found = sizes.find(IdOf(*sprite));
        if (found == sizes.end())
            return ui::SpriteLoad::Pending;
        width = found->second.first;
        height = found->second.second;
        return ui::SpriteLoad::Ready;
    }
    // Narrows the 64-bit key to its low 32 bits, which are the sprite id under which sizes and
    // lost are staged.
    static std::int32_t IdOf(const graphics::Sprite& sprite) { return static_cast<std::int32_t>(sprite.m_key); }

    // Width first, then height, by sprite id.
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> sizes;
    std::set<std::int32_t> lost;
    int requests = 0;
};

class ComponentSpritesTest : public CommandFixture {
protected:
    // For a part the component lacks, the test is marked as failed and m_none is returned, so the
    // caller can go on without a null reference.
    SlicedSprite& Part(const shared_ptr<ui::Component>& component, std::int32_t part)
    {
        SlicedSprite* record = component->GetSpritePart(part);
        EXPECT_TRUE(record);
        return record ? *record : m_none;
    }

    SlicedSprite m_none;
};

// Each class answers exactly its parts (0-17), each part its own record: a sprite id set through
// one part number reads back through that number alone; the main-sprite commands act on part 0.
TEST_F(ComponentSpritesTest, KindByPartTable)
{
    for (const ClassParts& row : kClassParts) {
        const shared_ptr<ui::Component> component = row.create({});
        ASSERT_TRUE(component);
        SCOPED_TRACE(static_cast<int>(row.typeCode));
        SetActive(0, component);
        // The range runs one past either end of 0 to 17. All the ids are written before any is
        // read, so two parts sharing one record would show: the later write would replace the
        // earlier id.
        for (std::int32_t part = -1; part <= 18; ++part) {
            Load({{1000 + part, part}});
            ASSERT_EQ(Run(1599).code, ScriptError::kContinue);
        }
        for (std::int32_t part = -1; part <= 18; ++part) {
            Load({{part}});
            ASSERT_EQ(Run(2023).code, ScriptError::kContinue);
            // On a slider, part 13 reads back 1013, while part 4 reads -1 because the setter found
            // no record to write to.
            EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{row.parts.count(part) ? 1000 + part : -1}) << part;
        }
        Load({});
        // The main-sprite getter must agree with part 0: 1000 where the class has it, otherwise
        // -1.
        ASSERT_EQ(Run(99).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{row.parts.count(0) ? 1000 : -1});
    }
    SetActive(0, {});
}

// The main sprite's commands, by id and on both slots, on a button (part 0: its sprite).
TEST_F(ComponentSpritesTest, MainSprite)
{
    const shared_ptr<ui::Component> button = Install(ui::CreateButton({}), 8);
    // The same button seen as its own class, to reach m_linkedId, which the sprite setter also has
    // to reset.
    auto& linked = static_cast<ui::ButtonBase&>(*button);
    const auto sprite = [](ui::Component& c) -> SlicedSprite& { return *c.GetSpritePart(0); };
    // The key 1234 tells the two kinds of setter apart: -1 afterwards means the key was dropped,
    // 1234 that it was kept. The flags start at 0 so that a setter's single bit can be compared
    // exactly.
    const auto keyed = [&](ui::Component& c) {
        sprite(c) = SlicedSprite{};
        sprite(c).cacheKey = 1234;
        sprite(c).flags = 0;
    };
    const ComponentRow rows[] = {
        // The id replaces the button's item and drops the resolved key.
        {1416, 1071, {{77}}, 0, {}, nullptr,
         [&](ui::Component& c) {
             keyed(c);
             // Any value but -1 will do; it makes the reset visible.
             linked.m_linkedId = 5;
         },
         [&](ui::Component& c) {
             EXPECT_EQ(sprite(c).spriteId, 77);
             EXPECT_EQ(sprite(c).cacheKey, -1);
             EXPECT_EQ(linked.m_linkedId, -1);
         }},
        {1393, 99, {}, 0, {{77}}, nullptr, [&](ui::Component& c) { sprite(c).spriteId = 77; }},
        // Parameter, parameter byte and bit 3 drop the key; rotation and bit 4 keep it.
        {1503, 571, {{0x7f123456}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) {
             EXPECT_EQ(sprite(c).shadowColour, 0x7f123456u);
             EXPECT_EQ(sprite(c).cacheKey, -1);
         }},
        {417, 1280, {{0x1ab}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) {
             // Only the low byte is stored: 0x1ab becomes 0xab.
             EXPECT_EQ(sprite(c).outline, 0xab);
             EXPECT_EQ(sprite(c).cacheKey, -1);
         }},
        {1457, 976, {{1}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) {
             EXPECT_EQ(sprite(c).flags, SlicedSprite::kVariant);
             EXPECT_EQ(sprite(c).cacheKey, -1);
         }},
        {2025, 1548, {{0x12345}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) {
             // The angle keeps its low 16 bits, so 0x12345 becomes 0x2345, and the key survives.
             EXPECT_EQ(sprite(c).angle, 0x2345);
             EXPECT_EQ(sprite(c).cacheKey, 1234);
         }},
        {1624, 75, {{1}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) {
             // This flag changes without a new lookup of the image, unlike kVariant, which drops
             // the key.
             EXPECT_EQ(sprite(c).flags, SlicedSprite::kDefinitionFlag);
             EXPECT_EQ(sprite(c).cacheKey, 1234);
         }},
        {1898, 242, {}, 0, {{0xfffe}}, nullptr, [&](ui::Component& c) { sprite(c).angle = 0xfffe; }},
        // The flags take exactly 1 as set: 2 clears.
        {1853, 2204, {{1}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) { EXPECT_EQ(sprite(c).flags, SlicedSprite::kFlipVertical); }},
        {1853, 2204, {{2}}, 0, {}, nullptr, [&](ui::Component& c) { sprite(c).flags = 0xff; },
         [&](ui::Component& c) { EXPECT_EQ(sprite(c).flags, 0xff & ~SlicedSprite::kFlipVertical); }},
        {2185, 846, {{1}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) { EXPECT_EQ(sprite(c).flags, SlicedSprite::kMirror); }},
        {2185, 846, {{-1}}, 0, {}, nullptr, [&](ui::Component& c) { sprite(c).flags = 0xff; },
         [&](ui::Component& c) { EXPECT_EQ(sprite(c).flags, 0xff & ~SlicedSprite::kMirror); }},
        {2059, 577, {{1}}, 0, {}, nullptr, keyed,
         [&](ui::Component& c) { EXPECT_EQ(sprite(c).flags, SlicedSprite::kTile); }},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, button);

    // A list has no part 0: getters give -1 and 0, setters change nothing.
    const shared_ptr<ui::Component> list = Install(ui::CreateList({}), 10);
    RunComponentRow({1393, 99, {}, 0, {{-1}}}, list);
    RunComponentRow({1898, 242, {}, 0, {{0}}}, list);
    RunComponentRow({161, 827, {}, 0, {{0, 0}}}, list);
    // These are the active-slot opcodes of the setters in the table above, each run with the value
    // 1.
    for (std::uint16_t setter : {1071, 571, 1548, 2204, 846, 577, 1280, 976, 75}) {
        SetActive(0, list);
        Load({{1}});
        ASSERT_EQ(Run(setter).code, ScriptError::kContinue) << setter;
    }
    // The setters must not fall through to one of the list's own parts; their sprite ids still
    // read -1.
    for (std::int32_t part : {1, 2, 3})
        EXPECT_EQ(Part(list, part).spriteId, -1);
    SetActive(0, {});
}

// The part commands on a slider's thumb (part 13), and their defaults for a part the slider lacks.
TEST_F(ComponentSpritesTest, SpriteParts)
{
    const shared_ptr<ui::Component> slider = Install(ui::CreateSlider({}), 12);
    const auto thumb = [](ui::Component& c) -> SlicedSprite& { return *c.GetSpritePart(13); };
    // The key 99 does the same work as 1234 for the main sprite: it shows which setters drop the
    // resolved image.
    const auto fresh = [&](ui::Component& c) {
        thumb(c) = SlicedSprite{};
        thumb(c).cacheKey = 99;
    };
    // The part number is on top of the stack, above the values. For a missing part most getters
    // answer -1, but the flip pair and the four edges answer zeros.
    const ComponentRow rows[] = {
        {2032, 1599, {{8, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) {
             EXPECT_EQ(thumb(c).spriteId, 8);
             EXPECT_EQ(thumb(c).cacheKey, -1);
         }},
        {1907, 2023, {{13}}, 0, {{8}}, nullptr, [&](ui::Component& c) { thumb(c).spriteId = 8; }},
        // Flip: the first value (on top) sets bit 2, the second bit 1; any non-zero value sets.
        {1708, 1456, {{0, 2, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) { EXPECT_EQ(thumb(c).flags, SlicedSprite::kMirror); }},
        {1708, 1456, {{-3, 0, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) { EXPECT_EQ(thumb(c).flags, SlicedSprite::kFlipVertical); }},
        // The getter pushes bit 1, then bit 2: the setter's own order.
        {1140, 921, {{13}}, 0, {{0, 1}}, nullptr,
         [&](ui::Component& c) { thumb(c).flags = SlicedSprite::kMirror; }},
        {1017, 454, {{0x101, 2, 3, 0x104, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) {
             // Each edge is cut to a byte: 0x101 is stored as 1 and 0x104 as 4, in the order
             // pushed.
             const std::uint8_t expected[4] = {1, 2, 3, 4};
             EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), thumb(c).edges));
         }},
        {1811, 36, {{13}}, 0, {{5, 6, 7, 255}}, nullptr,
         [&](ui::Component& c) {
             const std::uint8_t edges[4] = {5, 6, 7, 255};
             std::copy(std::begin(edges), std::end(edges), thumb(c).edges);
         }},
        {1307, 2, {{0x1fffe, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) {
             // The low 16 bits of 0x1fffe are kept, and the key stays because an angle needs no
             // new image.
             EXPECT_EQ(thumb(c).angle, 0xfffe);
             EXPECT_EQ(thumb(c).cacheKey, 99);
         }},
        {786, 524, {{13}}, 0, {{0xfffe}}, nullptr, [&](ui::Component& c) { thumb(c).angle = 0xfffe; }},
        {958, 1520, {{7, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) { EXPECT_EQ(thumb(c).flags, SlicedSprite::kTile); }},
        {219, 2087, {{13}}, 0, {{1}}, nullptr, [&](ui::Component& c) { thumb(c).flags = SlicedSprite::kTile; }},
        {58, 692, {{0x1ab, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) {
             EXPECT_EQ(thumb(c).outline, 0xab);
             EXPECT_EQ(thumb(c).cacheKey, -1);
         }},
        {1206, 1652, {{13}}, 0, {{0xab}}, nullptr, [&](ui::Component& c) { thumb(c).outline = 0xab; }},
        // The colour keeps all 32 bits; the alpha its low 8.
        {1613, 289, {{static_cast<std::int32_t>(0xff123456), 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) { EXPECT_EQ(thumb(c).tint, 0xff123456u); }},
        {1375, 1094, {{13}}, 0, {{0x123456}}, nullptr, [&](ui::Component& c) { thumb(c).tint = 0x123456; }},
        {844, 1356, {{0x1ab, 13}}, 0, {}, nullptr, fresh, [&](ui::Component& c) { EXPECT_EQ(thumb(c).alpha, 0xab); }},
        {1849, 1404, {{13}}, 0, {{7}}, nullptr, [&](ui::Component& c) { thumb(c).alpha = 7; }},
        {869, 918, {{-5, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) {
             // The bits of -5 are stored unchanged as 0xfffffffb, and the getter gives -5 back.
             // Like the main sprite's command, this one drops the key.
             EXPECT_EQ(thumb(c).shadowColour, 0xfffffffbu);
             EXPECT_EQ(thumb(c).cacheKey, -1);
         }},
        {433, 1445, {{13}}, 0, {{-5}}, nullptr, [&](ui::Component& c) { thumb(c).shadowColour = 0xfffffffb; }},
        {282, 1179, {{2, 13}}, 0, {}, nullptr, fresh,
         [&](ui::Component& c) { EXPECT_EQ(thumb(c).flags, SlicedSprite::kDefinitionFlag); }},
        {2075, 2123, {{13}}, 0, {{1}}, nullptr,
         [&](ui::Component& c) { thumb(c).flags = SlicedSprite::kDefinitionFlag; }},
        // Part 4 is no slider part: defaults, and setters change nothing.
        {1907, 2023, {{4}}, 0, {{-1}}},
        {1140, 921, {{4}}, 0, {{0, 0}}},
        {1811, 36, {{4}}, 0, {{0, 0, 0, 0}}},
        {786, 524, {{4}}, 0, {{-1}}},
        {219, 2087, {{4}}, 0, {{-1}}},
        {1206, 1652, {{4}}, 0, {{-1}}},
        {1375, 1094, {{4}}, 0, {{-1}}},
        {1849, 1404, {{4}}, 0, {{-1}}},
        {433, 1445, {{4}}, 0, {{-1}}},
        {2075, 2123, {{4}}, 0, {{-1}}},
        {2032, 1599, {{8, 4}}, 0, {}},
        {1017, 454, {{1, 1, 1, 1, 4}}, 0, {}},
    };
    for (const ComponentRow& row : rows)
        RunComponentRow(row, slider);
    // Parts 12 and 14 lie on either side of the thumb, so a wrong part number in a setter would
    // show here.
    for (std::int32_t part : {12, 14})
        EXPECT_EQ(Part(slider, part).spriteId, -1) << "the other slider parts stay as they were";
}

// The sprite id (main and part) and main bit 4 note local changes (kinds 13 and 20) for a static
// component of an ordinary interface only; the other setters note none.
TEST_F(ComponentSpritesTest, LocalChanges)
{
    const shared_ptr<ui::Component> target = Install(ui::CreateButton({}), 8);
    const shared_ptr<ui::Component> local = PlaceComponent(ui::CreateButton({}), kLocal, 1);
    const shared_ptr<ui::Component> dynamic = ui::CreateButton({});
    // Hanging the button under a mounted component as child 7 makes it a dynamic component, one of
    // the two kinds for which no change may be noted.
    dynamic->AttachToParent(ComponentAt(kMounted, 1), 7);
    // The inputs of one active-slot command and the kind of change it should note for the static
    // button.
    struct Case {
        std::uint16_t active;
        std::vector<std::int32_t> ints;
        std::int32_t kind;  // 0: none
    };
    // 1071 and 1599 both set the sprite id and share kind 13. 75 and 1179 set the same flag, but
    // only the main-sprite form, 75, notes kind 20; the part form notes nothing.
    const Case cases[] = {{1071, {5}, 13}, {1599, {5, 0}, 13}, {75, {1}, 20},   {1179, {1, 0}, 0},
                          {571, {3}, 0},   {2204, {1}, 0},     {289, {1, 0}, 0}};
    // The target should get the expected kind, and the local and the dynamic button none, whatever
    // the command.
    for (const Case& c : cases)
        ExpectLocalChangeFor(c.active, {c.ints}, c.kind, target, {local, dynamic});
}

// Through the client's pending-update queue: the server's sprite for the button 499 ms after the
// script set one waits; at 500 ms it applies.
TEST_F(ComponentSpritesTest, ServerSpriteWaitsForTheScriptsChange)
{
    // The queue reads the fixture's clock through the callback, so the test moves time on by
    // setting m_clockMs.
    game::PendingUpdateQueue queue([this] { return static_cast<std::uint64_t>(m_clockMs); });
    game::ComponentClassTargets targets;
    queue.SetInterfaces(&m_manager->GetInterfaceList());
    queue.SetTargets(&targets);
    PendingQueueLocalChanges marks([&queue] { return &queue; });
    // From here the commands note their changes in this queue and not in the fixture's own
    // recorder.
    m_sides.localChanges = &marks;
    const shared_ptr<ui::Component> button = Install(ui::CreateButton({}), 8);

    const std::int64_t start = m_clockMs;
    // The script sets sprite 77 at the start time; the command notes the change under kind 13 and
    // the button's id, the same pair the update below is filed under.
    Load({{77, IdOf(*button)}});
    ASSERT_EQ(Run(1416).code, ScriptError::kContinue);
    m_clockMs = start + 499;
    // Plays the server's part: sprite 88 for the same kind and component, marked as waiting to be
    // applied.
    game::PendingUpdate& record = queue.Find(13, IdOf(*button));
    record.value1 = game::ScriptValue(88);
    queue.Mark(record, true);
    queue.Apply();
    EXPECT_EQ(Part(button, 0).spriteId, 77) << "held at 499 ms";
    m_clockMs = start + 500;
    // The update was not marked again, so the one held back at 499 ms must still be in the queue.
    queue.Apply();
    EXPECT_EQ(Part(button, 0).spriteId, 88) << "applied at 500 ms";
    // The marks object is local to this test, so the side has to point at the fixture's own again
    // before it goes out of scope.
    m_sides.localChanges = &m_localChanges;
}

// The size of the main sprite's image: the script waits (the id form's id pushed back) while the
// image loads, then reads its size; no image (-1, no main sprite, an image that will never load,
// no sprite source at all) answers 0, 0 at once.
TEST_F(ComponentSpritesTest, SpriteSize)
{
    // Sprite 40 has neither a size nor an entry in lost, so it counts as still loading until a
    // size is added below.
    StagedSprites sprites;
    m_manager->GetDrawing().context.sprites = &sprites;
    const shared_ptr<ui::Component> graphic = Install(ui::CreateGraphic({}), 3);
    const std::int32_t id = IdOf(*graphic);
    Part(graphic, 0).spriteId = 40;

    Load({{id}});
    ASSERT_EQ(Run(161).code, ScriptError::kSuspend);
    // The suspended instruction runs again later and needs its argument, so the id must be on the
    // stack as before.
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{id});
    SetActive(1, graphic);
    Load({});
    ASSERT_EQ(Run(827, 1).code, ScriptError::kSuspend);
    // The active form took no id, so there is nothing to put back.
    EXPECT_TRUE(Stacks().ints.empty());
    // Two commands have asked by now, through different forms, but the component kept the sprite
    // from the first request.
    EXPECT_EQ(sprites.requests, 1) << "the record asked for once is held";

    // The held sprite becomes ready without a new request, and both forms answer width 30, then
    // height 20.
    sprites.sizes[40] = {30, 20};
    RunComponentRow({161, 827, {}, 0, {{30, 20}}}, graphic);

    // A new id is looked up again.
    RunComponentRow({161, 827, {}, 0, {{0, 0}}, nullptr, [](ui::Component& c) {
                         // The fields are written directly here, so the key has to be reset by
                         // hand, as the sprite command does; otherwise the sprite resolved for id
                         // 40 would still be used.
                         c.GetSpritePart(0)->spriteId = -1;
                         c.GetSpritePart(0)->cacheKey = -1;
                     }},
                    graphic);
    // Id 41 is lost for good. The answer has to be 0, 0, since waiting for it would suspend the
    // script on every run.
    sprites.lost.insert(41);
    RunComponentRow({161, 827, {}, 0, {{0, 0}}, nullptr, [](ui::Component& c) {
                         c.GetSpritePart(0)->spriteId = 41;
                         c.GetSpritePart(0)->cacheKey = -1;
                     }},
                    graphic);
    RunComponentRow({161, 827, {}, 0, {{0, 0}}}, Install(ui::CreateList({}), 10));
    // Id 40 has a size staged, but without a source it cannot be found, so the answer is 0, 0.
    // Clearing the pointer also matters because sprites is local to this test.
    m_manager->GetDrawing().context.sprites = nullptr;
    RunComponentRow({161, 827, {}, 0, {{0, 0}}, nullptr, [](ui::Component& c) {
                         c.GetSpritePart(0)->spriteId = 40;
                         c.GetSpritePart(0)->cacheKey = -1;
                     }},
                    graphic);
    SetActive(1, {});
}

}  // namespace
}  // namespace kor::opcode::testing
