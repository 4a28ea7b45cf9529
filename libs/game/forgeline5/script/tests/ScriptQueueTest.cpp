/*
 * Checks how a script queue stores, grows, erases and refers to its entries. One queue is filled
 * with three entries, loses the middle one, and then outlives the component that the entries point
 * at, so each step relies on the state left by the one before.
 */
#include "game/forgeline5/requests/ScriptQueue.h"

#include "ui/components/Component.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

class QueueOwnerComponent final : public ui::Component {
public:
    std::uint8_t GetType() const override { return 0; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
};

// Argument values start at 100, so argument i can be checked as i + 100.
ScriptReference QueuedReference(std::int32_t script, std::int32_t argumentCount)
{
    ScriptReference reference;
    reference.scriptId = script;
    for (std::int32_t i = 0; i < argumentCount; ++i)
        reference.arguments.push_back(ScriptValue(i + 100));
    return reference;
}

TEST(ScriptQueueTest, EntriesKeepArgumentsGrowByDoublingAndEraseARun)
{
    ScriptQueue queue;
    shared_ptr<ui::Component> owner = MakeShared<QueueOwnerComponent>();
    std::vector<std::size_t> capacities;
    for (std::int64_t id = 1; id <= 3; ++id) {
        queue.Append(owner, id, QueuedReference(static_cast<std::int32_t>(id) * 10, id == 1 ? 7 : 1), 5);
        capacities.push_back(queue.GetEntries().capacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::size_t>{1, 2, 4}));
    // Taken after the last append, since growth moves the entries and would leave an earlier
    // reference dangling.
    const ScriptQueue::Entry& first = queue.GetEntries()[0];
    ASSERT_EQ(first.arguments.size(), 7u);
    for (std::int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(first.arguments[static_cast<std::size_t>(i)].GetInt32(), i + 100);
    EXPECT_EQ(first.scriptId, 10);
    EXPECT_EQ(first.delay, 5);

    // The range is half-open: 1 to 2 removes only index 1, which holds id 2. Below, 1 to 1 is
    // empty and 2 to 9 starts at the end, so neither removes anything.
    EXPECT_EQ(queue.Erase(1, 2), 1u);
    ASSERT_EQ(queue.GetEntries().size(), 2u);
    EXPECT_EQ(queue.GetEntries()[0].id, 1);
    EXPECT_EQ(queue.GetEntries()[1].id, 3);
    EXPECT_EQ(queue.GetEntries()[0].arguments.size(), 7u);
    queue.Erase(1, 1);
    queue.Erase(2, 9);
    EXPECT_EQ(queue.GetEntries().size(), 2u);

    // The entry does not keep its component alive.
    EXPECT_TRUE(queue.GetEntries()[0].component.Lock());
    owner = {};
    EXPECT_FALSE(queue.GetEntries()[0].component.Lock());
    EXPECT_EQ(queue.GetEntries().size(), 2u);
}

}  // namespace
}  // namespace kor::game
