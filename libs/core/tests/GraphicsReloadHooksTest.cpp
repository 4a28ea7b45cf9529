/*
 * Checks the order in which graphics reload hooks run, by letting each hook append its name to a
 * list, and what happens to them when the process-wide registry is replaced.
 */
#include "core/GraphicsReloadHooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

TEST(GraphicsReloadHooksTest, ListsRunInOrderAndAReplacedRegistryRunsItsBeforeHooks)
{
    std::vector<std::string> ran;
    // Starts from an empty registry, whatever was registered before.
    GraphicsReloadHooks::Replace(std::make_unique<GraphicsReloadHooks>());
    GraphicsReloadHooks& hooks = GraphicsReloadHooks::Get();
    hooks.AddBefore([&ran] { ran.push_back("b1"); });
    hooks.AddAfter([&ran] { ran.push_back("a1"); });
    // A hook added during a run waits for the next one.
    hooks.AddBefore([&ran, &hooks] {
        ran.push_back("b2");
        hooks.AddBefore([&ran] { ran.push_back("b3"); });
    });
    hooks.AddAfter([&ran] { ran.push_back("a2"); });

    hooks.RunBefore();
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "b2"}));
    ran.clear();
    hooks.RunAfter();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2"}));

    ran.clear();
    // The replaced registry runs b1, b2 and the b3 added earlier; the b3 that b2 adds now is not
    // run.
    GraphicsReloadHooks::Replace(nullptr);
    EXPECT_EQ(ran, (std::vector<std::string>{"b1", "b2", "b3"}));
    // A fresh, empty registry afterwards.
    ran.clear();
    // Get() is called again because hooks still refers to the replaced registry.
    GraphicsReloadHooks::Get().RunBefore();
    GraphicsReloadHooks::Get().RunAfter();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace kor
