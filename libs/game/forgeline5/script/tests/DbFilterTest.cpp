/*
 * Checks table-row filters, their byte form, the index cache under them and the queries over them,
 * by setting each answer against one worked out independently from the same table. The fixture's
 * table is both loaded through the definition manager and kept as plain data, so the filters read
 * the loaded copy while the expected answers read the plain one. Random filter trees are matched
 * row by row, then encoded, decoded and compared; the later tests pin exact bytes, refused input
 * and edge cases. The cache tests swap in index files that count their loads, which makes eviction
 * and lazy walking observable. In the fixture LoadTable must run first, since filters and decoding
 * take pointers that it sets up.
 */
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/DbQuery.h"
#include "game/forgeline5/script/ScriptState.h"
#include "game/forgeline5/script/testing/DbWorld.h"
#include "game/forgeline5/script/tests/LoadedDefinitionWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace kor::game::testing {
namespace {

using config::testing::DbColumnValues;
using config::testing::DbRowSpec;
using config::testing::DbTableSpec;

constexpr std::int32_t kTable = 1;
// The lazy-row test counts on this number exactly: 4 rows taken leave 36 for the rest of the walk.
constexpr std::int32_t kRows = 40;

// A random table loaded through the definition manager, its index cache over the manager's files,
// and a script state that resolves references to variables 0 (value 2) and 1 (value -3) of domain 0.
class DbFilterTest : public ::testing::Test {
protected:
    // The steps build on one another: the world is loaded before the variables are looked up in
    // its definitions, and filterWorld comes last because it collects raw pointers to what was
    // made before it. A second call in one test needs a TearDown in between, as it replaces both
    // the world and the cache.
    void LoadTable(std::uint32_t seed)
    {
        // A fixed seed gives the same generator stream on each run, so a failing table can be
        // produced again from its seed.
        std::mt19937 random(seed);
        table = RandomDbTable(kTable, kRows, random);
        world = std::make_unique<LoadedDefinitionWorld>();
        world->Load({}, DbWorldOptions({table}));
        // Runs on each load, three times in the random-tree test alone, so registering the same
        // kinds again has to be harmless.
        DBFilter::RegisterStandardKinds();
        indexes = std::make_unique<DbIndexCache>(files);
        // These two values are repeated in Resolve. Changing one place without the other makes the
        // expected answers for the variable-reference kinds wrong.
        for (std::int32_t id : {0, 1})
            store.SetValue(world->definitions->GetVar(0, id), ScriptValue(id == 0 ? 2 : -3));
        state.m_bindings[0].Bind(0, &store);
        filterWorld = {world->manager.get(), indexes.get(), &state, world->definitions.get()};
    }
    // The cache goes before the world whose files it reads. The random-tree test calls this by
    // hand after each seed and the framework calls it once more at the end. world is not reset
    // here, so Unload then runs twice on the last world and must accept that.
    void TearDown() override
    {
        indexes.reset();
        if (world)
            world->Unload();
    }

    // The value a reference resolves to, or none (missing variable, unset reference).
    std::optional<ScriptValue> Resolve(const Variant& reference) const
    {
        // Only the integers 0 and 1 name a variable with a value. For example, a reference of 1
        // gives -3, while a reference of 2, or a value that is not an Int32, gives none and so
        // makes the row fail.
        if (reference.GetType() != Variant::Type::Int32 || (reference.GetInt32() != 0 && reference.GetInt32() != 1))
            return std::nullopt;
        return ScriptValue(reference.GetInt32() == 0 ? 2 : -3);
    }

    // The values of a row at a field's position: every entry's, or the first entry's only.
    std::vector<Variant> ValuesAt(const DbRowSpec& row, std::int32_t field, bool everyEntry) const
    {
        // A column's values lie flat, one entry after another, each as long as the column's type
        // list. With two types and values a, b, c, d, position 1 picks b and d, or just b when
        // everyEntry is false.
        const std::size_t column = config::DbFieldColumn(field);
        const std::size_t size = table.columns[column].types.size();
        const std::size_t position = config::DbFieldPosition(field);
        const std::vector<Variant>& values = DbColumnValues(table, row, column);
        std::vector<Variant> out;
        // The bound asks for a whole entry, so an empty column gives no values and an incomplete
        // tail is never read.
        for (std::size_t at = 0; at + size <= values.size(); at += size) {
            out.push_back(values[at + position]);
            if (!everyEntry)
                break;
        }
        return out;
    }

    // What a filter must answer for a row, worked out from the table as written.
    bool Oracle(const DBFilter& filter, const DbRowSpec& row) const
    {
        // The casts below rely on Kind naming the real class. Only getters are used, never the
        // filter's row set or the cache, so a mistake in the index path cannot repeat itself in
        // the expected answer.
        switch (filter.Kind()) {
        case DBFilter::kCompareValue: {
            const auto& f = static_cast<const DBFilterCompareValueField&>(filter);
            const auto values = ValuesAt(row, f.GetField(), true);
            // One passing entry is enough for the row, and a filter without an operator matches
            // nothing. The type test comes first, so a value of another type never reaches the
            // operator.
            return f.GetOperator() && std::any_of(values.begin(), values.end(), [&](const Variant& v) {
                       return v.GetType() == f.GetValue().GetType() && f.GetOperator()->Test(v, f.GetValue());
                   });
        }
        case DBFilter::kValueInSet: {
            const auto& f = static_cast<const DBFilterValueInSet&>(filter);
            // A list column passes when any entry equals any member of the set. An empty set
            // therefore matches no row.
            const auto values = ValuesAt(row, f.GetField(), true);
            return std::any_of(values.begin(), values.end(), [&](const Variant& v) {
                return std::any_of(f.GetValues().begin(), f.GetValues().end(),
                                   [&](const ScriptValue& s) { return s == v; });
            });
        }
        case DBFilter::kCompareVarRef:
        case DBFilter::kCompareVarRefFields: {
            const auto& f = static_cast<const DBFilterVarRefBase&>(filter);
            // Only the first entry of the reference column counts. The at(0) calls need at least
            // one value in the row, and throw instead of reading past the end if there is none.
            const auto references = ValuesAt(row, f.GetReferenceField(), false);
            const std::optional<ScriptValue> variable = Resolve(references.at(0));
            if (!f.GetOperator() || !variable)
                return false;
            // The right-hand side is the filter's constant for one kind and the first value of
            // another field of the same row for the other kind.
            const ScriptValue compared =
                filter.Kind() == DBFilter::kCompareVarRef
                    ? static_cast<const DBFilterCompareVarRefField&>(filter).GetValue()
                    : ValuesAt(row, static_cast<const DBFilterCompareVarRefFields&>(filter).GetValueField(), false).at(0);
            // The variable stands on the left. With reference 1 the variable is -3, so the
            // less-than operator against a compared value of 0 passes, and with the sides swapped
            // it would fail.
            return f.GetOperator()->Test(*variable, compared);
        }
        case DBFilter::kStringContains: {
            const auto& f = static_cast<const DBFilterStringContains&>(filter);
            // Only the row's text is lowered, and only its ASCII letters; the substring is used as
            // the filter holds it. A row text "aB" becomes "ab" and contains "ab", but a substring
            // "B" would not be found.
            std::string text = ValuesAt(row, f.GetField(), false).at(0).GetString();
            if (!f.IsCaseSensitive())
                std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
            return text.find(f.GetSubstring()) != std::string::npos;
        }
        case DBFilter::kNot:
            // Needs a child that exists. RandomFilter always supplies one, whereas a decoded
            // filter may hold an empty child and must not be passed in here.
            return !Oracle(*static_cast<const DBFilterLogicalChild&>(filter).GetChild(), row);
        default: {
            const auto& f = static_cast<const DBFilterLogical&>(filter);
            // The starting values settle the case without children: OR answers false and AND
            // answers true. Each child is evaluated without stopping early, so the order of the
            // two lists has no effect.
            bool any = false;
            bool all = true;
            for (const auto* list : {&f.GetIndexed(), &f.GetPerRow()})
                for (const auto& child : *list) {
                    const bool passes = Oracle(*child, row);
                    any = any || passes;
                    all = all && passes;
                }
            return filter.Kind() == DBFilter::kOr ? any : all;
        }
        }
    }

