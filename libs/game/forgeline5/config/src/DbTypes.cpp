/*
 * Decodes database tables, rows and indexes, and looks up values in them. A table gives its
 * columns' types and default values, and a row carries values of its own that take precedence. An
 * index has a value map for exact lookups through FindRows and, from version 2, sorted columns for
 * ranges, which the comparison operators use through Search and AddRows. Bad input marks the
 * reader as failed, which stops the decoding loops, and an index that fails to decode is left
 * without entries.
 */
#include "game/forgeline5/config/DbTypes.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <algorithm>

namespace kor::config {

// Seven bits per byte, lowest group first, with the top bit saying that more follow: 0xAC 0x02
// gives 44 + (2 << 7) = 300. Returns 0 on failure, so callers have to ask the reader whether that
// zero is real.
std::uint32_t ReadVarint(io::ByteReader& reader)
{
    std::uint32_t value = 0;
    for (std::uint32_t shift = 0; shift < 35; shift += 7) {
        const std::uint8_t byte = reader.ReadUInt8();
        if (reader.HasFailed())
            return 0;
        value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
    // Five bytes cover 32 bits, so a fifth byte that still asks for more is malformed.
    reader.MarkFailed();
    return 0;
}

namespace {

// u8 n, then n smart numbers naming script variable types (unknown: none).
void ReadColumnTypes(io::ByteReader& reader, DbColumn& column)
{
    const std::uint8_t count = reader.ReadUInt8();
    // An unknown type stays as null to keep the later positions in step; ReadColumnValues fails if
    // it meets one.
    column.types.assign(count, nullptr);
    for (auto& type : column.types)
        type = ScriptVarType::ById(reader.ReadSmart());
}

// A smart number r, then r rows of one value per type. A type without a base value type cannot be
// read past: the reader fails.
void ReadColumnValues(io::ByteReader& reader, DbColumn& column)
{
    const std::int32_t rows = reader.ReadSmart();
    column.values.clear();
    // Without types a row has no width, so nothing follows the count.
    if (column.types.empty() || reader.HasFailed())
        return;
    // Every value takes at least one byte.
    if (static_cast<std::size_t>(rows) * column.types.size() > reader.Remaining()) {
        // Tested before the reserve below, so a corrupt row count cannot request a huge
        // allocation.
        reader.MarkFailed();
        return;
    }
    column.values.reserve(static_cast<std::size_t>(rows) * column.types.size());
    for (std::int32_t row = 0; row < rows && !reader.HasFailed(); ++row) {
        for (const ScriptVarType* type : column.types) {
            const ValueTypeHandler* base = type ? type->GetBase() : nullptr;
            if (!base) {
                reader.MarkFailed();
                return;
            }
            // Values lie flat, row after row: with two types, the second value of row 1 is at
            // index 1 * 2 + 1 = 3.
            column.values.push_back(base->Read(reader));
        }
    }
}

// Marks the reader as failed when the index is out of range, so the caller's result and the
// reader's state agree.
bool ColumnIndexFits(io::ByteReader& reader, std::uint32_t index, std::vector<DbColumn>& columns)
{
    if (index < columns.size())
        return true;
    reader.MarkFailed();
    return false;
}

}  // namespace

const LoadResult& DbTableType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (opcode == 1) {
        std::string text;
        reader.ReadString(text);
        name.SetString(text);
    } else if (opcode == 2) {
        reader.Skip(4);
        columns.assign(reader.ReadUInt8(), {});
        while (!reader.HasFailed()) {
            const std::uint8_t index = reader.ReadUInt8();
            // 255 ends the column list and is tested first, otherwise the end mark would be taken
            // for a bad index.
            if (index == 255 || !ColumnIndexFits(reader, index, columns))
                break;
            // Stays valid through the inner loop, since the column count was fixed above and the
            // vector does not grow.
            DbColumn& column = columns[index];
            column.present = true;
            while (!reader.HasFailed()) {
                const std::uint8_t sub = reader.ReadUInt8();
                if (sub == 0)
                    break;
                // Types have to arrive before values, because ReadColumnValues takes the width and
                // the reading method from column.types.
                if (sub == 1)
                    ReadColumnTypes(reader, column);
                else if (sub == 2)
                    ReadColumnValues(reader, column);
                else if (sub == 3)
                    reader.ReadString(column.label);
            }
        }
    }
    return DecodedReady();
}

const LoadResult& DbRowType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    if (opcode == 3) {
        // Columns that the data does not name keep present unset and have no values, so lookups
        // fall back to the table's.
        columns.assign(reader.ReadUInt8(), {});
        while (!reader.HasFailed()) {
            const std::uint8_t index = reader.ReadUInt8();
            if (index == 255 || !ColumnIndexFits(reader, index, columns))
                break;
            DbColumn& column = columns[index];
            column.present = true;
            // A row repeats its column types ahead of the values and uses no sub-opcodes, unlike a
            // table.
            ReadColumnTypes(reader, column);
            ReadColumnValues(reader, column);
        }
    } else if (opcode == 4) {
        tableId = static_cast<std::int32_t>(ReadVarint(reader));
    }
    return DecodedReady();
}

