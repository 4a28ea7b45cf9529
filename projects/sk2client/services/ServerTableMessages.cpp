/*
 * Keeps a list of data tables in step with the server by decoding messages that replace, add,
 * remove, move or edit tables, rows, columns and cells. Attach wraps each reader in a handler that
 * turns the buffer's failure state into the result, so the readers themselves return nothing. The
 * readers work on the one list passed at registration and take their fields strictly in wire
 * order. A table index that names no table still has its message read to the end, but changes
 * nothing.
 */
#include "sk2client/services/ServerTableMessages.h"

#include "sk2client/services/DataTable.h"

#include "core/log/Logger.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/FieldReader.h"
#include "game/forgeline5/net/ServerConnection.h"

#include <string>
#include <vector>

namespace kor {
namespace {

using net::Buffer;
using net::ByteForm;
using net::ReadByteAs;

constexpr std::uint8_t kListEnd = 0xFF;
constexpr std::int32_t kPinFlag = 127;

// Bytes 128 to 255 become -128 to -1, so 0xFF gives -1 and 5 stays 5.
std::int32_t Signed(std::uint8_t value) { return static_cast<std::int8_t>(value); }

// Reads the fields, then applies them only when all were there; a short payload is dropped.
template <class Read>
void Attach(net::ServerConnection& server, std::int32_t opcode, Read read)
{
    // The handler keeps its own copies of opcode and read, because it runs long after this call
    // has returned.
    server.AttachHandler(opcode, [opcode, read](Buffer& payload, std::int32_t&, crypto::Isaac*) mutable {
        read(payload);
        if (!payload.HasFailed())
            return net::HandlerResult::Done;
        core::Logger::Get().Write("server message " + std::to_string(opcode) + ": payload too short, dropped",
                                  kLogWarning);
        return net::HandlerResult::Malformed;
    });
}

// One table of the replace message. Rows and columns beyond the table's limits and repeated keys are
// read and dropped; where each wire row and column landed (-1: dropped) places the pins and cells.
DataTable ReadTable(Buffer& b)
{
    DataTable table(b.ReadInt32());
    // The count is a single byte, so at most 255 keys follow, whatever number of them the table
    // accepts.
    std::vector<std::int32_t> rowAt(b.ReadUInt8());
    for (auto& at : rowAt)
        at = table.AddRow(b.ReadInt32(), -1);
    std::vector<std::int32_t> columnAt(b.ReadUInt8());
    for (auto& at : columnAt)
        at = table.AddColumn(b.ReadInt32(), -1);
    // With rowAt {0, -1} and two columns, the second row's pin and both its cells are still read
    // but not stored. Skipping the reads instead would make the next table start in the middle of
    // this one.
    for (const std::int32_t row : rowAt) {
        const std::int32_t pin = Signed(b.ReadUInt8());
        if (row >= 0)
            table.SetRowHint(row, pin);
        for (const std::int32_t column : columnAt) {
            const bool present = b.ReadUInt8() != 0;
            // An absent cell is only its zero flag byte; the four value bytes follow only when the
            // flag is set.
            const std::int32_t value = present ? b.ReadInt32() : DataTable::kEmptyCell;
            if (row >= 0 && column >= 0)
                table.SetCell(row, column, value);
        }
        // Ends the walk once the payload has run out; the caller then discards the partly filled
        // table.
        if (b.HasFailed())
            break;
    }
    return table;
}

}  // namespace

void RegisterServerTableHandlers(net::ServerConnection& server, DataTableList& tables)
{
    DataTableList* set = &tables;

    Attach(server, kServerTableReplaceMessage, [set](Buffer& b) {
        // The new tables are built aside and moved in only after the whole payload was read, so a
        // short message leaves the current list as it was.
        DataTableList replaced;
        const std::int32_t count = b.ReadUInt8();
        for (std::int32_t i = 0; i < count && !b.HasFailed(); ++i) {
            const DataTable table = ReadTable(b);
            if (!b.HasFailed())
                replaced.Add(table, -1);
        }
        if (b.HasFailed())
            return;
        *set = std::move(replaced);
        core::Logger::Get().Write("server tables: " + std::to_string(set->GetTables().size()) + " received", kLogInfo);
    });
    // Three nested lists, each closed by 255: tables, their rows, then column and value pairs. The
    // bytes 0, 2, 1, a value, 255, 255, 255 set row 2, column 1 of table 0. The failure test in
    // each loop ends it on a short payload that never delivers its 255.
    Attach(server, 183, [set](Buffer& b) {
        for (std::uint8_t t = b.ReadUInt8(); t != kListEnd && !b.HasFailed(); t = b.ReadUInt8()) {
            DataTable* table = set->At(t);
            for (std::uint8_t r = b.ReadUInt8(); r != kListEnd && !b.HasFailed(); r = b.ReadUInt8()) {
                for (std::uint8_t c = b.ReadUInt8(); c != kListEnd && !b.HasFailed(); c = b.ReadUInt8()) {
                    const std::int32_t value = b.ReadInt32();
                    if (table && !b.HasFailed())
                        table->SetCell(r, c, value);
                }
            }
        }
    });
    Attach(server, 143, [set](Buffer& b) {
        const std::int32_t id = net::ReadSignedOrdered(b, net::kOrderB);
        const std::int32_t position = Signed(ReadByteAs(b, ByteForm::Sub128));
        if (!b.HasFailed())
            set->Add(DataTable(id), position);
    });
    Attach(server, 201, [set](Buffer& b) {
        const std::int32_t position = Signed(ReadByteAs(b, ByteForm::Negated));
        if (!b.HasFailed())
            set->Remove(position);
    });
    // The table index comes before the position here, but after it in message 186, so the two
    // readers can't share one field order.
    Attach(server, 152, [set](Buffer& b) {
        const std::int32_t key = net::ReadSignedOrdered(b, net::kOrderA);
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Add128));
        const std::int32_t position = Signed(ReadByteAs(b, ByteForm::Negated));
        if (table && !b.HasFailed())
            table->AddColumn(key, position);
    });
    Attach(server, 154, [set](Buffer& b) {
        const std::int32_t column = ReadByteAs(b, ByteForm::Add128);
        DataTable* table = set->At(b.ReadUInt8());
        if (table && !b.HasFailed())
            table->RemoveColumn(column);
    });
    Attach(server, 214, [set](Buffer& b) {
        const std::int32_t column = ReadByteAs(b, ByteForm::Add128);
        const std::int32_t to = b.ReadUInt8();
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Add128));
        if (table && !b.HasFailed())
            table->MoveColumn(column, to);
    });
    Attach(server, 186, [set](Buffer& b) {
        const std::int32_t key = net::ReadSignedOrdered(b, net::kOrderA);
        const std::int32_t position = Signed(ReadByteAs(b, ByteForm::Negated));
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Add128));
        if (table && !b.HasFailed())
            table->AddRow(key, position);
    });
    Attach(server, 196, [set](Buffer& b) {
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Sub128));
        const std::int32_t row = b.ReadUInt8();
        if (table && !b.HasFailed())
            table->RemoveRow(row);
    });
    // The hold comes after the move, so it acts on the rows in their new order.
    Attach(server, 161, [set](Buffer& b) {
        const std::int32_t row = ReadByteAs(b, ByteForm::Add128);
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Negated));
        const std::int32_t to = ReadByteAs(b, ByteForm::Sub128);
        if (!table || b.HasFailed())
            return;
        table->MoveRow(row, to);
        table->HoldRowsWhereTheyAre();
    });
    // A first byte of 127 with row 3 gives row 3 the hint 3; another first byte with row 3 sets
    // that hint to -1.
    Attach(server, 169, [set](Buffer& b) {
        const bool hold = b.ReadUInt8() == kPinFlag;
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Negated));
        const std::int32_t row = b.ReadUInt8();
        if (table && !b.HasFailed())
            table->SetRowHint(row, hold ? row : -1);
    });
    // Clearing stores the same marker that ReadTable uses for an absent cell; the row and the
    // column stay in the table.
    Attach(server, 204, [set](Buffer& b) {
        const std::int32_t row = ReadByteAs(b, ByteForm::Add128);
        DataTable* table = set->At(ReadByteAs(b, ByteForm::Add128));
        const std::int32_t column = ReadByteAs(b, ByteForm::Add128);
        if (table && !b.HasFailed())
            table->SetCell(row, column, DataTable::kEmptyCell);
    });
}

}  // namespace kor