    // The answer is 0 for a leaf served by an index, 1 for a combination made of such parts, and 2
    // when rows must be tested one by one. It also checks that a logical filter sorted its
    // children into the right list. EXPECT is used for that because ASSERT cannot return from a
    // function with a result.
    static std::int32_t ExpectedIndexUse(const DBFilter& filter)
    {
        switch (filter.Kind()) {
        case DBFilter::kCompareValue:
        case DBFilter::kValueInSet:
            return 0;
        case DBFilter::kNot:
            // NOT keeps a per-row child at 2 and turns both 0 and 1 into 1. NOT over a value
            // comparison is thus 1, and NOT over a text search is 2.
            return ExpectedIndexUse(*static_cast<const DBFilterLogicalChild&>(filter).GetChild()) == 2 ? 2 : 1;
        case DBFilter::kAnd:
        case DBFilter::kOr: {
            const auto& f = static_cast<const DBFilterLogical&>(filter);
            for (const auto& child : f.GetIndexed())
                EXPECT_NE(ExpectedIndexUse(*child), 2);
            for (const auto& child : f.GetPerRow())
                EXPECT_EQ(ExpectedIndexUse(*child), 2);
            // A single per-row child raises the whole filter to 2. A logical filter without
            // children counts as 1, not 0.
            return f.GetPerRow().empty() ? 1 : 2;
        }
        default:
            return 2;
        }
    }

    // Every leaf is of the one table; a logical filter takes its first child's (0 without any).
    static std::int32_t ExpectedTable(const DBFilter& filter)
    {
        // NOT takes its child's table, so it has to be handled before the test below that treats
        // the remaining kinds as leaves.
        if (filter.Kind() == DBFilter::kNot)
            return ExpectedTable(*static_cast<const DBFilterLogicalChild&>(filter).GetChild());
        if (filter.Kind() != DBFilter::kAnd && filter.Kind() != DBFilter::kOr)
            return kTable;
        const auto& f = static_cast<const DBFilterLogical&>(filter);
        // The indexed list is asked first, whatever order the children were added in. With an
        // empty OR in the indexed list and a leaf of table 1 in the per-row list the answer is 0,
        // because the empty OR has no table.
        return !f.GetIndexed().empty() ? ExpectedTable(*f.GetIndexed()[0])
               : !f.GetPerRow().empty() ? ExpectedTable(*f.GetPerRow()[0])
                                        : 0;
    }

