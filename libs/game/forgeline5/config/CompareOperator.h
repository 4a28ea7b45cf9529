#pragma once

#include "core/Variant.h"

#include <cstdint>
#include <unordered_set>

namespace kor::config {

class DbIndex;

// A set of database row ids.
using DbRowSet = std::unordered_set<std::int32_t>;

// Compare(a, b): 0 when the kinds differ; -1, 0, 1 for two integers of one width; for two strings the
// byte-wise comparison over the shorter length, then the shorter first; 0 for any other kind.
std::int32_t CompareValues(const Variant& a, const Variant& b);
// False when the kinds differ; a < b for integers, CompareValues < 0 for strings, else false.
bool LessValues(const Variant& a, const Variant& b);

// A database-filter comparison operator (ids 1 to 5), process-wide and registered in the operator
// table by the definition manager. Main thread.
class CompareOperator {
public:
    virtual ~CompareOperator() = default;

    // Adds the rows of the column's sorted index whose values pass the operator against value.
    virtual void FilterColumn(DbRowSet& rows, const DbIndex& index, const Variant& value, std::uint32_t column) const = 0;
    // FilterColumn on column 0.
    void Filter(DbRowSet& rows, const DbIndex& index, const Variant& value) const { FilterColumn(rows, index, value, 0); }
    virtual bool Test(const Variant& a, const Variant& b) const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetLabel() const = 0;
    virtual std::int32_t GetId() const = 0;

    // The registered operator of an id, or null.
    static const CompareOperator* ById(std::int32_t id);
    // Registers an operator under its id; an id present already keeps its operator (false).
    static bool Register(const CompareOperator* op);
};

// Makes and registers the five operators (ids 1 to 5 in that order) unless they exist.
void MakeCompareOperators();
// Destroys them and empties the table.
void FreeCompareOperators();

}  // namespace kor::config
