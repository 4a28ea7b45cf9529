#pragma once

#include <cstdint>

namespace kor::config {

// A database-filter comparison operator (ids 1 to 5), process-wide and registered in the operator
// table by the definition manager. Main thread.
class CompareOperator {
public:
    explicit CompareOperator(std::int32_t id) : m_id(id) {}
    std::int32_t GetId() const { return m_id; }
    // The registered operator of an id, or null.
    static const CompareOperator* ById(std::int32_t id);

private:
    std::int32_t m_id;
};

// Makes and registers the five operators (ids 1 to 5 in that order) unless they exist.
void MakeCompareOperators();
// Destroys them and empties the table.
void FreeCompareOperators();

}  // namespace kor::config
