// The server-table messages against payloads written by the game peer's field writer.
#include "sk2client/services/DataTable.h"
#include "sk2client/services/ServerTableMessages.h"

#include "game-peer/PeerFields.h"
#include "game/forgeline5/net/tests/PeerFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Keys = std::vector<std::int32_t>;
using peer::PeerFields;

class ServerTableMessagesTest : public net::testing::HandlerFixture {
protected:
    void SetUp() override { RegisterServerTableHandlers(server, tables); }

    // Message 138 of the given tables: ids, row keys (pins -1 unless given), column keys, cells
    // all set to row * 10 + column.
    struct WireTable {
        std::int32_t id;
        Keys rows;
        Keys columns;
    };
    static Bytes Replace(const std::vector<WireTable>& list)
    {
        PeerFields f;
        f.Byte(static_cast<std::int32_t>(list.size()));
        for (const WireTable& t : list) {
            f.Field(static_cast<std::uint32_t>(t.id), "q0 q1 q2 q3").Byte(static_cast<std::int32_t>(t.rows.size()));
            for (const std::int32_t key : t.rows)
                f.Field(static_cast<std::uint32_t>(key), "q0 q1 q2 q3");
            f.Byte(static_cast<std::int32_t>(t.columns.size()));
            for (const std::int32_t key : t.columns)
                f.Field(static_cast<std::uint32_t>(key), "q0 q1 q2 q3");
            for (std::size_t r = 0; r < t.rows.size(); ++r) {
                f.Byte(0xFF);  // pin -1
                for (std::size_t c = 0; c < t.columns.size(); ++c)
                    f.Byte(1).Field(static_cast<std::uint32_t>(r * 10 + c), "q0 q1 q2 q3");
            }
        }
        return f.Take();
    }
    Keys Ids() const
    {
        Keys ids;
        for (const DataTable& t : tables.GetTables())
            ids.push_back(t.GetId());
        return ids;
    }
    DataTable& First() { return tables.GetTables().front(); }

    DataTableList tables;
};

TEST_F(ServerTableMessagesTest, ReplaceKeepsTheLimitsAndDropsRepeatedIds)
{
    Keys manyRows, manyColumns;
    for (std::int32_t i = 0; i < 45; ++i)
        manyRows.push_back(100 + i);
    for (std::int32_t i = 0; i < 10; ++i)
        manyColumns.push_back(i);
    manyRows[3] = manyRows[2];  // a repeated key: dropped
    ASSERT_EQ(Run(138, Replace({{7, manyRows, manyColumns}, {8, {1}, {1}}, {7, {2}, {2}}})),
              net::HandlerResult::Done);
    EXPECT_EQ(Ids(), (Keys{7, 8}));
    EXPECT_EQ(First().GetRowKeys().size(), DataTable::kMaxRows);
    EXPECT_EQ(First().GetColumns().size(), DataTable::kMaxColumns);
    // Wire row 4 landed in place 3 (row 3 was dropped): its cells came with it.
    EXPECT_EQ(First().GetCell(3, 5), 45);
    EXPECT_EQ(buffer.Remaining(), 0u);

    // Six tables: the sixth is dropped. A short message keeps what was there.
    EXPECT_EQ(Run(138, Replace({{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}, {5, {}, {}}, {6, {}, {}}})),
              net::HandlerResult::Done);
    EXPECT_EQ(Ids(), (Keys{1, 2, 3, 4, 5}));
    Bytes cut = Replace({{9, {1, 2}, {3}}});
    cut.pop_back();
    EXPECT_EQ(Run(138, cut), net::HandlerResult::Malformed);
    EXPECT_EQ(Ids(), (Keys{1, 2, 3, 4, 5}));
}

