/*
 * Tests the stores that hold script variables and the table that finds a store by domain. The
 * stores are called directly with definitions made in memory, so no script, cache or runner is
 * needed. The binding test does without the fixture because it only compares store pointers.
 */
#include "game/forgeline5/script/ScriptVarStores.h"

#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include <gtest/gtest.h>

namespace kor::game::testing {
namespace {

class ScriptVarStoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
    }
    void TearDown() override
    {
        // The definitions are released before the domain and type tables they were made from.
        definitions.vars.clear();
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }
    FakeScriptDefinitions definitions;
};

// A clan block's store answers what its decoder loaded, else the domain's default, and scripts
// cannot change it.
TEST_F(ScriptVarStoresTest, ReadOnlyStoreKeepsItsLoadedValues)
{
    const shared_ptr<config::VarType> loaded = definitions.AddVar(7, 1, 0);
    // Never loaded, so it shows the default and that a write to it is refused.
    const shared_ptr<config::VarType> unset = definitions.AddVar(7, 2, 0);
    const shared_ptr<config::VarType> text = definitions.AddVar(7, 3, 36);
    ReadOnlyVarStore store;
    store.Load(loaded, ScriptValue(5));
    store.Load(text, ScriptValue(std::string("clan")));

    store.SetValue(loaded, ScriptValue(9));
    store.SetValue(unset, ScriptValue(9));
    store.SetValue(text, ScriptValue(std::string("other")));
    EXPECT_EQ(store.GetValue(loaded).GetInt32(), 5);
    EXPECT_EQ(store.GetValue(unset).GetInt32(), 0);  // domain 7 answers the type's default
    EXPECT_EQ(store.GetValue(text).GetString(), "clan");
    // Neither the refused write nor reading the default has left an entry for variable 2.
    EXPECT_EQ(store.Find(2), nullptr);

    auto varbit = MakeShared<config::VarBitType>(nullptr, 4);
    // Starts as true so that the false below can only come from SetVarbit.
    bool fitted = true;
    store.SetVarbit(varbit, 1, &fitted);
    EXPECT_FALSE(fitted);
    EXPECT_EQ(store.GetValue(loaded).GetInt32(), 5);
}

// An entity's store passes every operation to its plain store.
TEST_F(ScriptVarStoresTest, EntityStoreForwardsToItsPlainStore)
{
    const shared_ptr<config::VarType> npcVar = definitions.AddVar(1, 7, 0);
    EntityVarStore store;
    // Calls go through the base interface, while GetValues below looks at the plain store behind
    // it.
    VarDomainStorage& storage = store;
    EXPECT_EQ(storage.GetValue(npcVar).GetInt32(), 0);
    storage.SetValue(npcVar, ScriptValue(12));
    // The plain store is searched by the variable's id, 7, not by its domain, 1.
    ASSERT_NE(store.GetValues().Find(7), nullptr);
    EXPECT_EQ(store.GetValues().Find(7)->GetInt32(), 12);
    EXPECT_EQ(storage.GetValue(npcVar).GetInt32(), 12);
}

// A binding table keeps the last store bound per domain, past its inline room too, until cleared.
TEST(VarDomainBindingTest, BindsReplacesAndClears)
{
    // Ten stores for domains 0 to 9, and an eleventh that serves as the replacement.
    PlainVarStore stores[11];
    VarDomainBinding table;
    for (std::int32_t domain = 0; domain < 10; ++domain)
        EXPECT_TRUE(table.Bind(domain, &stores[domain]));
    // The table already holds ten domains, so these calls succeed by replacing an entry, once the
    // last bound and once one from the middle.
    EXPECT_TRUE(table.Bind(9, &stores[10]));
    EXPECT_TRUE(table.Bind(3, &stores[10]));
    for (std::int32_t domain = 0; domain < 10; ++domain)
        EXPECT_EQ(table.Find(domain), domain == 3 || domain == 9 ? &stores[10] : &stores[domain]) << domain;
    EXPECT_EQ(table.Find(10), nullptr);
    table.Clear();
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_EQ(table.Find(9), nullptr);
    // Domain 11 was not bound before, so it needs a free place, which Clear has made.
    EXPECT_TRUE(table.Bind(11, &stores[1]));
    EXPECT_EQ(table.Find(11), &stores[1]);
}

}  // namespace
}  // namespace kor::game::testing
