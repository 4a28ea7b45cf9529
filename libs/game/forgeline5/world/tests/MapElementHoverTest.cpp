/*
 * Checks which menu entries and triggers the hover tracking sends out as the pointer moves over a
 * list of map elements, and in what order. A recording fake supplies the element definitions and
 * turns each callback into a string. The hover object remembers the hovered element between
 * updates, so successive updates in a test show trigger 15 on entering, 17 while staying and 16 on
 * leaving.
 */
#include "game/forgeline5/world/MapElementHover.h"

#include "game/forgeline5/config/MapTypes.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

using Calls = std::vector<std::string>;

class RecordingHoverSides final : public MapElementHoverSides {
public:
    shared_ptr<config::MapElementType> GetElement(std::int32_t id) override
    {
        const auto found = elements.find(id);
        // An unknown id gives a null pointer, which stands for a definition that is not loaded.
        return found == elements.end() ? shared_ptr<config::MapElementType>() : found->second;
    }
    void AddMenuEntry(const std::string& text, const std::string& target, std::int32_t option, std::int32_t id,
                      std::int32_t category) override
    {
        calls.push_back("menu " + text + " @" + target + " " + std::to_string(option) + " " + std::to_string(id) + " " +
                        std::to_string(category));
    }
    void RunTrigger(std::int32_t type, std::int32_t id, std::int32_t category, std::int32_t x, std::int32_t y) override
    {
        calls.push_back("trigger " + std::to_string(type) + " " + std::to_string(id) + " " + std::to_string(category) +
                        " " + std::to_string(x) + "," + std::to_string(y));
        // The call is recorded before the hook runs, so it stays visible even when the hook
        // changes the list. An empty std::function would throw if called, hence the check.
        if (onTrigger)
            onTrigger();
    }
    Calls Take()
    {
        Calls taken;
        // Swapping empties the record, so the next Take returns only later calls.
        taken.swap(calls);
        return taken;
    }

    std::map<std::int32_t, shared_ptr<config::MapElementType>> elements;
    Calls calls;
    std::function<void()> onTrigger;
};

shared_ptr<config::MapElementType> Element(std::int32_t id, std::string name, std::vector<std::string> options,
                                           std::int32_t category)
{
    auto element = MakeShared<config::MapElementType>(nullptr, id);
    element->text = std::move(name);
    element->options = std::move(options);
    // The category comes back as the last number of a menu string and the third of a trigger
    // string.
    element->valueA = category;
    return element;
}

class MapElementHoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An option's number is its index plus one: Go is 1 and Look is 5. The empty texts between
        // them yield no menu entries, and the higher number is added first.
        sides.elements[100] = Element(100, "Mine", {"Go", "", "", "", "Look"}, 7);
        sides.elements[200] = Element(200, "Shop", {"Buy"}, 8);
    }
    RecordingHoverSides sides;
    MapElementHover hover{sides};
};

TEST_F(MapElementHoverTest, EdgesAreInsideAndMovesEndThenStartThenHover)
{
    // Each entry starts with x, y, width and height, so the first covers 10 to 10 + 20 = 30 both
    // ways; 30 is still inside and 31 is not.
    std::vector<MapElementEntry> list = {{10, 10, 20, 20, 0, 0, 100}, {50, 10, 20, 20, 0, 0, 200}};
    EXPECT_TRUE(hover.Update(list, 30, 30));  // the bottom-right corner
    EXPECT_EQ(sides.Take(), (Calls{"menu Look @Mine 5 100 7", "menu Go @Mine 1 100 7", "trigger 15 100 7 30,30",
                                   "trigger 17 100 7 30,30"}));
    EXPECT_EQ(list[0].hovered, 1);
    EXPECT_TRUE(hover.Update(list, 30, 30));
    // Menu entries are added again at each update, while trigger 15 ran only on entering.
    EXPECT_EQ(sides.Take(), (Calls{"menu Look @Mine 5 100 7", "menu Go @Mine 1 100 7", "trigger 17 100 7 30,30"}));
    EXPECT_FALSE(hover.Update(list, 31, 30));
    // The end trigger carries the new pointer position, not the last one inside.
    EXPECT_EQ(sides.Take(), (Calls{"trigger 16 100 7 31,30"}));
    EXPECT_TRUE(hover.Update(list, 30, 30));
    sides.Take();
    EXPECT_TRUE(hover.Update(list, 50, 10));  // A to B
    EXPECT_EQ(sides.Take(),
              (Calls{"trigger 16 100 7 50,10", "menu Buy @Shop 1 200 8", "trigger 15 200 8 50,10", "trigger 17 200 8 50,10"}));
    // Disabled elements are skipped.
    list[1].disabled = 1;
    EXPECT_FALSE(hover.Update(list, 50, 10));
    // The element was hovered until now, yet disabling it ends the hover without trigger 16.
    EXPECT_TRUE(sides.Take().empty());
    list.clear();
    EXPECT_FALSE(hover.Update(list, 50, 10));
}

TEST_F(MapElementHoverTest, OverlapsBothAddOptionsAndTheLaterHovers)
{
    std::vector<MapElementEntry> list = {{0, 0, 100, 100, 0, 0, 100}, {40, 40, 20, 20, 0, 0, 200}};
    hover.Update(list, 50, 50);
    // Both elements contain the point and both get their start trigger during the walk, but
    // trigger 17 runs once, after the walk, for the last match.
    EXPECT_EQ(sides.Take(), (Calls{"menu Look @Mine 5 100 7", "menu Go @Mine 1 100 7", "trigger 15 100 7 50,50",
                                   "menu Buy @Shop 1 200 8", "trigger 15 200 8 50,50", "trigger 17 200 8 50,50"}));
}

TEST_F(MapElementHoverTest, UnloadedDefinitionsAddNoOptionsButRunTriggers)
{
    std::vector<MapElementEntry> list = {{0, 0, 10, 10, 0, 0, 999}};
    hover.Update(list, 5, 5);
    // Without a definition the category is passed as -1.
    EXPECT_EQ(sides.Take(), (Calls{"trigger 15 999 -1 5,5", "trigger 17 999 -1 5,5"}));
}

TEST_F(MapElementHoverTest, AHoverStartThatClearsTheListEndsTheWalk)
{
    std::vector<MapElementEntry> list = {{0, 0, 10, 10, 0, 0, 100}, {0, 0, 10, 10, 0, 0, 200}};
    // Clearing the vector invalidates references to its entries, so after a trigger the walk must
    // check the list again before touching one. Here the second element is not reached and no
    // trigger 17 follows.
    sides.onTrigger = [&] { list.clear(); };
    EXPECT_FALSE(hover.Update(list, 5, 5));
    EXPECT_EQ(sides.Take(), (Calls{"menu Look @Mine 5 100 7", "menu Go @Mine 1 100 7", "trigger 15 100 7 5,5"}));
}

}  // namespace
}  // namespace kor::game