    // Builds a tree by drawing kinds and arguments from one shared generator, so adding or
    // removing a draw changes the trees after it. Several draws are arguments of the same call,
    // whose order of evaluation C++ leaves open; a seed is repeatable within one build but may
    // give another tree with a different compiler.
    shared_ptr<DBFilter> RandomFilter(std::mt19937& random, std::int32_t depth)
    {
        auto pick = [&random](std::int32_t low, std::int32_t high) {
            return std::uniform_int_distribution<std::int32_t>(low, high)(random);
        };
        // About one operator in ten is null, which covers filters that must match nothing and
        // still survive encoding. The rest use the valid ids 1 to 5.
        auto op = [&]() { return pick(0, 9) == 0 ? nullptr : config::CompareOperator::ById(pick(1, 5)); };
        // Gives zero to two letters from a tiny alphabet, so matches are frequent and the empty
        // text occurs too. The index range follows the chosen alphabet: 0 to 1 for "ab", 0 to 3
        // for "aAbB".
        auto letters = [&](bool lower) {
            std::string text;
            for (std::int32_t n = pick(0, 2); n > 0; --n)
                text += (lower ? "ab" : "aAbB")[pick(0, lower ? 1 : 3)];
            return text;
        };
        // From depth 3 on only leaf kinds can be drawn, which ends the recursion. NOT, AND and OR
        // can therefore sit at depths 0, 1 and 2 only.
        const std::int32_t kind = depth >= 3 ? std::vector<std::int32_t>{0, 4, 5, 6, 7}[pick(0, 4)] : pick(0, 7);
        switch (kind) {
        case DBFilter::kCompareValue: {
            switch (pick(0, 5)) {
            // Position -1 and position 0 are both drawn because they are different field ids that
            // must select the same values.
            case 0: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 0, pick(-1, 0)), ScriptValue(pick(-5, 5)), op());
            // Multiples of ten billion: apart from 0, each lies outside the 32-bit range, so a
            // comparison that cut the value to 32 bits would give wrong answers.
            case 1: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 1), ScriptValue(std::int64_t{pick(-4, 4)} * std::int64_t{10000000000}), op());
            case 2: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 2), ScriptValue(std::string_view(letters(false))), op());
            case 3: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 3), ScriptValue(pick(0, 6)), op());
            // Column 4 holds an integer and a text in each entry. This case searches position 1
            // and the next one position 0, so a mix-up of positions shows.
            case 4: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 4, 1), ScriptValue(std::string_view(letters(false))), op());
            default: return MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 4, 0), ScriptValue(pick(0, 4)), op());
            }
        }
        case DBFilter::kValueInSet: {
            std::vector<ScriptValue> values;
            // The count may be 0 and values may repeat, so empty sets and sets with duplicates are
            // covered as well.
            for (std::int32_t n = pick(0, 4); n > 0; --n)
                values.emplace_back(pick(-5, 6));
            // All three fields hold integers, to fit the integer handler passed below: a plain
            // column, a list column and one position of a pair.
            const std::int32_t fields[] = {DbField(kTable, 0), DbField(kTable, 3), DbField(kTable, 4, 0)};
            return MakeShared<DBFilterValueInSet>(indexes.get(), fields[pick(0, 2)], config::GetValueTypeHandler(0), std::move(values));
        }
        case DBFilter::kCompareVarRef:
            // filterWorld is passed here instead of the cache because these kinds need the script
            // state to find a variable's value.
            return MakeShared<DBFilterCompareVarRefField>(filterWorld, config::GetValueTypeHandler(0), DbField(kTable, 5), op(), ScriptValue(pick(-4, 4)));
        case DBFilter::kCompareVarRefFields:
            return MakeShared<DBFilterCompareVarRefFields>(filterWorld, config::GetValueTypeHandler(0), DbField(kTable, 5), op(), DbField(kTable, 0));
        case DBFilter::kStringContains: {
            // Drawn into a local because two arguments depend on it. A case-insensitive filter
            // gets lower-case letters only, which is what Oracle expects of the substring.
            const bool sensitive = pick(0, 1) == 1;
            return MakeShared<DBFilterStringContains>(world->manager.get(), pick(0, 1) ? DbField(kTable, 2) : DbField(kTable, 4, 1), letters(!sensitive), sensitive);
        }
        case DBFilter::kNot:
            return MakeShared<DBFilterLogicalChild>(RandomFilter(random, depth + 1));
        default: {
            auto logical = MakeShared<DBFilterLogical>(kind == DBFilter::kOr);
            // Zero children is a valid draw and exercises the empty AND and OR. Flattening of
            // nested filters of the same kind can leave more than three children in the finished
            // filter.
            for (std::int32_t n = pick(0, 3); n > 0; --n)
                logical->AddChild(RandomFilter(random, depth + 1));
            return logical;
        }
        }
    }

    // Two filters hold the same fields (row sets compared as sets); kinds 4 and 5 are compared
    // without their resolver, which a received filter never has.
    static void ExpectSameFields(const DBFilter& a, const DBFilter& b)
    {
        // The casts below are valid only for equal kinds, so this must stop the function. ASSERT
        // returns from the current call only; in a nested comparison the outer calls carry on
        // after the failure is recorded.
        ASSERT_EQ(a.Kind(), b.Kind());
        switch (a.Kind()) {
        case DBFilter::kCompareValue:
        case DBFilter::kValueInSet: {
            const auto& x = static_cast<const DBFilterIndexedField&>(a);
            const auto& y = static_cast<const DBFilterIndexedField&>(b);
            EXPECT_EQ(x.GetField(), y.GetField());
            // The ready flag is compared apart from the rows, because a set not yet worked out and
            // a ready set without rows look the same by content but behave differently.
            EXPECT_EQ(x.IsRowSetReady(), y.IsRowSetReady());
            EXPECT_EQ(x.GetRowSet(), y.GetRowSet());
            if (a.Kind() == DBFilter::kCompareValue) {
                EXPECT_EQ(static_cast<const DBFilterCompareValueField&>(a).GetValue(), static_cast<const DBFilterCompareValueField&>(b).GetValue());
                // Operators are compared by address, so looking up an id has to give the same
                // object each time. Two null operators count as equal.
                EXPECT_EQ(static_cast<const DBFilterCompareValueField&>(a).GetOperator(), static_cast<const DBFilterCompareValueField&>(b).GetOperator());
            } else {
                EXPECT_EQ(static_cast<const DBFilterValueInSet&>(a).GetType(), static_cast<const DBFilterValueInSet&>(b).GetType());
                EXPECT_EQ(static_cast<const DBFilterValueInSet&>(a).GetValues(), static_cast<const DBFilterValueInSet&>(b).GetValues());
            }
            break;
        }
        case DBFilter::kCompareVarRef:
        case DBFilter::kCompareVarRefFields: {
            const auto& x = static_cast<const DBFilterVarRefBase&>(a);
            const auto& y = static_cast<const DBFilterVarRefBase&>(b);
            EXPECT_EQ(x.GetType(), y.GetType());
            EXPECT_EQ(x.GetReferenceField(), y.GetReferenceField());
            EXPECT_EQ(x.GetOperator(), y.GetOperator());
            if (a.Kind() == DBFilter::kCompareVarRef)
                EXPECT_EQ(static_cast<const DBFilterCompareVarRefField&>(a).GetValue(), static_cast<const DBFilterCompareVarRefField&>(b).GetValue());
            else
                EXPECT_EQ(static_cast<const DBFilterCompareVarRefFields&>(a).GetValueField(), static_cast<const DBFilterCompareVarRefFields&>(b).GetValueField());
            break;
        }
        case DBFilter::kStringContains: {
            const auto& x = static_cast<const DBFilterStringContains&>(a);
            const auto& y = static_cast<const DBFilterStringContains&>(b);
            EXPECT_EQ(x.GetField(), y.GetField());
            EXPECT_EQ(x.GetSubstring(), y.GetSubstring());
            EXPECT_EQ(x.IsCaseSensitive(), y.IsCaseSensitive());
            break;
        }
        case DBFilter::kNot:
            ExpectSameFields(*static_cast<const DBFilterLogicalChild&>(a).GetChild(), *static_cast<const DBFilterLogicalChild&>(b).GetChild());
            break;
        default: {
            const auto& x = static_cast<const DBFilterLogical&>(a);
            const auto& y = static_cast<const DBFilterLogical&>(b);
            // The sizes must stop the function on a mismatch, or the loops below would index past
            // the end of the shorter list.
            ASSERT_EQ(x.GetIndexed().size(), y.GetIndexed().size());
            ASSERT_EQ(x.GetPerRow().size(), y.GetPerRow().size());
            for (std::size_t i = 0; i < x.GetIndexed().size(); ++i)
                ExpectSameFields(*x.GetIndexed()[i], *y.GetIndexed()[i]);
            for (std::size_t i = 0; i < x.GetPerRow().size(); ++i)
                ExpectSameFields(*x.GetPerRow()[i], *y.GetPerRow()[i]);
        }
        }
    }

    static std::vector<std::uint8_t> EncodeOf(const DBFilter& filter, bool* ok = nullptr)
    {
        io::ByteWriter writer = io::ByteWriter::Growable();
        const bool encoded = DBFilter::Encode(writer, filter);
        // Both signals are needed for success: the encoder's own answer and the writer's failure
        // state. After a failure the returned bytes may be only part of a filter, so callers that
        // expect one look at the flag alone.
        if (ok)
            *ok = encoded && !writer.HasFailed();
        // Copies the bytes out, because the writer that owns them ends with this function.
        return {writer.Written().begin(), writer.Written().end()};
    }

    shared_ptr<DBFilter> DecodeOf(const std::vector<std::uint8_t>& bytes, std::size_t* used = nullptr)
    {
        // The reader works on the caller's bytes, often a temporary vector that is gone after the
        // call. A decoded filter must therefore own its texts and values.
        io::ByteReader reader(bytes.data(), bytes.size());
        shared_ptr<DBFilter> filter = DBFilter::Decode(reader, filterWorld);
        // Set even when no filter comes back, which lets the tests check how far the decoder read
        // before it gave up.
        if (used)
            *used = reader.Position();
        return filter;
    }

    DbTableSpec table;
    std::unique_ptr<LoadedDefinitionWorld> world;
    // The world is looked up at each request and not when this member is built. That is why it can
    // be created before any world exists and still serve the next one after a reload.
    ManagerDbIndexFiles files{[this] { return world ? world->manager.get() : nullptr; }};
    std::unique_ptr<DbIndexCache> indexes;
    // Declared before the state that is bound to its address, so it is destroyed after that state.
    PlainVarStore store;
    ScriptState state;
    // Holds unowned pointers that are good from LoadTable until TearDown.
    DbFilterWorld filterWorld;
};

