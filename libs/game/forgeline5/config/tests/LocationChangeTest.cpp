#include "game/forgeline5/config/LocationChange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::game::LocationAnimation;
using kor::game::LocationChange;
using kor::game::LocationChangeTarget;
using kor::game::SceneryObject;
using kor::game::SceneryPlacement;

// A placed object recording the animations it is given.
class RecordingSceneryObject final : public SceneryObject {
public:
    RecordingSceneryObject(std::int32_t location, bool animates) : m_location(location), m_animates(animates) {}
    bool CanAnimate() override
    {
        ++animatedQueries;
        return m_animates;
    }
    void SetAnimation(const LocationAnimation& animation) override { animations.push_back(animation.id); }
    std::int32_t GetLocationId() const override { return m_location; }

    std::vector<std::int32_t> animations;
    int animatedQueries = 0;

private:
    std::int32_t m_location;
    bool m_animates;
};

// One placement's container: at most one object there, static or dynamic; records the calls.
class RecordingSceneryContainer final : public LocationChangeTarget {
public:
    kor::shared_ptr<SceneryObject> FindAt(const SceneryPlacement&) override
    {
        calls.push_back("find");
        return present;
    }
    kor::shared_ptr<SceneryObject> Add(const LocationChange& record) override
    {
        calls.push_back("add " + std::to_string(record.locationId));
        // The new object takes its id from the record and can animate. The handle is also kept in
        // added, because Apply does not return this object and the tests need to inspect it.
        added = kor::MakeShared<RecordingSceneryObject>(record.locationId, true);
        return added;
    }
    bool Remove(bool flagged, const SceneryPlacement&) override
    {
        calls.push_back(flagged ? "remove flagged" : "remove plain");
        return flagged ? removeFlagged : removePlain;
    }
    bool FindMatching(const SceneryPlacement&) override
    {
        calls.push_back("mark removed");
        return true;
    }

    kor::shared_ptr<SceneryObject> present;
    kor::shared_ptr<RecordingSceneryObject> added;
    bool removeFlagged = false;
    bool removePlain = false;
    std::vector<std::string> calls;
};

LocationChange MakeChange(std::int32_t kind, std::int32_t location)
{
    // Fields not set here keep the defaults of LocationChange. Animation id 55 is what the animate
    // cases look for on the object.
    LocationChange change;
    change.level = 0;
    change.tileX = 3;
    change.tileZ = 4;
    change.shape = 10;
    change.kind = kind;
    change.locationId = location;
    change.animation.id = 55;
    return change;
}

TEST(LocationChangeTest, AnimateChangesReachTheObjectOrAnAnimatedCopy)
{
    RecordingSceneryContainer empty;
    // With nothing found, the result is empty and no add follows the lookup.
    EXPECT_FALSE(MakeChange(1, -1).Apply(empty));
    EXPECT_EQ(empty.calls, (std::vector<std::string>{"find"}));

    RecordingSceneryContainer animated;
    auto object = kor::MakeShared<RecordingSceneryObject>(9, true);
    animated.present = object;
    // An object that can animate is changed in place and returned itself.
    EXPECT_EQ(MakeChange(1, -1).Apply(animated).Get(), object.Get());
    EXPECT_EQ(object->animations, (std::vector<std::int32_t>{55}));
    EXPECT_FALSE(animated.added);

    // An object that cannot animate gets an animated copy with its own location id.
    RecordingSceneryContainer still;
    auto plain = kor::MakeShared<RecordingSceneryObject>(12, false);
    still.present = plain;
    // The record carries location -1, yet the log reads "add 12", so the copy takes its id from
    // the object found. Apply still returns the found object, not the copy.
    EXPECT_EQ(MakeChange(1, -1).Apply(still).Get(), plain.Get());
    EXPECT_EQ(still.calls, (std::vector<std::string>{"find", "add 12"}));
    ASSERT_TRUE(still.added);
    EXPECT_EQ(still.added->animatedQueries, 1);
    EXPECT_EQ(still.added->animations, (std::vector<std::int32_t>{55}));
    EXPECT_TRUE(plain->animations.empty());
}

TEST(LocationChangeTest, PlaceAndRemoveChanges)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        std::int32_t location;
        bool removeFlagged;
        bool removePlain;
        std::vector<std::string> calls;
    };
    // Both removals run whatever the flagged one returns, and the plain result alone decides the
    // last step: true ends the sequence, false leads to "mark removed", even after a successful
    // flagged removal. Kind 5 makes no call.
    const Case cases[] = {
        {"place", 2, 7, false, false, {"add 7"}},
        {"place kind 4", 4, 8, false, false, {"add 8"}},
        {"remove a static object", 2, -1, false, false, {"remove flagged", "remove plain", "mark removed"}},
        {"remove a dynamic object", 3, -1, false, true, {"remove flagged", "remove plain"}},
        {"remove a flagged object", 3, -1, true, false, {"remove flagged", "remove plain", "mark removed"}},
        {"other kind", 5, 7, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSceneryContainer container;
        container.removeFlagged = c.removeFlagged;
        container.removePlain = c.removePlain;
        // The result is empty in every row, even where Add made an object, so only the log tells
        // the rows apart.
        EXPECT_FALSE(MakeChange(c.kind, c.location).Apply(container));
        EXPECT_EQ(container.calls, c.calls);
    }
}

TEST(LocationChangeTest, ResetEmptiesTheRecord)
{
    LocationChange change = MakeChange(2, 7);
    change.held = kor::MakeShared<RecordingSceneryObject>(1, true);
    change.heldValue = 99;
    change.rotation = 3;
    change.Reset();
    // The level goes back to -1 rather than 0, since 0 is a level a real record can have.
    EXPECT_EQ(change.level, -1);
    EXPECT_EQ(change.tileX, 0);
    EXPECT_EQ(change.tileZ, 0);
    EXPECT_EQ(change.rotation, 0);
    EXPECT_EQ(change.locationId, -1);
    EXPECT_FALSE(change.held);
    EXPECT_EQ(change.heldValue, 0u);
    EXPECT_EQ(change.animation.id, -1);
}

}  // namespace
