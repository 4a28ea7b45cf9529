#include "game/forgeline5/script/PersistentVarStore.h"

#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kor::game::testing {
namespace {

// The stored category in memory: integers as decimal texts.
class MemoryCategory final : public StoredVarCategory {
public:
    std::optional<std::int64_t> GetInt(std::string_view key) override
    {
        const auto found = values.find(std::string(key));
        return found == values.end() ? std::nullopt : std::optional<std::int64_t>(std::stoll(found->second));
    }
    std::optional<std::string> GetString(std::string_view key) override
    {
        const auto found = values.find(std::string(key));
        return found == values.end() || found->second.empty() ? std::nullopt : std::optional(found->second);
    }
    void SetInt(std::string_view key, std::int64_t value) override { values[std::string(key)] = std::to_string(value); }
    void SetString(std::string_view key, std::string_view value) override
    {
        values[std::string(key)] = std::string(value);
    }

    std::map<std::string, std::string> values;
};

class PersistentVarStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
    }
    void TearDown() override
    {
        config::FreeVarDomains();
        config::FreeScriptVarTypes();
        config::FreeValueTypeHandlers();
    }
    // A client variable (domain 2) of a script type (0 int, 110 long, 36 string) and lifetime.
    static shared_ptr<config::VarType> Var(std::int32_t id, std::uint8_t typeId, std::uint8_t lifetime)
    {
        auto variable = MakeShared<config::VarType>(nullptr, id, config::VarDomain::ById(2));
        std::vector<std::uint8_t> opcodes{3, typeId, 4, lifetime, 0};
        io::ByteReader reader(opcodes);
        EXPECT_TRUE(variable->DecodeAll(reader).IsReady());
        return variable;
    }

    MemoryCategory category;
    PersistentVarStore store{&category};
};

// Lifetime-1 variables come back by their kind on their first read once the category has loaded
// (the default without an entry), and only then; others never do.
TEST_F(PersistentVarStoreTest, StoredVariablesComeBackOnTheirFirstReadAfterLoading)
{
    category.values = {{"5", "42"}, {"6", "9000000000"}, {"7", "hi"}, {"9", "3"}};
    const auto intVar = Var(5, 0, 1);
    const auto longVar = Var(6, 110, 1);
    const auto textVar = Var(7, 36, 1);
    const auto missing = Var(8, 0, 1);
    const auto plain = Var(9, 0, 0);
    EXPECT_EQ(store.GetValue(intVar), ScriptValue(std::int32_t{-1}));  // not loaded: the default
    store.SetLoaded();
    EXPECT_EQ(store.GetValue(intVar), ScriptValue(std::int32_t{42}));
    EXPECT_EQ(store.GetValue(longVar), ScriptValue(std::int64_t{9000000000}));
    EXPECT_EQ(store.GetValue(textVar), ScriptValue(std::string_view("hi")));
    EXPECT_EQ(store.GetValue(missing), ScriptValue(std::int32_t{-1}));
    EXPECT_EQ(store.GetValue(plain), ScriptValue(std::int32_t{-1}));
    category.values["5"] = "1";
    EXPECT_EQ(store.GetValue(intVar), ScriptValue(std::int32_t{42}));  // restored once
}

// Lifetime-1 values are written through by kind once the category has loaded. One set before that
// is held back until the load, then written, and a later first read keeps it rather than the
// older stored one.
TEST_F(PersistentVarStoreTest, StoredVariablesAreWrittenThroughAndAnEarlyValueIsWrittenAtTheLoad)
{
    const auto intVar = Var(5, 0, 1);
    const auto longVar = Var(6, 110, 1);
    const auto textVar = Var(7, 36, 1);
    const auto plain = Var(9, 0, 0);
    store.SetValue(intVar, ScriptValue(std::int32_t{7}));
    store.SetValue(longVar, ScriptValue(std::int64_t{-5}));
    store.SetValue(intVar, ScriptValue(std::int32_t{8}));
    store.SetValue(plain, ScriptValue(std::int32_t{4}));
    category.values["5"] = "1";  // an older value that the load brings
    EXPECT_EQ(category.values, (std::map<std::string, std::string>{{"5", "1"}}));
    store.SetLoaded();
    EXPECT_EQ(category.values, (std::map<std::string, std::string>{{"5", "8"}, {"6", "-5"}}));
    EXPECT_EQ(store.GetValue(intVar), ScriptValue(std::int32_t{8}));
    EXPECT_EQ(store.GetValue(plain), ScriptValue(std::int32_t{4}));
    store.SetValue(textVar, ScriptValue(std::string_view("abc")));
    store.SetValue(longVar, ScriptValue(std::int64_t{9000000000}));
    EXPECT_EQ(category.values,
              (std::map<std::string, std::string>{{"5", "8"}, {"6", "9000000000"}, {"7", "abc"}}));
}

// Lifetime-2 changes are collected once each, texts cut to 80 characters (whole UTF-8 sequences).
TEST_F(PersistentVarStoreTest, ReportedVariablesCollectTheirChanges)
{
    const auto number = Var(20, 0, 2);
    const auto text = Var(21, 36, 2);
    const auto plain = Var(22, 0, 0);
    store.SetValue(number, ScriptValue(std::int32_t{1}));
    store.SetValue(number, ScriptValue(std::int32_t{2}));
    store.SetValue(plain, ScriptValue(std::int32_t{3}));
    const std::string longText = std::string(79, 'a') + "\xC3\xA9" + "bcd";
    store.SetValue(text, ScriptValue(std::string_view(longText)));
    EXPECT_EQ(store.Find(21)->GetString(), std::string(79, 'a') + "\xC3\xA9");
    EXPECT_EQ(store.TakeChangedIds(), (std::vector<std::int32_t>{20, 21}));
    EXPECT_TRUE(store.TakeChangedIds().empty());
    store.SetValue(number, ScriptValue(std::int32_t{2}));
    store.SetValue(text, ScriptValue(std::string_view(longText + "e")));  // the same once cut
    EXPECT_TRUE(store.TakeChangedIds().empty());
    store.SetValue(number, ScriptValue(std::int32_t{5}));
    EXPECT_EQ(store.TakeChangedIds(), (std::vector<std::int32_t>{20}));
    EXPECT_TRUE(category.values.empty());
}

}  // namespace
}  // namespace kor::game::testing