// Random trees of every kind over random tables: every row answers as the oracle, the index use and
// table are as the kinds say, and the byte form keeps every field at the size PayloadSize gives.
TEST_F(DbFilterTest, RandomTreesMatchTheOracleAndSurviveTheByteForm)
{
    std::int32_t passed = 0;
    std::int32_t tested = 0;
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        LoadTable(seed);
        // The trees use a generator of their own, seeded differently from the table's, so the
        // filters do not follow the same stream as the values they test.
        std::mt19937 random(seed * 7919);
        for (int n = 0; n < 60; ++n) {
            const shared_ptr<DBFilter> filter = RandomFilter(random, 0);
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " filter " << n << " kind " << filter->Kind());
            // Matching all rows comes before encoding on purpose. Row sets worked out on the way
            // are then part of the encoded filter, and the byte form is checked with filled sets
            // too.
            for (const DbRowSpec& row : table.rows) {
                const bool matches = filter->Matches(row.id);
                ASSERT_EQ(matches, Oracle(*filter, row)) << "row " << row.id;
                passed += matches ? 1 : 0;
                ++tested;
            }
            EXPECT_EQ(filter->IndexUse(), ExpectedIndexUse(*filter));
            EXPECT_EQ(filter->TableId(), ExpectedTable(*filter));

            bool ok = false;
            const std::vector<std::uint8_t> bytes = EncodeOf(*filter, &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(bytes.size(), DBFilter::EncodedSize(*filter));
            std::size_t used = 0;
            const shared_ptr<DBFilter> decoded = DecodeOf(bytes, &used);
            ASSERT_TRUE(decoded);
            // The decoder must stop exactly at the end. Leftover bytes would mean the two sides
            // disagree about the layout even if the fields happen to match.
            EXPECT_EQ(used, bytes.size());
            ExpectSameFields(*filter, *decoded);
        }
        // Frees this seed's world and cache before the next load replaces them. The filters, which
        // point into the cache, are already gone because each lives for one pass of the loop
        // above.
        TearDown();
    }
    // Neither side of the comparison was trivial.
    EXPECT_GT(passed, tested / 10);
    // Three seeds with 60 filters over 40 rows give 7200 answers, so more than 720 and fewer than
    // 6480 of them must be matches. A generator that made nearly all filters pass or fail would be
    // caught here.
    EXPECT_LT(passed, tested - tested / 10);
}

// Hand-written bytes of the byte-form table.
TEST_F(DbFilterTest, ByteForms)
{
    LoadTable(4);
    const auto* equal = config::CompareOperator::ById(3);
    // Kind 0 without a row set: wire 1, 1, field, -1, 1, int base 0, value, operator 3.
    DBFilterCompareValueField compare(indexes.get(), 0x1012, ScriptValue(7), equal);
    EXPECT_EQ(EncodeOf(compare), (std::vector<std::uint8_t>{1, 1, 0, 0, 0x10, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 7, 3}));
    // The payload leaves out the leading wire id: 17 bytes written, 16 counted.
    EXPECT_EQ(compare.PayloadSize(), 16u);
    // With the set ready: the count and the row.
    compare.SetRowSet({5});
    // The row count changes from -1 to 1 in the same four bytes, and the row adds four more, which
    // makes 21 bytes in all.
    EXPECT_EQ(EncodeOf(compare), (std::vector<std::uint8_t>{1, 1, 0, 0, 0x10, 0x12, 0, 0, 0, 1, 0, 0, 0, 5, 1, 0, 0, 0, 0, 7, 3}));
    // Kind 7: the substring between a 0 byte and its terminator.
    DBFilterStringContains contains(nullptr, 0x1020, "ab", true);
    // The null manager does no harm because this filter is only encoded and never matched. The
    // third byte is the case-sensitivity flag.
    EXPECT_EQ(EncodeOf(contains), (std::vector<std::uint8_t>{8, 1, 1, 0, 0, 0x10, 0x20, 0, 'a', 'b', 0}));
    EXPECT_EQ(contains.PayloadSize(), 10u);
    // Smart counts: 127 one byte 7F, 128 two bytes 80 80 (here the per-row list's count).
    const auto child = MakeShared<DBFilterStringContains>(nullptr, 0x1020, "", true);
    for (const auto& [count, smart] : std::vector<std::pair<int, std::vector<std::uint8_t>>>{{127, {0x7F}}, {128, {0x80, 0x80}}}) {
        // The same child object is added again and again and must be counted each time; dropping
        // duplicates would leave a count of 1.
        DBFilterLogical logical(false);
        for (int i = 0; i < count; ++i)
            logical.AddChild(child);
        const std::vector<std::uint8_t> bytes = EncodeOf(logical);
        // The expected start is wire id 3, a 1, the indexed count 0, then the per-row count and
        // the first child's wire id 8. For 128 the two count bytes are 128 plus 0x8000, which is
        // 0x8080.
        std::vector<std::uint8_t> head = {3, 1, 0};
        head.insert(head.end(), smart.begin(), smart.end());
        head.push_back(8);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head.size())), head) << count;
        EXPECT_EQ(bytes.size(), DBFilter::EncodedSize(logical));
    }

    // Decoding a kind 7 whose text starts with a byte other than 0: empty, one byte read.
    std::size_t used = 0;
    const auto odd = DecodeOf({8, 1, 0, 0, 0, 0x10, 0x20, 5, 'x', 0}, &used);
    ASSERT_TRUE(odd);
    EXPECT_EQ(static_cast<const DBFilterStringContains&>(*odd).GetSubstring(), "");
    EXPECT_FALSE(static_cast<const DBFilterStringContains&>(*odd).IsCaseSensitive());
    // Wire id, one byte, the flag, four field bytes and the 5 make 8. The 'x' and the final 0 stay
    // unread.
    EXPECT_EQ(used, 8u);
    // A received case-insensitive substring is not lowered.
    const auto upper = DecodeOf({8, 1, 0, 0, 0, 0x10, 0x20, 0, 'A', 0});
    EXPECT_EQ(static_cast<const DBFilterStringContains&>(*upper).GetSubstring(), "A");
    // An unregistered wire id: nothing, only the id read.
    EXPECT_FALSE(DecodeOf({0x50, 1, 2, 3}, &used));
    EXPECT_EQ(used, 1u);
}

