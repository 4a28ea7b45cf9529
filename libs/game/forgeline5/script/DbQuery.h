#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbSearchState.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::game {

class DbIndexCache;

// Walks a row array of an index record from one end, handing out the rows that pass a filter (every
// row without one). It holds the record, so the cache dropping it cannot free the rows under it.
class DBRowIterator {
public:
    DBRowIterator(shared_ptr<config::DbIndex> index, const std::vector<std::int32_t>& rows,
                  shared_ptr<DBFilter> filter, bool ascending);

    // The next passing row, or false at the end (and at every call after it).
    bool Next(std::int32_t& row);
    const shared_ptr<DBFilter>& GetFilter() const { return m_filter; }

private:
    shared_ptr<config::DbIndex> m_index;
    const std::vector<std::int32_t>* m_rows;
    shared_ptr<DBFilter> m_filter;
    std::int64_t m_position;
    std::int64_t m_end;
    std::int64_t m_step;
};

// The rows of a finished query.
class DBRowList final : public DBRowSource {
public:
    explicit DBRowList(std::vector<std::int32_t> rows) : m_rows(std::move(rows)) {}

    bool Next(std::int32_t& row) override;
    bool HasRandomAccess() const override { return true; }
    std::int32_t Skip(std::int32_t n) override;
    bool Get(std::int32_t index, std::int32_t& row) const override;
    std::int32_t Count() const override { return static_cast<std::int32_t>(m_rows.size()); }

private:
    std::vector<std::int32_t> m_rows;
    std::size_t m_cursor = 0;
};

// The rows of a query taken lazily: only the rows asked for are tested.
class DBIteratorRowSource final : public DBRowSource {
public:
    explicit DBIteratorRowSource(DBRowIterator iterator) : m_iterator(std::move(iterator)) {}

    bool Next(std::int32_t& row) override { return m_iterator.Next(row); }
    bool HasRandomAccess() const override { return false; }
    std::int32_t Skip(std::int32_t n) override;
    bool Get(std::int32_t, std::int32_t&) const override { return false; }
    // Unknown until walked.
    std::int32_t Count() const override { return 0; }

private:
    DBRowIterator m_iterator;
};

// Filtered, sorted and limited queries over the column indexes. Errors are format texts.
struct DBQuery {
    // The rows of the filter's table in the sort field's order (its column index, ascending value
    // order; equal values in index order), or in master index order for sort field -1.
    static std::optional<DBRowIterator> MakeRowIterator(DbIndexCache* indexes, const shared_ptr<DBFilter>& filter,
                                                        std::int32_t sortField, bool ascending, const char*& error);
    // Skips the first skipRows passing rows and collects up to maxRows (-1: all) into a row list that
    // becomes the state's source. maxRows 0 returns 0 leaving the state as it was; an error leaves
    // it as well.
    static std::int32_t Run(DbSearchState& state, DbIndexCache* indexes, const shared_ptr<DBFilter>& filter,
                            std::int32_t sortField, bool ascending, std::int32_t maxRows, std::int32_t skipRows,
                            const char*& error);
};

}  // namespace kor::game