TEST_F(ServerTableMessagesTest, SmallMessagesEditTablesColumnsAndRows)
{
    // 143: id in order B, position 128 minus; full or repeated ids change nothing.
    auto add = [](std::int32_t id, std::int32_t position) {
        return PeerFields().Field(static_cast<std::uint32_t>(id), "q2 q3 q0 q1").Sub128(position).Take();
    };
    Run(143, add(1, -1));
    Run(143, add(2, 0));
    Run(143, add(2, -1));
    EXPECT_EQ(Ids(), (Keys{2, 1}));
    for (std::int32_t id = 3; id <= 6; ++id)
        Run(143, add(id, -1));
    EXPECT_EQ(Ids(), (Keys{2, 1, 3, 4, 5}));
    // 201: byte 0 removes the first table, byte 0xFF (negated: 1) the second.
    Run(201, {0});
    EXPECT_EQ(Ids(), (Keys{1, 3, 4, 5}));
    Run(201, {0xFF});
    EXPECT_EQ(Ids(), (Keys{1, 4, 5}));
    // A position naming no table changes nothing.
    Run(201, {0xF0});
    EXPECT_EQ(Ids(), (Keys{1, 4, 5}));

    // 186 adds rows, 152 with position byte 1 (-1) appends a column with an empty cell in every row.
    auto row = [](std::int32_t key, std::int32_t position) {
        return PeerFields().Field(static_cast<std::uint32_t>(key), "q1 q0 q3 q2").Negated(position).Add128(0).Take();
    };
    for (std::int32_t key = 10; key < 15; ++key)
        Run(186, row(key, -1));
    EXPECT_EQ(Run(152, PeerFields().Field(77, "q1 q0 q3 q2").Add128(0).Byte(1).Take()), net::HandlerResult::Done);
    EXPECT_EQ(First().GetColumns(), Keys{77});
    EXPECT_EQ(First().GetCell(4, 0), DataTable::kEmptyCell);

    // 183: table 0, row 1, column 0 = 5; the single byte 0xFF changes nothing.
    Run(183, PeerFields().Byte(0).Byte(1).Byte(0).Field(5, "q0 q1 q2 q3").Byte(0xFF).Byte(0xFF).Byte(0xFF).Take());
    EXPECT_EQ(First().GetCell(1, 0), 5);
    EXPECT_EQ(Run(183, {0xFF}), net::HandlerResult::Done);
    // 204 empties that cell again.
    Run(204, PeerFields().Add128(1).Add128(0).Add128(0).Take());
    EXPECT_EQ(First().GetCell(1, 0), DataTable::kEmptyCell);

    // 169 flag 127 pins row 3 at 3; an AddRow at 0 leaves it at 3.
    Run(169, PeerFields().Byte(127).Negated(0).Byte(3).Take());
    Run(186, row(99, 0));
    EXPECT_EQ(First().GetRowKeys(), (Keys{99, 10, 11, 13, 12, 14}));
    EXPECT_EQ(First().GetRowHints()[3], 3);
    // 196 removes row 0 and packs the free rows; the held row stays at 3.
    Run(196, PeerFields().Sub128(0).Byte(0).Take());
    EXPECT_EQ(First().GetRowKeys(), (Keys{10, 11, 12, 13, 14}));
    EXPECT_EQ(First().GetRowHints()[3], 3);
    // 161 moves row 0 to 4; held rows are held where they now are.
    Run(161, PeerFields().Add128(0).Negated(0).Sub128(4).Take());
    EXPECT_EQ(First().GetRowKeys(), (Keys{11, 12, 13, 14, 10}));
    EXPECT_EQ(First().GetRowHints()[2], 2);

    // 214 moves and 154 removes a column.
    Run(152, PeerFields().Field(78, "q1 q0 q3 q2").Add128(0).Byte(1).Take());
    Run(214, PeerFields().Add128(1).Byte(0).Add128(0).Take());
    EXPECT_EQ(First().GetColumns(), (Keys{78, 77}));
    Run(154, PeerFields().Add128(0).Byte(0).Take());
    EXPECT_EQ(First().GetColumns(), Keys{77});
    // Positions naming no column or row change nothing.
    Run(154, PeerFields().Add128(5).Byte(0).Take());
    Run(196, PeerFields().Sub128(0).Byte(30).Take());
    EXPECT_EQ(First().GetColumns(), Keys{77});
    EXPECT_EQ(First().GetRowKeys().size(), 5u);
}

}  // namespace
}  // namespace kor