// What the decoder refuses as a whole, and what it keeps as an empty child.
TEST_F(DbFilterTest, MalformedFiltersAreRefused)
{
    LoadTable(5);
    // The loop includes the limit, so it writes 33 NOT headers of two bytes each. Dropping the
    // first header leaves 32, and both then get the same text leaf, so the depth is the only
    // difference between them.
    std::vector<std::uint8_t> deep;
    for (std::uint32_t i = 0; i <= DBFilter::kMaxDepth; ++i)
        deep.insert(deep.end(), {2, 1});
    std::vector<std::uint8_t> shallow(deep.begin() + 2, deep.end());
    for (auto* nest : {&deep, &shallow})
        nest->insert(nest->end(), {8, 1, 1, 0, 0, 0x10, 0x20, 0, 0});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    };
    // The refused counts are far larger than what follows them: a row count of 2147483647 has four
    // bytes behind it, and a child count of 127 has one. A row count of -2 is accepted although it
    // is also negative, so only -1 means that the set is still to be worked out.
    const std::vector<Case> cases = {
        {"nesting past 32", deep, false},
        {"nesting of 32", shallow, true},
        {"row count above the bytes left", {1, 1, 0, 0, 0x10, 0x10, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, false},
        {"row count below -1: an empty ready set", {1, 1, 0, 0, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFE, 1, 0, 0, 0, 0, 1, 3}, true},
        {"base type 4", {1, 1, 0, 0, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4, 0, 0, 0, 1, 3}, false},
        {"set count above the bytes left", {7, 1, 0, 0, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0x7F, 0, 0, 0, 1}, false},
        {"child count above the bytes left", {3, 1, 0x7F, 0}, false},
        {"bytes ending early", {5, 1, 0, 0, 0, 0x10}, false},
        {"unknown child wire id", {2, 1, 0x50}, true},
    };
    for (const Case& c : cases) {
        const shared_ptr<DBFilter> filter = DecodeOf(c.bytes);
        EXPECT_EQ(static_cast<bool>(filter), c.decodes) << c.what;
    }
    // Empty children: NOT over one matches nothing, AND fails on one, OR passes over it to a child
    // that matches every row (kind 7 with an empty substring).
    const auto notEmpty = DecodeOf({2, 1, 0x50});
    // After the wire id and the 1 come one indexed child with the unknown id 0x50 and one per-row
    // child, the text leaf. The unknown child takes up just its id byte, so reading goes on
    // correctly at the next count.
    const auto andEmpty = DecodeOf({3, 1, 1, 0x50, 1, 8, 1, 1, 0, 0, 0x10, 0x20, 0, 0});
    const auto orEmpty = DecodeOf({4, 1, 1, 0x50, 1, 8, 1, 1, 0, 0, 0x10, 0x20, 0, 0});
    ASSERT_TRUE(notEmpty && andEmpty && orEmpty);
    for (const DbRowSpec& row : table.rows) {
        EXPECT_FALSE(notEmpty->Matches(row.id));
        EXPECT_FALSE(andEmpty->Matches(row.id));
        EXPECT_TRUE(orEmpty->Matches(row.id));
    }
    // An empty child has no byte form: the encoder refuses rather than write a part of a filter.
    bool ok = true;
    // The returned bytes are ignored, as only the flag has a meaning here.
    EncodeOf(*notEmpty, &ok);
    EXPECT_FALSE(ok);
}

