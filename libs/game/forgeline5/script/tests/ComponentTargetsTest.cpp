/*
 * Checks which properties of which component classes the queued text and graphic updates reach.
 * Six components are placed on one interface, each gets the same six updates through a
 * PendingUpdateQueue, and a single Apply hands them to ComponentClassTargets. The queue finds the
 * components through a small interface list and reads its time from a variable that the test moves
 * on. Afterwards FindTextProperties and FindGraphicProperties give access to the properties, which
 * are compared with a table of expected values.
 */
#include "game/forgeline5/script/ComponentTargets.h"

#include "ui/components/ColourPickers.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Graphic.h"
#include "ui/components/Input.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"
#include "ui/components/Shapes.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/WidgetTesting.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kor::game::testing {
namespace {

class ClassTargetsInterfaceList final : public ui::InterfaceList {
public:
    shared_ptr<ui::Interface> GetInterface(std::int32_t id) override
    {
        // Needs loaded to be set first, since its id is read without a null check. Any other id
        // gets an empty pointer.
        return id == loaded->m_id ? loaded : shared_ptr<ui::Interface>();
    }
    shared_ptr<ui::Component> GetComponent(std::int32_t, std::uint16_t) override { return {}; }
    shared_ptr<ui::Interface> loaded;
};

// Each class's properties as the server's text and graphic updates leave them.
struct Written {
    std::string text;
    std::int32_t fontId;
    // Holds only the bits under mask 0x05, as spriteFlags holds only bit 0x10; the comparison
    // masks out the rest.
    std::uint8_t textFlags;
    std::int32_t spriteId;
    std::int64_t cacheKey;
    std::uint8_t spriteFlags;
};

// One component of each class that carries text or graphic properties, and a picture that borrows
// the graphic's type code, on one interface; every text and graphic kind sent to each.
TEST(ComponentClassTargetsTest, UpdatesWriteTheClassesProperties)
{
    constexpr std::int32_t kInterface = 40;
    // Declared before the components, so the host still exists when the input field made with its
    // address is destroyed.
    ui::testing::FakeWidgetHost widgets;
    const ui::ComponentEnvironment environment;
    std::map<std::string, shared_ptr<ui::Component>> components{
        {"text", ui::CreateText(environment)},       {"button", ui::CreateButton(environment)},
        {"check", ui::CreateCheckBox(environment)},  {"graphic", ui::CreateGraphic(environment)},
        {"input", ui::MakeInput(&widgets)},          {"picture", MakeShared<ui::ImageGraphic>(nullptr)}};
    ClassTargetsInterfaceList interfaces;
    interfaces.loaded = ui::InterfacePool::Create(kInterface, false);
    std::uint16_t index = 0;
    for (auto& [name, component] : components) {
        ASSERT_TRUE(component) << name;
        component->m_interfaceId = kInterface;
        // The index has to equal the position in m_components. The map walks its names in sorted
        // order, so button gets 0, check 1, graphic 2, input 3, picture 4 and text 5.
        component->m_componentIndex = index++;
        interfaces.loaded->m_components.push_back(ui::ChildEntry{0, component});
    }
    // The input field shows its text once its font (font 0) is ready.
    auto& input = static_cast<ui::Input&>(*components["input"]);
    input.m_textStyle.fontId = 0;
    input.m_width = 200;
    input.m_height = 24;
    input.m_maxLength = 255;
    // Differs from the "typed" sent below, so the checks can tell the field's own text from the
    // text in its style.
    input.m_textStyle.text = "style";
    // Planted so that the expected -1 can only come from the updates. The text and the picture
    // have no sprite properties and are skipped.
    for (auto& [name, component] : components)
        if (ui::SlicedSprite* sprite = FindGraphicProperties(*component))
            sprite->cacheKey = 1234;

    ComponentClassTargets targets;
    std::uint64_t now = 1000;
    PendingUpdateQueue queue([&] { return now; });
    queue.SetInterfaces(&interfaces);
    queue.SetTargets(&targets);
    for (auto& [name, component] : components) {
        const std::int32_t packed = component->GetPackedId();
        // A record belongs to one kind on one component, so the loop queues 6 times 6, or 36,
        // updates.
        const auto send = [&](std::int32_t kind, ScriptValue value) {
            PendingUpdate& record = queue.Find(kind, packed);
            queue.Mark(record, true);
            record.value1 = std::move(value);
        };
        send(3, ScriptValue(std::string("typed")));
        send(13, ScriptValue(91));
        send(15, ScriptValue(495));
        send(19, ScriptValue(1));
        send(20, ScriptValue(1));
        send(21, ScriptValue(1));
    }
    // The queue's clock lambda reads now by reference, so this moves its time from 1000 to 1020
    // without waiting.
    now += 20;
    queue.Apply();
    // The picture's updates must leave the queue too, although it has no properties to write them
    // to.
    EXPECT_EQ(queue.GetSize(), 0u);

    const Written textAndSprite{"typed", 495, 0x05, 91, -1, 0x10};
    const Written untouched{"", -1, 0, -1, 1234, 0};
    const std::map<std::string, Written> expected{
        {"text", {"typed", 495, 0x05, 0, 0, 0}},
        {"button", textAndSprite},
        {"check", textAndSprite},
        {"graphic", {"", 0, 0, 91, -1, 0x10}},
        // The field's own text takes kind 3; its style's text stays.
        {"input", {"style", 495, 0x05, 91, -1, 0x10}},
        {"picture", untouched}};
    for (auto& [name, component] : components) {
        SCOPED_TRACE(name);
        const Written& want = expected.at(name);
        ui::TextStyle* text = FindTextProperties(*component);
        ui::SlicedSprite* sprite = FindGraphicProperties(*component);
        // For the picture the check is that both lookups answer null: its type code matches the
        // graphic's, so the code alone cannot decide which properties a component has.
        EXPECT_EQ(text != nullptr, name != "graphic" && name != "picture");
        EXPECT_EQ(sprite != nullptr, name != "text" && name != "picture");
        if (text) {
            EXPECT_EQ(text->text, want.text);
            EXPECT_EQ(text->fontId, want.fontId);
            EXPECT_EQ(text->flags & 0x05, want.textFlags);
        }
        if (sprite) {
            EXPECT_EQ(sprite->spriteId, want.spriteId);
            EXPECT_EQ(sprite->cacheKey, want.cacheKey);
            EXPECT_EQ(sprite->flags & 0x10, want.spriteFlags);
        }
    }
    // Kind 3 reached the field itself, while the loop above found "style" unchanged in its text
    // style.
    EXPECT_EQ(input.GetText(), "typed");
}

}  // namespace
}  // namespace kor::game::testing
