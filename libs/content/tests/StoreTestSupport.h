/*
 * Gives store tests blocking calls on top of the store's queued, callback-driven interface. Each
 * helper queues an operation, pumps until a callback has recorded the outcome, and returns it; a
 * wait that runs out is recorded as a test failure without stopping the test. A separate SQLite
 * connection lets a test inspect or prepare the file without going through the store.
 */
#pragma once

#include "content/cache/SqlKeyValueStore.h"
#include "content/cache/SqliteSetup.h"
#include "content/testing/TempCacheRoots.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::testing {

// The bytes of text, without a terminator.
inline std::span<const std::uint8_t> TextBytes(std::string_view text)
{
    // The span only borrows the characters, so text must stay alive while it is used.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The answer to one queued get.
struct GetAnswer {
    bool answered = false;
    // Stays unset after a failure, which keeps a missing value apart from a stored value of zero
    // length.
    std::optional<std::string> value;
    std::int32_t error = 0;
    std::string errorText;
};

inline GetAnswer GetValue(SqlKeyValueStore& store, std::string_view key)
{
    // Both callbacks share ownership of the answer, so one that arrives after the wait has given
    // up still has a live object to write to.
    auto answer = std::make_shared<GetAnswer>();
    store.QueueGet(
        key,
        [answer](const std::string&, std::span<const std::uint8_t> value) {
            answer->answered = true;
            answer->value = std::string(value.begin(), value.end());
        },
        [answer](const std::string&, std::int32_t error, const std::string& text) {
            answer->answered = true;
            answer->error = error;
            answer->errorText = text;
        });
    EXPECT_TRUE(PumpUntil([&] { return answer->answered; })) << "no answer for " << key;
    return *answer;
}

// Every row of a category, in delivery order, and what ended the enumeration.
struct Enumeration {
    // A list and not a map, so that delivery order and repeated keys remain visible to the test.
    std::vector<std::pair<std::string, std::string>> rows;
    bool ended = false;        // "--end--" arrived
    std::int32_t error = 0;    // or a failure
    int answersAfterEnd = 0;   // anything after the end marker is a fault
};

inline Enumeration ReadCategory(SqlKeyValueStore& store, std::string_view category)
{
    auto result = std::make_shared<Enumeration>();
    // Category "Config" becomes the pattern "Config\*", which asks for its rows one callback at a
    // time.
    store.QueueGet(
        std::string(category) + "\\*",
        [result](const std::string& key, std::span<const std::uint8_t> value) {
            // Tested before the marker, so a second "--end--" counts as a late answer too.
            if (result->ended || result->error)
                ++result->answersAfterEnd;
            else if (key == "--end--")
                result->ended = true;
            else
                result->rows.emplace_back(key, std::string(value.begin(), value.end()));
        },
        [result](const std::string&, std::int32_t error, const std::string&) {
            if (result->ended || result->error)
                ++result->answersAfterEnd;
            else
                result->error = error;
        });
    EXPECT_TRUE(PumpUntil([&] { return result->ended || result->error != 0; })) << "no end for " << category;
    // This is a copy, so it holds only the late answers that came in before the wait returned.
    return *result;
}

// Sorts by key, and for a repeated key keeps the first row delivered.
inline std::map<std::string, std::string> RowsOf(const Enumeration& e) { return {e.rows.begin(), e.rows.end()}; }

// Returns once every operation queued before it has run: a put with a completion.
inline void Flush(SqlKeyValueStore& store)
{
    bool done = false;
    // A category store needs a category in the key. The marker row stays in the store afterwards,
    // so tests that count rows in the whole file must allow for it.
    const std::string key = store.GetLayout() == StoreLayout::Category ? "flush\\marker" : "flush-marker";
    // Failure also ends the wait: what matters is that the put's turn came, not that it was
    // stored.
    store.QueuePut(key, TextBytes("1"), [&](const std::string&) { done = true; },
                   [&](const std::string&, std::int32_t, const std::string&) { done = true; });
    EXPECT_TRUE(PumpUntil([&] { return done; }));
}

inline bool PutAndWait(SqlKeyValueStore& store, std::string_view key, std::string_view value)
{
    // 0 is unanswered, 1 stored and 2 failed. A wait that runs out leaves 0 and so also returns
    // false.
    int state = 0;
    store.QueuePut(key, TextBytes(value), [&](const std::string&) { state = 1; },
                   [&](const std::string&, std::int32_t, const std::string&) { state = 2; });
    EXPECT_TRUE(PumpUntil([&] { return state != 0; }));
    return state == 1;
}

// A raw connection for looking at or preparing a store file behind the store's back.
class RawDatabase {
public:
    explicit RawDatabase(const std::string& path)
    {
        // Comes before the open because SQLite takes its process-wide configuration before it
        // initialises, and opening a connection initialises it.
        ConfigureSqlite();
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    }
    // sqlite3_close_v2 accepts a null handle, so a failed open needs no special case.
    ~RawDatabase() { sqlite3_close_v2(m_db); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void Exec(const std::string& sql)
    {
        char* message = nullptr;
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
        // Message is null when the statements succeed, and sqlite3_free ignores null.
        sqlite3_free(message);
    }

    // The first column of every row, as text ("<null>" for NULL).
    std::vector<std::string> Column(const std::string& sql)
    {
        std::vector<std::string> rows;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        // A failed prepare leaves the statement null; the expectation has recorded it, and the
        // result is then an empty list.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            // The text belongs to the statement and is valid only until the next step, so it is
            // copied here.
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        sqlite3_finalize(statement);
        return rows;
    }

    std::string Scalar(const std::string& sql)
    {
        std::vector<std::string> rows = Column(sql);
        // No rows gives an empty string, whereas a NULL in the first row gives "<null>".
        return rows.empty() ? std::string() : rows[0];
    }

private:
    sqlite3* m_db = nullptr;
};

}  // namespace kor::testing