namespace {

// A base value type id byte (0 to 3); any other fails the reader.
const ValueTypeHandler* ReadBaseType(io::ByteReader& reader)
{
    const std::uint8_t id = reader.ReadUInt8();
    const ValueTypeHandler* base = reader.HasFailed() ? nullptr : GetValueTypeHandler(id);
    if (!base)
        reader.MarkFailed();
    return base;
}

// A count that needs at least one byte per item within what is left; else the reader fails.
std::uint32_t ReadCount(io::ByteReader& reader)
{
    const std::uint32_t count = ReadVarint(reader);
    if (count > reader.Remaining()) {
        reader.MarkFailed();
        return 0;
    }
    return count;
}

}  // namespace

bool DbIndex::DecodeValueMap(io::ByteReader& reader)
{
    const std::uint32_t columns = ReadCount(reader);
    m_valueMap.assign(columns, {});
    for (auto& column : m_valueMap) {
        const ValueTypeHandler* base = ReadBaseType(reader);
        const std::uint32_t entries = ReadCount(reader);
        // ReadBaseType has already marked the reader as failed in this case.
        if (!base)
            return false;
        column.reserve(entries);
        for (std::uint32_t i = 0; i < entries && !reader.HasFailed(); ++i) {
            Variant value = base->Read(reader);
            const std::uint32_t count = ReadCount(reader);
            // ReadCount has bounded the count by the bytes left, which also bounds this
            // allocation.
            std::vector<std::int32_t> rows(count);
            for (auto& row : rows)
                row = static_cast<std::int32_t>(ReadVarint(reader));
            // Inserting in order keeps the column sorted whatever order the data comes in, as the
            // binary search in FindRows requires.
            auto at = std::lower_bound(column.begin(), column.end(), value,
                                       [](const ValueRows& entry, const Variant& v) { return LessValues(entry.value, v); });
            // A value met again replaces its earlier row list. The types are compared as well,
            // because values of different types are not less either way and would pass for equal.
            if (at != column.end() && !LessValues(value, at->value) && at->value.GetType() == value.GetType())
                at->rows = std::move(rows);
            else
                column.insert(at, ValueRows{std::move(value), std::move(rows)});
        }
    }
    return !reader.HasFailed();
}

bool DbIndex::DecodeSorted(io::ByteReader& reader)
{
    m_flags = reader.ReadUInt8();
    const std::uint32_t columns = ReadCount(reader);
    m_sorted.assign(columns, {});
    for (auto& column : m_sorted) {
        const ValueTypeHandler* base = ReadBaseType(reader);
        const std::uint32_t count = ReadCount(reader);
        const std::uint32_t total = ReadCount(reader);
        if (!base || reader.HasFailed())
            return false;
        column.values.reserve(count);
        for (std::uint32_t i = 0; i < count && !reader.HasFailed(); ++i)
            column.values.push_back(base->Read(reader));
        column.rows.resize(total);
        for (auto& row : column.rows)
            row = static_cast<std::int32_t>(ReadVarint(reader));
        // One entry more than there are values, so that the run of value k ends at first[k + 1].
        // Sizes 2, 1, 3 give 0, 2, 3, 6.
        column.first.resize(static_cast<std::size_t>(count) + 1);
        // 64 bits wide, so adding a large size cannot wrap round and slip under the total.
        std::uint64_t position = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            column.first[k] = static_cast<std::uint32_t>(position);
            position += ReadVarint(reader);
            // Sizes past the row-id total would address rows that are not there.
            if (position > total) {
                reader.MarkFailed();
                return false;
            }
        }
        column.first[count] = static_cast<std::uint32_t>(position);
        if (reader.HasFailed())
            return false;
    }
    return !reader.HasFailed();
}

bool DbIndex::Decode(std::span<const std::uint8_t> bytes)
{
    io::ByteReader reader(bytes);
    m_version = 0;
    m_flags = 0;
    m_valueMap.clear();
    m_sorted.clear();
    // A first byte of 255 introduces a version byte. Otherwise nothing is consumed, the version
    // stays 0 and the same byte starts the column count.
    if (!bytes.empty() && bytes[0] == 255) {
        reader.ReadUInt8();
        m_version = reader.ReadUInt8();
    }
    bool ok = !reader.HasFailed() && DecodeValueMap(reader);
    if (ok && m_version > 1)
        ok = DecodeSorted(reader);
    if (!ok) {
        // Drops whatever was decoded before the failure, so lookups find nothing rather than part
        // of an index.
        m_valueMap.clear();
        m_sorted.clear();
        m_flags = 0;
    }
    return ok;
}