// A count or id of 32768 or more has no smart form: the whole encode fails.
TEST_F(DbFilterTest, CountsBeyondTheSmartFormFailTheEncode)
{
    LoadTable(6);
    std::vector<ScriptValue> values;
    for (std::int32_t i = 0; i < 32768; ++i)
        values.emplace_back(i);
    // This filter must hold its own copy of the values. If it shared the vector, the pop_back
    // below would bring it down to 32767 values and its encode would succeed.
    DBFilterValueInSet big(indexes.get(), DbField(kTable, 0), config::GetValueTypeHandler(0), values);
    values.pop_back();
    // With 32767 values the count is the largest that fits: added to 0x8000 it gives 0xFFFF, the
    // top of two bytes.
    DBFilterValueInSet fits(indexes.get(), DbField(kTable, 0), config::GetValueTypeHandler(0), values);
    DBFilterLogical many(true);
    const auto child = MakeShared<DBFilterStringContains>(nullptr, 0x1020, "", true);
    // These children are per-row ones, so this checks the limit on a child list, as the filter
    // above checks it on a value set.
    for (int i = 0; i < 32768; ++i)
        many.AddChild(child);
    bool ok = true;
    EncodeOf(big, &ok);
    EXPECT_FALSE(ok);
    // EncodeOf overwrites the flag on each call, so reusing it carries nothing over from the
    // previous filter.
    EncodeOf(many, &ok);
    EXPECT_FALSE(ok);
    const std::vector<std::uint8_t> bytes = EncodeOf(fits, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(bytes.size(), DBFilter::EncodedSize(fits));
}

// The edge cases of the kinds.
TEST_F(DbFilterTest, KindEdgeCases)
{
    LoadTable(7);
    const auto* equal = config::CompareOperator::ById(3);
    const auto* less = config::CompareOperator::ById(1);
    // Received with row count 0: no row matches and the index is never asked; -1: worked out.
    const auto empty = DecodeOf({1, 1, 0, 0, 0x10, 0x10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 3});
    const auto unset = DecodeOf({1, 1, 0, 0, 0x10, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 1, 3});
    ASSERT_TRUE(empty && unset);
    std::int32_t withOne = 0;
    for (const DbRowSpec& row : table.rows) {
        EXPECT_FALSE(empty->Matches(row.id));
        withOne += unset->Matches(row.id) ? 1 : 0;
    }
    // Both filters were matched against all rows, yet one column is loaded: the one asked for by
    // the filter whose row count was -1. The filter with row count 0 added none.
    EXPECT_EQ(indexes->GetColumnCount(), 1u);
    std::int32_t expected = 0;
    for (const DbRowSpec& row : table.rows)
        expected += row.columns[0][0] == ScriptValue(1) ? 1 : 0;
    EXPECT_EQ(withOne, expected);

    // Position bits 0 and 1 collect the same rows.
    DBFilterCompareValueField noBits(indexes.get(), DbField(kTable, 0), ScriptValue(0), less);
    DBFilterCompareValueField oneBit(indexes.get(), DbField(kTable, 0, 0), ScriptValue(0), less);
    // Called for its effect alone: the first match works out the row set that is compared below.
    // Row 0 need not exist.
    noBits.Matches(0);
    oneBit.Matches(0);
    EXPECT_EQ(noBits.GetRowSet(), oneBit.GetRowSet());

    // Kind 4 with a value of another base type: equal to every resolved row, less than none.
    DBFilterCompareVarRefField equalText(filterWorld, config::GetValueTypeHandler(2), DbField(kTable, 5), equal, ScriptValue(std::string_view("x")));
    DBFilterCompareVarRefField lessText(filterWorld, config::GetValueTypeHandler(2), DbField(kTable, 5), less, ScriptValue(std::string_view("x")));
    for (const DbRowSpec& row : table.rows) {
        // A row whose reference is unset or names a missing variable must still fail, although the
        // operator would accept any value that did resolve.
        EXPECT_EQ(equalText.Matches(row.id), Resolve(row.columns[5][0]).has_value());
        EXPECT_FALSE(lessText.Matches(row.id));
    }

    // Index use of NOT and AND.
    auto indexed = MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 0), ScriptValue(0), equal);
    auto perRow = MakeShared<DBFilterStringContains>(world->manager.get(), DbField(kTable, 2), "a", true);
    EXPECT_EQ(DBFilterLogicalChild(indexed).IndexUse(), 1);
    DBFilterLogical twoIndexed(false);
    twoIndexed.AddChild(indexed);
    // Adding one object twice is allowed and keeps both entries; the flattened filter below
    // depends on the same rule.
    twoIndexed.AddChild(indexed);
    EXPECT_EQ(twoIndexed.IndexUse(), 1);
    twoIndexed.AddChild(perRow);
    // The two indexed children no longer decide the result once a per-row child is present.
    EXPECT_EQ(twoIndexed.IndexUse(), 2);
    // (A AND B) AND C flattens to three children; the per-row one goes to its own list.
    auto inner = MakeShared<DBFilterLogical>(false);
    inner->AddChild(indexed);
    inner->AddChild(perRow);
    DBFilterLogical flat(false);
    flat.AddChild(inner);
    flat.AddChild(indexed);
    // One of the two indexed entries came out of the inner AND and the other was added directly.
    // Without flattening, the inner filter would count as one per-row child because of its text
    // search.
    EXPECT_EQ(flat.GetIndexed().size(), 2u);
    EXPECT_EQ(flat.GetPerRow().size(), 1u);

    // No children: AND matches every row, OR none. An empty substring matches every text row.
    DBFilterLogical andNone(false);
    DBFilterLogical orNone(true);
    DBFilterStringContains anyText(world->manager.get(), DbField(kTable, 2), "", false);
    // Even an empty substring finds nothing outside a text column. Oracle reads a text without
    // checking the type, which is why RandomFilter draws text fields only and this case is checked
    // here.
    DBFilterStringContains notText(world->manager.get(), DbField(kTable, 0), "", false);
    for (const DbRowSpec& row : table.rows) {
        EXPECT_TRUE(andNone.Matches(row.id));
        EXPECT_FALSE(orNone.Matches(row.id));
        EXPECT_TRUE(anyText.Matches(row.id));
        // A column of ints contains no text.
        EXPECT_FALSE(notText.Matches(row.id));
    }
    // A reference column holding texts names no variable.
    DBFilterCompareVarRefField textReference(filterWorld, config::GetValueTypeHandler(0), DbField(kTable, 2), equal, ScriptValue(0));
    for (const DbRowSpec& row : table.rows)
        EXPECT_FALSE(textReference.Matches(row.id));
    // A filter from the server has no resolver: the var-ref kinds match nothing.
    const auto received = DecodeOf(EncodeOf(equalText));
    ASSERT_TRUE(received);
    for (const DbRowSpec& row : table.rows)
        EXPECT_FALSE(received->Matches(row.id));
}

