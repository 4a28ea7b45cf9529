#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::game {

// Where the row-taking commands get rows from when a query left one: a list (random access) or a
// lazy walk over a column index.
class DBRowSource {
public:
    virtual ~DBRowSource() = default;
    // The next row, or false at the end.
    virtual bool Next(std::int32_t& row) = 0;
    virtual bool HasRandomAccess() const = 0;
    // Moves past up to n rows; the number passed.
    virtual std::int32_t Skip(std::int32_t n) = 0;
    // The row at an index (random access only), or false.
    virtual bool Get(std::int32_t index, std::int32_t& row) const = 0;
    virtual std::int32_t Count() const = 0;
};

// The database commands' current search, one per script runner and shared by its scripts: the
// result rows with their cursor and table (-1 when not tied to one), or a row source that answers
// in their place. Every search empties it before filling it.
struct DbSearchState {
    std::vector<std::int32_t> rows;
    std::int32_t cursor = 0;
    std::int32_t table = -1;
    std::unique_ptr<DBRowSource> source;

    void Clear()
    {
        rows.clear();
        cursor = 0;
        table = -1;
        source.reset();
    }
};

}  // namespace kor::game