// Returns an empty list when the column or value is absent. The reference points into the index,
// so decoding it again invalidates it.
const std::vector<std::int32_t>& DbIndex::FindRows(const Variant& value, std::uint32_t column) const
{
    static const std::vector<std::int32_t> s_none;
    if (column >= m_valueMap.size())
        return s_none;
    const auto& entries = m_valueMap[column];
    auto at = std::lower_bound(entries.begin(), entries.end(), value,
                               [](const ValueRows& entry, const Variant& v) { return LessValues(entry.value, v); });
    // The type test is needed because CompareValues gives 0 for values of different types.
    if (at != entries.end() && at->value.GetType() == value.GetType() && CompareValues(at->value, value) == 0)
        return at->rows;
    return s_none;
}

const std::vector<std::int32_t>& DbIndex::AllRows(std::uint32_t column) const
{
    static const std::vector<std::int32_t> s_none;
    // Bit 0 of the flags makes the answer empty even when the sorted column exists.
    if ((m_flags & 1) != 0 || column >= m_sorted.size())
        return s_none;
    return m_sorted[column].rows;
}

// Binary search over values that must be in ascending CompareValues order. A hit returns its
// index, a miss returns -lo - 1, where lo is the insertion point: 25 in {10, 20, 30} would go in
// at 2 and gives -3. The extra 1 keeps a miss at position 0 distinct from a hit there.
std::int32_t DbIndex::Search(std::uint32_t column, const Variant& value) const
{
    if (column >= m_sorted.size())
        return -1;
    const auto& values = m_sorted[column].values;
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(values.size()) - 1;
    while (lo <= hi) {
        const std::int64_t middle = (lo + hi) >> 1;
        const std::int32_t c = CompareValues(values[static_cast<std::size_t>(middle)], value);
        if (c < 0)
            lo = middle + 1;
        else if (c > 0)
            hi = middle - 1;
        else
            return static_cast<std::int32_t>(middle);
    }
    return static_cast<std::int32_t>(-lo - 1);
}

// Both ends are inclusive. A range that is reversed or runs past the row list adds nothing.
void DbIndex::AddRows(DbRowSet& rows, std::uint32_t column, std::uint32_t first, std::uint32_t last) const
{
    if (column >= m_sorted.size())
        return;
    const auto& ids = m_sorted[column].rows;
    if (first > last || last >= ids.size())
        return;
    rows.reserve(rows.size() + (last - first + 1));
    for (std::uint32_t i = first; i <= last; ++i)
        rows.insert(ids[i]);
}

// The row's own values win, then the table's defaults, then an empty list. An empty column in the
// row counts as absent.
const std::vector<Variant>& DbTableType::GetColumnValues(const DbRowType& row, std::uint32_t column) const
{
    static const std::vector<Variant> s_none;
    if (column < row.columns.size() && !row.columns[column].values.empty())
        return row.columns[column].values;
    if (column < columns.size() && !columns[column].values.empty())
        return columns[column].values;
    return s_none;
}

const Variant& GetDbFieldValue(const DbTableType& table, const DbRowType& row, std::int32_t field)
{
    static const Variant s_empty;
    const std::uint32_t column = DbFieldColumn(field);
    const std::uint32_t position = DbFieldPosition(field);
    // The width comes from the table, even when the values come from the row.
    const std::uint32_t size = table.GetTupleSize(column);
    if (size == 0 || position >= size)
        return s_empty;
    const std::vector<Variant>& values = table.GetColumnValues(row, column);
    // Neither the row nor the table has values, so the default of the element's script type is
    // used, if it has one.
    if (values.empty()) {
        const ScriptVarType* type = table.GetElementType(column, position);
        return type ? type->GetDefaultValue() : s_empty;
    }
    // Reads from the first tuple: with a width of 3 the position is 0 to 2, and values from index
    // 3 on are not reached. A list shorter than one tuple gives the empty value.
    return values.size() >= size ? values[position] : s_empty;
}

// Returns a copy, because the table and row are held only by the local pointers here and a
// reference into them could dangle once those are released.
Variant GetDbFieldValue(DefinitionManager* manager, std::int32_t field, std::int32_t row)
{
    const shared_ptr<DbRowType> rowType = DefinitionOrEmpty<DbRowType>(manager, kDbRowConfigType, row);
    const shared_ptr<DbTableType> table = DefinitionOrEmpty<DbTableType>(manager, kDbTableConfigType, DbFieldTable(field));
    return GetDbFieldValue(*table, *rowType, field);
}

// Passes the concrete type, so DecodeOpcodes works with this class's own Decode.
const LoadResult& DbTableType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

const LoadResult& DbRowType::DecodeAll(io::ByteReader& reader) { return DecodeOpcodes(*this, reader); }

}  // namespace kor::config