// An operator is accepted or refused by its id, the type of the field and whether references are
// mapped. The error comes back as a format text with its %d or %s still unfilled, so the expected
// texts contain those marks too.
TEST_F(DbFilterTest, ComparisonOperatorChecks)
{
    LoadTable(8);
    struct Case {
        std::int32_t op;
        std::int32_t field;
        bool mapReferences;
        const char* error;  // null: accepted
    };
    // Ids 0 and 6 lie just outside the valid range of 1 to 5. The last three entries name a
    // missing column, a third position in a column of two, and a table that is not loaded.
    const std::vector<Case> cases = {
        {3, DbField(kTable, 0), false, nullptr},
        {1, DbField(kTable, 1), false, nullptr},
        {5, DbField(kTable, 2), false, nullptr},
        {0, DbField(kTable, 0), false, "No comparison operation with ID %d"},
        {6, DbField(kTable, 0), false, "No comparison operation with ID %d"},
        // The reference type has no order of its own; mapped it is an int.
        {1, DbField(kTable, 5), false, "Operation %s is not valid for vars of that type."},
        {3, DbField(kTable, 5), false, nullptr},
        {1, DbField(kTable, 5), true, nullptr},
        // An int column under the mapping maps to no type: only equality.
        {1, DbField(kTable, 0), true, "Operation %s is not valid for vars of that type."},
        {3, DbField(kTable, 0), true, nullptr},
        {3, DbField(kTable, 9), false, "The db field names a column or position the client does not have."},
        {3, DbField(kTable, 4, 2), false, "The db field names a column or position the client does not have."},
        {3, DbField(7, 0), false, "The db field names a column or position the client does not have."},
    };
    for (const Case& c : cases) {
        // Reset for each case, so an error left by an earlier refusal cannot satisfy a later
        // check.
        const char* error = nullptr;
        const auto* op = DBFilter::GetComparisonOperator(c.op, c.field, world->manager.get(), c.mapReferences, error);
        if (c.error) {
            EXPECT_FALSE(op) << c.op << " " << c.field;
            EXPECT_STREQ(error, c.error) << c.op << " " << c.field;
        } else {
            EXPECT_EQ(op, config::CompareOperator::ById(c.op)) << c.op << " " << c.field;
        }
    }
}

// Index files that decode to one column of one value per table entry, counting the decodes.
class CountingIndexFiles final : public DbIndexFiles {
public:
    // The result points into this object's own storage, so the object must outlive its use. Map
    // entries stay in place when others are added, but asking for the same entry again replaces
    // its bytes.
    std::span<const std::uint8_t> GetIndexFile(std::int32_t table, std::int32_t entry) override
    {
        // Table 99 plays a table that is not there: an empty result that is not counted as a load.
        // Table 98 below does count, because its bytes are delivered and fail only when decoded.
        if (table == 99)
            return {};
        ++loads;
        if (table == 98) {
            bad = {255, 2, 0x80};
            return bad;
        }
        config::testing::DbTableSpec spec;
        spec.columns = {{"c", {0}, {}}};
        // The row id tells where a record came from: table 1, entry 1 gives row 1001 with value 1.
        spec.rows = {{table * 1000 + entry, {{Variant(entry)}}}};
        // File 1 is the index of the first column, since a column's file is entry 1 + column. The
        // same form is served for whichever entry is asked for.
        files[{table, entry}] = config::testing::WriteDbIndexFiles(spec)[1];
        return files[{table, entry}];
    }
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint8_t>> files;
    std::vector<std::uint8_t> bad;
    std::int32_t loads = 0;
};

TEST(DbIndexCacheTest, LeastRecentlyUsedRecords)
{
    // Index files decode with the process-wide value handlers (the definition manager's).
    config::MakeValueTypeHandlers();
    CountingIndexFiles files;
    DbIndexCache cache(files);
    // Position bits share one entry; the column is entry 1 + column.
    const auto first = cache.ColumnIndex(DbField(1, 0));
    EXPECT_EQ(cache.ColumnIndex(DbField(1, 0, 3)), first);
    EXPECT_EQ(files.loads, 1);
    EXPECT_EQ(first->FindRows(Variant(1), 0), (std::vector<std::int32_t>{1001}));
    // 64 more distinct columns, column (1, 0) looked up again after the first 63: the 65th drops
    // (1, 1), the least recently used, and keeps (1, 0).
    for (std::int32_t column = 1; column <= 64; ++column) {
        cache.ColumnIndex(DbField(1, column));
        if (column == 63)
            cache.ColumnIndex(DbField(1, 0));
    }
    EXPECT_EQ(cache.GetColumnCount(), 64u);
    const std::int32_t loads = files.loads;
    // A hit must not touch the files. The count stays the same here and rises by exactly one for
    // the dropped column below.
    cache.ColumnIndex(DbField(1, 0));
    EXPECT_EQ(files.loads, loads);
    cache.ColumnIndex(DbField(1, 1));
    EXPECT_EQ(files.loads, loads + 1);
    // The dropped record lives on with its holder.
    EXPECT_EQ(first->FindRows(Variant(1), 0), (std::vector<std::int32_t>{1001}));

    // Not loaded, or not decodable: the shared empty record, nothing kept.
    for (std::int32_t table : {99, 98}) {
        // Asked twice, because a failed lookup must give the empty record again the second time
        // and still leave nothing in the cache.
        EXPECT_TRUE(DbIndexCache::IsEmpty(cache.MasterIndex(table)));
        EXPECT_TRUE(DbIndexCache::IsEmpty(cache.MasterIndex(table)));
    }
    EXPECT_EQ(cache.GetMasterCount(), 0u);
    // Tables 0 to 32 are 33 distinct masters, one more than the limit of 32. Masters are counted
    // apart from the 64 columns.
    for (std::int32_t table = 0; table < 33; ++table)
        cache.MasterIndex(table);
    EXPECT_EQ(cache.GetMasterCount(), 32u);
}

