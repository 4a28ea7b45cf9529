/*
 * Orders Variant values and provides five comparison operators that can test two values directly
 * or collect matching rows from a sorted DbIndex column. MakeCompareOperators creates the
 * operators and enters them in a table by id, where CompareOperator::ById finds them.
 * FreeCompareOperators takes them out again, so lookups by id belong between those two calls.
 */
#include "game/forgeline5/config/CompareOperator.h"

#include "game/forgeline5/config/DbTypes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace kor::config {

// Returns -1, 0 or 1. Zero also comes back for values of different types and for types not listed
// here, so a caller that needs true equality has to compare the types first, as DbIndex::FindRows
// does.
std::int32_t CompareValues(const Variant& a, const Variant& b)
{
    if (a.GetType() != b.GetType())
        return 0;
    switch (a.GetType()) {
    case Variant::Type::Int32:
        return a.GetInt32() < b.GetInt32() ? -1 : (a.GetInt32() > b.GetInt32() ? 1 : 0);
    case Variant::Type::Int64:
        return a.GetInt64() < b.GetInt64() ? -1 : (a.GetInt64() > b.GetInt64() ? 1 : 0);
    case Variant::Type::String: {
        const std::string& x = a.GetString();
        const std::string& y = b.GetString();
        const std::size_t common = std::min(x.size(), y.size());
        // Bytes compare as unsigned, and on a tie the shorter string comes first: "ab" against
        // "abc" ties over two bytes and gives -1.
        const int bytes = common ? std::memcmp(x.data(), y.data(), common) : 0;
        if (bytes != 0)
            return bytes < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    default:
        return 0;
    }
}

// Strict ordering for binary searches. Values of different types are not less either way round, so
// they look equivalent to a search.
bool LessValues(const Variant& a, const Variant& b)
{
    if (a.GetType() != b.GetType())
        return false;
    switch (a.GetType()) {
    case Variant::Type::Int32:
        return a.GetInt32() < b.GetInt32();
    case Variant::Type::Int64:
        return a.GetInt64() < b.GetInt64();
    case Variant::Type::String:
        return CompareValues(a, b) < 0;
    default:
        return false;
    }
}

namespace {

std::map<std::int32_t, const CompareOperator*>& OperatorTable()
{
    // Built on first use, so an operator can be registered during static initialisation whatever
    // the order of the source files.
    static std::map<std::int32_t, const CompareOperator*> s_table;
    return s_table;
}

// Owns the operators, while the table holds bare pointers to them.
std::vector<std::unique_ptr<CompareOperator>> g_compareOperators;

// The numbers double as the operator ids, from 1 for Less to 5 for Greater.
enum class OperatorKind { Less = 1, LessOrEqual, Equal, GreaterOrEqual, Greater };

class FixedCompareOperator final : public CompareOperator {
public:
    FixedCompareOperator(OperatorKind kind, const char* name, const char* label)
        : m_kind(kind), m_name(name), m_label(label)
    {
    }

    // Turns the comparison into one run of positions in the column's row list. Value k owns
    // positions first[k] to first[k + 1] - 1. With values {10, 20, 30} and first {0, 2, 3, 6},
    // Less than 25 gets -3 from Search, so k is 1 and positions 0 to 2 are added; Greater than 25
    // gets k = 2 and adds 3 to 5.
    void FilterColumn(DbRowSet& rows, const DbIndex& index, const Variant& value, std::uint32_t column) const override
    {
        if (column >= index.GetSorted().size())
            return;
        const DbIndex::SortedColumn& sorted = index.GetSorted()[column];
        const auto count = static_cast<std::int64_t>(sorted.values.size());
        const auto total = static_cast<std::int64_t>(sorted.rows.size());
        const std::int64_t s = index.Search(column, value);
        auto lastOf = [&sorted](std::int64_t k) { return sorted.first[static_cast<std::size_t>(k) + 1] - 1; };
        auto firstOf = [&sorted](std::int64_t k) { return sorted.first[static_cast<std::size_t>(k)]; };
        std::int64_t k = 0;
        switch (m_kind) {
        case OperatorKind::Less:
            k = s >= 0 ? s - 1 : -s - 2;
            // A negative k means no value lies below. The last position wraps to 0xFFFFFFFF when
            // the values up to k have no rows at all.
            if (k >= 0 && lastOf(k) != 0xFFFFFFFFu)
                index.AddRows(rows, column, 0, lastOf(k));
            break;
        case OperatorKind::LessOrEqual:
            k = s >= 0 ? s : -s - 2;
            if (k >= 0 && lastOf(k) != 0xFFFFFFFFu)
                index.AddRows(rows, column, 0, lastOf(k));
            break;
        case OperatorKind::Equal:
            // A value without rows has an empty run, whose last position would come before its
            // first.
            if (s >= 0 && sorted.first[static_cast<std::size_t>(s) + 1] > firstOf(s))
                index.AddRows(rows, column, firstOf(s), lastOf(s));
            break;
        case OperatorKind::GreaterOrEqual:
        case OperatorKind::Greater:
            k = s >= 0 ? (m_kind == OperatorKind::Greater ? s + 1 : s) : -s - 1;
            // k equals count when no value lies above, and firstOf(k) equals total when the values
            // from k on have no rows.
            if (k < count && total > 0 && static_cast<std::int64_t>(firstOf(k)) < total)
                index.AddRows(rows, column, firstOf(k), static_cast<std::uint32_t>(total - 1));
            break;
        }
    }

    bool Test(const Variant& a, const Variant& b) const override
    {
        const std::int32_t c = CompareValues(a, b);
        switch (m_kind) {
        case OperatorKind::Less:
            return c < 0;
        case OperatorKind::LessOrEqual:
            return c < 1;
        case OperatorKind::Equal:
            return c == 0;
        case OperatorKind::GreaterOrEqual:
            return c >= 0;
        case OperatorKind::Greater:
            return c > 0;
        }
        return false;
    }

    const char* GetName() const override { return m_name; }
    const char* GetLabel() const override { return m_label; }
    std::int32_t GetId() const override { return static_cast<std::int32_t>(m_kind); }

private:
    OperatorKind m_kind;
    const char* m_name;
    const char* m_label;
};

}  // namespace

const CompareOperator* CompareOperator::ById(std::int32_t id)
{
    const auto& table = OperatorTable();
    auto at = table.find(id);
    return at == table.end() ? nullptr : at->second;
}

// Returns false for null and for an id already taken, keeping the earlier operator. The table does
// not own the operator, which must stay alive while it is listed.
bool CompareOperator::Register(const CompareOperator* op)
{
    return op && OperatorTable().emplace(op->GetId(), op).second;
}

void MakeCompareOperators()
{
    // Makes repeated calls harmless until FreeCompareOperators empties the list.
    if (!g_compareOperators.empty())
        return;
    g_compareOperators.push_back(std::make_unique<FixedCompareOperator>(OperatorKind::Less, "LESS_THAN", "Less Than"));
    g_compareOperators.push_back(std::make_unique<FixedCompareOperator>(
        OperatorKind::LessOrEqual, "LESS_THAN_OR_EQUAL_TO", "Less Than or Equal To"));
    g_compareOperators.push_back(std::make_unique<FixedCompareOperator>(OperatorKind::Equal, "EQUAL_TO", "Equal To"));
    g_compareOperators.push_back(std::make_unique<FixedCompareOperator>(
        OperatorKind::GreaterOrEqual, "GREATER_THAN_OR_EQUAL_TO", "Greater Than or Equal To"));
    g_compareOperators.push_back(
        std::make_unique<FixedCompareOperator>(OperatorKind::Greater, "GREATER_THAN", "Greater Than"));
    for (const auto& op : g_compareOperators)
        CompareOperator::Register(op.get());
}

void FreeCompareOperators()
{
    for (const auto& op : g_compareOperators) {
        auto& table = OperatorTable();
        auto at = table.find(op->GetId());
        // Another operator may have claimed the id first, and that entry has to stay.
        if (at != table.end() && at->second == op.get())
            table.erase(at);
    }
    // Destroyed after the table entries are gone, so ById cannot return a dangling pointer to one
    // of them.
    g_compareOperators.clear();
}

}  // namespace kor::config