// Queries against the oracle: the passing rows in sort order (ties in index order), both ways,
// skipping and limiting; a lazy walk tests only the rows it takes and keeps its record alive.
TEST_F(DbFilterTest, QueriesFollowTheSortedOracle)
{
    LoadTable(9);
    const auto* greater = config::CompareOperator::ById(5);
    const shared_ptr<DBFilter> filter = MakeShared<DBFilterCompareValueField>(indexes.get(), DbField(kTable, 0), ScriptValue(-2), greater);
    // The oracle: rows by (value of column 4 position 0, row id), those with column 0 above -2.
    std::vector<std::pair<std::int32_t, std::int32_t>> keyed;
    for (const DbRowSpec& row : table.rows)
        if (row.columns[0][0].GetInt32() > -2)
            keyed.push_back({row.columns[4][0].GetInt32(), row.id});
    // Compares the sort value only. Being stable, the sort leaves rows of equal value in the order
    // in which the table lists them, which is the tie order expected of the index.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::int32_t> ascending;
    for (const auto& [value, row] : keyed)
        ascending.push_back(row);
    // The limited query below reads elements 3 and 4, so the chosen seed has to give at least five
    // passing rows. ASSERT ends the test before those reads go out of range.
    ASSERT_GE(ascending.size(), 5u);
    // Descending walks the same array from its end: ties come reversed.
    const std::vector<std::int32_t> descending(ascending.rbegin(), ascending.rend());

    // Runs a query on a fresh state and drains it. The returned count must equal the number of
    // rows the source then yields, and a state without a source counts as no rows.
    auto run = [&](std::int32_t sortField, bool up, std::int32_t maxRows, std::int32_t skip, const char*& error) {
        DbSearchState search;
        const std::int32_t count = DBQuery::Run(search, indexes.get(), filter, sortField, up, maxRows, skip, error);
        std::vector<std::int32_t> rows;
        std::int32_t row = 0;
        while (search.source && search.source->Next(row))
            rows.push_back(row);
        EXPECT_EQ(count, static_cast<std::int32_t>(rows.size()));
        return rows;
    };
    const char* error = nullptr;
    EXPECT_EQ(run(DbField(kTable, 4, 0), true, -1, 0, error), ascending);
    EXPECT_EQ(run(DbField(kTable, 4, 0), false, -1, 0, error), descending);
    // Skipping comes before limiting and counts passing rows: skip 3 and at most 2 give the fourth
    // and fifth of the sorted rows.
    EXPECT_EQ(run(DbField(kTable, 4, 0), true, 2, 3, error), (std::vector<std::int32_t>{ascending[3], ascending[4]}));
    // Master order: rows of the table as listed.
    std::vector<std::int32_t> master;
    for (const DbRowSpec& row : table.rows)
        if (row.columns[0][0].GetInt32() > -2)
            master.push_back(row.id);
    // A sort field of -1 asks for no sorting.
    EXPECT_EQ(run(-1, true, -1, 0, error), master);
    // All four runs above share this pointer, so one check covers them.
    EXPECT_EQ(error, nullptr);

    struct Refusal {
        std::int32_t sortField;
        std::int32_t maxRows;
        const char* error;
    };
    for (const Refusal& r : std::vector<Refusal>{
             {DbField(2, 0), -1, "The table that the db filter uses is not the same table that the sort fields belongs to."},
             {DbField(kTable, 3), -1, "Cannot sort by a column that can have multiple values per row (e.g: a LIST column)."},
             {DbField(kTable, 9), -1, "There is no index for the provided sort field - is it indexed?"},
             {DbField(kTable, 0), -2, "Max rows must either be >= 0 to return that many rows, or -1 to signify no limit."}}) {
        error = nullptr;
        DbSearchState search;
        // The marker row 7 shows whether a refused query touched the state; it must still be there
        // alone afterwards.
        search.rows = {7};
        EXPECT_EQ(DBQuery::Run(search, indexes.get(), filter, r.sortField, true, r.maxRows, 0, error), 0);
        EXPECT_STREQ(error, r.error);
        EXPECT_EQ(search.rows, std::vector<std::int32_t>{7});
    }
    // Max rows 0 keeps the state as it was.
    error = nullptr;
    DbSearchState kept;
    kept.rows = {7};
    // A limit of 0 returns 0 like a refusal does, but sets no error, so the error is what tells
    // the two apart.
    EXPECT_EQ(DBQuery::Run(kept, indexes.get(), filter, -1, true, 0, 0, error), 0);
    EXPECT_EQ(kept.rows, std::vector<std::int32_t>{7});
    EXPECT_EQ(error, nullptr);
}

// Counts the rows it is asked about; passes every row.
class CountingFilter final : public DBFilter {
public:
    // This kind is borrowed and the class is not the one it normally stands for. Helpers that cast
    // by kind, such as Oracle and ExpectSameFields, must not be given this filter.
    std::int32_t Kind() const override { return kCompareValue; }
    // Answering per row makes the walk call Matches for the rows it takes, which is what the
    // counter measures.
    std::int32_t IndexUse() const override { return kPerRow; }
    bool Matches(std::int32_t) override { return ++tested, true; }
    std::int32_t TableId() const override { return kTable; }
    bool EncodePayload(io::ByteWriter&) const override { return false; }
    std::size_t PayloadSize() const override { return 0; }
    const char* Description() const override { return ""; }
    std::int32_t tested = 0;
};

// The table's own index files, and synthetic ones for every other table.
class MixedIndexFiles final : public DbIndexFiles {
public:
    // Keeps references to both sources, so they must outlive this object and the cache built on
    // it.
    MixedIndexFiles(DbIndexFiles& table, DbIndexFiles& others) : m_table(table), m_others(others) {}
    std::span<const std::uint8_t> GetIndexFile(std::int32_t table, std::int32_t entry) override
    {
        return (table == kTable ? m_table : m_others).GetIndexFile(table, entry);
    }

private:
    DbIndexFiles& m_table;
    DbIndexFiles& m_others;
};

TEST_F(DbFilterTest, LazyRowsAreTestedAsTakenAndOutliveTheirCacheEntry)
{
    LoadTable(10);
    CountingIndexFiles others;
    MixedIndexFiles mixed(files, others);
    // A cache of its own, starting empty, so the counts below are not changed by anything the
    // fixture's cache holds.
    DbIndexCache cache(mixed);
    auto counting = MakeShared<CountingFilter>();
    const char* error = nullptr;
    std::optional<DBRowIterator> iterator = DBQuery::MakeRowIterator(&cache, counting, DbField(kTable, 0), true, error);
    ASSERT_TRUE(iterator);
    // Takes over the iterator, and with it the index record that has to survive until the walk
    // ends.
    DBIteratorRowSource source(std::move(*iterator));
    std::int32_t row = 0;
    ASSERT_TRUE(source.Next(row));
    EXPECT_EQ(source.Skip(3), 3);
    // One row from Next and three from Skip. The exact 4 also shows that making the iterator
    // tested nothing, and that skipped rows are tested as well.
    EXPECT_EQ(counting->tested, 4);
    // 65 other column indexes loaded: the walk's record has left the cache but not its holder.
    for (std::int32_t column = 0; column < 65; ++column)
        cache.ColumnIndex(DbField(50, column));
    EXPECT_EQ(others.loads, 65);
    EXPECT_EQ(cache.GetColumnCount(), 64u);
    std::int32_t rest = 0;
    while (source.Next(row))
        ++rest;
    // The walk goes on from where it stopped, with no row lost or repeated after the eviction: 40
    // rows less the 4 already taken.
    EXPECT_EQ(rest, kRows - 4);
    // At the end Skip reports how many rows it really passed over, here none of the 5 asked for.
    EXPECT_EQ(source.Skip(5), 0);
}

}  // namespace
}  // namespace kor::game::testing
