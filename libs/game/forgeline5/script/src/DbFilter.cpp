// Payloads (after the smart wire id; integers big-endian; every payload starts with a byte 1 that the
// reader skips):
//   indexed part (kinds 0, 6): 1, field i32, row count i32 (-1: no row set), the row ids i32 each
//   kind 0: indexed part, 1, smart base type id, the value, smart operator id
//   kind 6: indexed part, 1, smart base type id, smart count, the values ascending
//   var-ref part (kinds 4, 5): 1, smart base type id, reference field i32, smart operator id
//   kind 4: var-ref part, 1, the value;  kind 5: var-ref part, 1, value field i32
//   kind 1: 1, the child;  kinds 2, 3: 1, smart count and the indexed children, the same per row
//   kind 7: 1, flags (bit 0 case-sensitive), field i32, 0, the Windows-1252 text, 0
// Values are the base type's form; a string is a version byte 0, its text and a 0 (another version
// byte gives the empty string and ends there).
#include "game/forgeline5/script/DbFilter.h"

#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "core/text/Cp1252.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/script/DbIndexCache.h"
#include "game/forgeline5/script/ScriptState.h"

#include <algorithm>
#include <map>

namespace kor::game {
namespace {

constexpr std::uint32_t kStringBase = 2;
// Upper bound of a smart and, added to the value, the high bit that marks its two-byte form.
constexpr std::int32_t kSmartLimit = 32768;

struct KindRecord {
    std::int32_t kind;
    std::uint16_t wireId;
    DBFilter::Constructor constructor;
};

// Filled at start-up, before any script runs; read on the main thread afterwards.
struct KindRegistry {
    // Both maps hold the same records: encoding goes from a filter's kind to its wire id, decoding
    // from the wire id to its constructor.
    std::map<std::int32_t, KindRecord> byKind;
    std::map<std::uint16_t, KindRecord> byWireId;
};

KindRegistry& Registry()
{
    // A function-local static is built on first use, so a registration can run before other
    // globals are ready.
    static KindRegistry registry;
    return registry;
}

// Must agree with WriteSmart: 127 takes one byte, 128 takes two, and a value WriteSmart refuses
// counts as 0 because nothing is written for it.
std::size_t SmartSize(std::int64_t value) { return value < 0 || value >= kSmartLimit ? 0 : value < 128 ? 1 : 2; }

// Values below 128 take one byte. Larger ones take two with the top bit set, so 300 becomes 33068
// (0x812C). A negative value or one of 32768 and above fails the writer instead of being cut
// short.
bool WriteSmart(io::ByteWriter& writer, std::int64_t value)
{
    if (value < 0 || value >= kSmartLimit) {
        writer.MarkFailed();
        return false;
    }
    if (value < 128)
        writer.WriteUInt8(static_cast<std::uint8_t>(value));
    else
        writer.WriteUInt16(static_cast<std::uint16_t>(value + kSmartLimit));
    return !writer.HasFailed();
}

// A count of items of at least minBytes each: refused (reader failed) when the bytes left cannot
// hold it, so that outside data never sizes a reservation.
bool FitsCount(io::ByteReader& reader, std::int64_t count, std::size_t minBytes)
{
    // The negative test comes first because the cast would turn a negative count into a huge one.
    // The product is 64-bit, so a large 32-bit count cannot wrap: a count of 1,000,000 four-byte
    // rows with 20 bytes left is refused.
    if (count < 0 || static_cast<std::uint64_t>(count) * minBytes > reader.Remaining()) {
        reader.MarkFailed();
        return false;
    }
    return true;
}

// A smart base type id; an id outside 0-3 fails the reader (no form to read the value with).
const BaseVarType* ReadBaseType(io::ByteReader& reader)
{
    const std::int32_t id = reader.ReadSmart();
    // The id is only looked up when the read succeeded, so a leftover value from a failed read
    // never selects a type.
    const BaseVarType* type = reader.HasFailed() ? nullptr : config::GetValueTypeHandler(static_cast<std::uint32_t>(id));
    if (!type)
        reader.MarkFailed();
    return type;
}

ScriptValue ReadValue(io::ByteReader& reader, const BaseVarType& type)
{
    // Strings bypass the type's own Read and go through ReadString, the same call kind 7 uses for
    // its text. ReadValue does not report failure itself; callers rely on the reader's failed
    // state.
    if (type.GetId() != kStringBase)
        return type.Read(reader);
    std::string text;
    reader.ReadString(text, true);
    return ScriptValue(std::string_view(text));
}

// Mirrors WriteValue. A missing type adds nothing to the size, while WriteValue fails the writer
// for it.
std::size_t ValueSize(const BaseVarType* type, const ScriptValue& value)
{
    return type ? type->EncodedSize(value) : 0;
}

bool WriteValue(io::ByteWriter& writer, const BaseVarType* type, const ScriptValue& value)
{
    if (!type) {
        writer.MarkFailed();
        return false;
    }
    type->Write(writer, value);
    return !writer.HasFailed();
}

// A null child has no wire form, so one null anywhere in a tree makes the encoding of the whole
// tree fail. DecodeChild can produce such a child from an unregistered wire id.
bool WriteChild(io::ByteWriter& writer, const shared_ptr<DBFilter>& child)
{
    if (!child) {
        writer.MarkFailed();
        return false;
    }
    return DBFilter::Encode(writer, *child);
}

std::size_t ChildSize(const shared_ptr<DBFilter>& child) { return child ? DBFilter::EncodedSize(*child) : 0; }

void WarnMalformed(const char* what)
{
    core::Logger::Get().Write(std::string("db filter: malformed filter refused: ") + what, kLogWarning);
}

// Orders values by the script-value comparison (one base type per set).
bool LessScriptValue(const ScriptValue& a, const ScriptValue& b) { return config::CompareValues(a, b) < 0; }

}  // namespace

// ---- registry, decoding and encoding

bool DBFilter::RegisterKind(std::int32_t kind, std::uint16_t wireId, Constructor constructor)
{
    KindRegistry& registry = Registry();
    // Both keys are checked before either map changes, so a refused registration leaves the maps
    // in step. The first registration of a kind or wire id wins.
    if (!constructor || registry.byKind.count(kind) != 0 || registry.byWireId.count(wireId) != 0)
        return false;
    const KindRecord record{kind, wireId, constructor};
    registry.byKind.emplace(kind, record);
    registry.byWireId.emplace(wireId, record);
    return true;
}

// The results are ignored, so calling this again changes nothing, and a kind registered earlier
// keeps its constructor.
void DBFilter::RegisterStandardKinds()
{
    // The position in this array is the kind and the wire id is one more: DBFilterValueInSet
    // stands at 6, so it is kind 6 with wire id 7. Reordering the entries would change what
    // existing bytes decode to.
    const Constructor constructors[] = {&DBFilterCompareValueField::Read, &DBFilterLogicalChild::Read,
                                        &DBFilterLogical::ReadAnd,        &DBFilterLogical::ReadOr,
                                        &DBFilterCompareVarRefField::Read, &DBFilterCompareVarRefFields::Read,
                                        &DBFilterValueInSet::Read,        &DBFilterStringContains::Read};
    for (std::int32_t kind = 0; kind < 8; ++kind)
        RegisterKind(kind, static_cast<std::uint16_t>(kind + 1), constructors[kind]);
}

// Reads one wire id and hands the payload to the constructor registered for it. Logical
// constructors call back in here with depth + 1, so this one check bounds the recursion for the
// whole tree.
shared_ptr<DBFilter> DBFilter::DecodeChild(io::ByteReader& reader, const DbFilterWorld& world, std::uint32_t depth)
{
    if (depth > kMaxDepth) {
        reader.MarkFailed();
        return {};
    }
    const std::int32_t wireId = reader.ReadSmart();
    if (reader.HasFailed())
        return {};
    const auto& byWireId = Registry().byWireId;
    const auto found = byWireId.find(static_cast<std::uint16_t>(wireId));
    // An unregistered wire id gives null without failing the reader. A caller therefore has to
    // tell a null filter from a failed reader, and only the latter makes Decode log a warning.
    if (found == byWireId.end())
        return {};
    shared_ptr<DBFilter> filter = found->second.constructor(world, reader, depth);
    // Constructors may return a half-read filter when the bytes run out; it is dropped here, so
    // they need not check after every last read.
    return reader.HasFailed() ? shared_ptr<DBFilter>() : filter;
}

shared_ptr<DBFilter> DBFilter::Decode(io::ByteReader& reader, const DbFilterWorld& world)
{
    shared_ptr<DBFilter> filter = DecodeChild(reader, world, 0);
    if (reader.HasFailed()) {
        WarnMalformed("nesting too deep, a count above the bytes left, an unknown base type or bytes ending early");
        return {};
    }
    return filter;
}

// Writes the wire id and then the payload, recursing through WriteChild for nested filters. Go by
// the return value: a payload writer can return false without marking the writer failed, for
// example when a value has no base type.
bool DBFilter::Encode(io::ByteWriter& writer, const DBFilter& filter)
{
    const auto& byKind = Registry().byKind;
    const auto found = byKind.find(filter.Kind());
    if (found == byKind.end()) {
        writer.MarkFailed();
        return false;
    }
    return WriteSmart(writer, found->second.wireId) && filter.EncodePayload(writer) && !writer.HasFailed();
}

// Has to follow Encode byte for byte, since each PayloadSize repeats the layout of its
// EncodePayload. Change the two together. An unregistered kind gives 0.
std::size_t DBFilter::EncodedSize(const DBFilter& filter)
{
    const auto& byKind = Registry().byKind;
    const auto found = byKind.find(filter.Kind());
    return found == byKind.end() ? 0 : SmartSize(found->second.wireId) + filter.PayloadSize();
}

// Null means either a failed read or an id that ById does not know; the reader's state tells them
// apart.
const config::CompareOperator* DBFilter::ReadOperator(io::ByteReader& reader)
{
    const std::int32_t id = reader.ReadSmart();
    return reader.HasFailed() ? nullptr : config::CompareOperator::ById(id);
}

bool DBFilter::WriteOperator(io::ByteWriter& writer, const config::CompareOperator* op)
{
    // A missing operator is written as id 0, and OperatorSize counts the same id, so size and
    // bytes agree.
    return WriteSmart(writer, op ? op->GetId() : 0);
}

namespace {
std::size_t OperatorSize(const config::CompareOperator* op) { return SmartSize(op ? op->GetId() : 0); }
}  // namespace

// Checks an operator against the type of the column it will compare. On failure it returns null
// and points error at a message whose %d or %s is still unfilled; on success error is left
// untouched.
const config::CompareOperator* DBFilter::GetComparisonOperator(std::int32_t operatorId, std::int32_t field,
                                                               config::DefinitionManager* definitions,
                                                               bool mapVarReferences, const char*& error)
{
    const config::CompareOperator* op = config::CompareOperator::ById(operatorId);
    if (!op) {
        error = "No comparison operation with ID %d";
        return nullptr;
    }
    const shared_ptr<config::DbTableType> table =
        config::DefinitionOrEmpty<config::DbTableType>(definitions, config::kDbTableConfigType, config::DbFieldTable(field));
    const config::ScriptVarType* type =
        table->GetElementType(config::DbFieldColumn(field), config::DbFieldPosition(field));
    if (!type) {
        error = "The db field names a column or position the client does not have.";
        return nullptr;
    }
    std::int32_t typeId = type->GetId();
    // With mapVarReferences the operator applies to the value behind the reference, so the
    // reference type is replaced first: 210 becomes 110, which is ordered. Any type other than the
    // three listed becomes -1, which leaves only operator 3, even for a column of type 0.
    if (mapVarReferences)
        typeId = typeId == 209 ? 0 : typeId == 210 ? 110 : typeId == 211 ? 36 : -1;
    // Ints, longs and strings (and the two types stored as them) have an order; others only equality.
    const bool ordered = typeId == 0 || typeId == 1 || typeId == 110 || typeId == 36 || typeId == 68;
    // Operator 3 is accepted for every type; all others need an ordered one.
    if (op->GetId() != 3 && !ordered) {
        error = "Operation %s is not valid for vars of that type.";
        return nullptr;
    }
    return op;
}

// ---- kinds 0 and 6

DBFilterIndexedField::DBFilterIndexedField(DbIndexCache* indexes, std::int32_t field)
    : m_indexes(indexes), m_field(field)
{
    m_rows.max_load_factor(1.0f);
}

// The first call builds the row set through CollectRows, and later calls are plain set lookups. A
// set that came with the payload or through SetRowSet is used as it is and the index is never
// consulted.
bool DBFilterIndexedField::Matches(std::int32_t row)
{
    if (!m_rowSetReady) [[unlikely]] {
        if (m_indexes) {
            const shared_ptr<config::DbIndex> index = m_indexes->ColumnIndex(m_field);
            if (!DbIndexCache::IsEmpty(index))
                CollectRows(*index, config::DbFieldPosition(m_field));
        }
        // Set even when there is no index, so the lookup is not repeated for every row; the filter
        // then matches nothing from here on.
        m_rowSetReady = true;
    }
    return m_rows.count(row) != 0;
}

std::int32_t DBFilterIndexedField::TableId() const { return config::DbFieldTable(m_field); }

void DBFilterIndexedField::SetRowSet(config::DbRowSet rows)
{
    m_rows = std::move(rows);
    // The move assignment can bring the other set's load factor along, so it is set again.
    m_rows.max_load_factor(1.0f);
    m_rowSetReady = true;
}

bool DBFilterIndexedField::EncodeIndexedPart(io::ByteWriter& writer) const
{
    writer.WriteUInt8(1);
    writer.WriteInt32(m_field);
    // A set that was never built goes out as -1, which tells the decoder to build its own on first
    // use. A built but empty set goes out as 0 and stays empty after decoding.
    if (!m_rowSetReady) {
        writer.WriteInt32(-1);
    } else {
        writer.WriteInt32(static_cast<std::int32_t>(m_rows.size()));
        // Rows leave in the set's iteration order, which is unspecified, so equal filters need not
        // give equal bytes.
        for (std::int32_t row : m_rows)
            writer.WriteInt32(row);
    }
    return !writer.HasFailed();
}

// The 9 bytes are the leading byte, the field and the row count. Three collected rows give 9 + 12
// = 21.
std::size_t DBFilterIndexedField::IndexedPartSize() const { return 9 + (m_rowSetReady ? 4 * m_rows.size() : 0); }

bool DBFilterIndexedField::DecodeIndexedPart(io::ByteReader& reader)
{
    reader.ReadUInt8();
    m_field = reader.ReadInt32();
    const std::int32_t count = reader.ReadInt32();
    if (reader.HasFailed())
        return false;
    // No row set was sent: m_rowSetReady stays false, so Matches collects the rows from the local
    // index.
    if (count == -1)
        return true;
    // Below -1: an empty set that is ready (nothing to read).
    const std::int64_t n = count < 0 ? 0 : count;
    // Must come before the reserve below, which would otherwise allocate whatever size the payload
    // claims.
    if (!FitsCount(reader, n, 4))
        return false;
    config::DbRowSet rows;
    rows.reserve(static_cast<std::size_t>(n));
    // Repeated row ids collapse in the set, so it can end up smaller than the count.
    for (std::int64_t i = 0; i < n; ++i)
        rows.insert(reader.ReadInt32());
    SetRowSet(std::move(rows));
    return !reader.HasFailed();
}

DBFilterCompareValueField::DBFilterCompareValueField(DbIndexCache* indexes, std::int32_t field, ScriptValue value,
                                                     const config::CompareOperator* op)
    : DBFilterIndexedField(indexes, field), m_value(std::move(value)), m_operator(op)
{
}

void DBFilterCompareValueField::CollectRows(const config::DbIndex& index, std::uint32_t position)
{
    // Without an operator no rows are added. Matches still marks the set ready, so the filter then
    // rejects every row.
    if (m_operator)
        m_operator->FilterColumn(m_rows, index, m_value, position);
}

shared_ptr<DBFilter> DBFilterCompareValueField::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t)
{
    // Built with placeholders because the field and row set are decoded straight into the object;
    // value and operator follow below.
    auto filter = MakeShared<DBFilterCompareValueField>(world.indexes, 0, ScriptValue(), nullptr);
    if (!filter->DecodeIndexedPart(reader))
        return {};
    reader.ReadUInt8();
    const BaseVarType* type = ReadBaseType(reader);
    if (!type)
        return {};
    filter->m_value = ReadValue(reader, *type);
    // An operator id that is not known leaves m_operator null without failing the decode.
    filter->m_operator = ReadOperator(reader);
    return filter;
}

bool DBFilterCompareValueField::EncodePayload(io::ByteWriter& writer) const
{
    // The base type is not stored but taken from the value itself, here and in PayloadSize.
    const BaseVarType* type = GetBaseVarType(m_value);
    if (!EncodeIndexedPart(writer))
        return false;
    writer.WriteUInt8(1);
    return type && WriteSmart(writer, type->GetId()) && WriteValue(writer, type, m_value) &&
           WriteOperator(writer, m_operator);
}

std::size_t DBFilterCompareValueField::PayloadSize() const
{
    const BaseVarType* type = GetBaseVarType(m_value);
    return IndexedPartSize() + 1 + (type ? SmartSize(type->GetId()) : 0) + ValueSize(type, m_value) +
           OperatorSize(m_operator);
}

DBFilterValueInSet::DBFilterValueInSet(DbIndexCache* indexes, std::int32_t field, const BaseVarType* type,
                                       std::vector<ScriptValue> values)
    : DBFilterIndexedField(indexes, field), m_type(type), m_values(std::move(values))
{
    // std::unique only removes neighbours, so the sort has to come first: 5, 3, 5 becomes 3, 5.
    // The wire form also relies on this ascending order.
    std::sort(m_values.begin(), m_values.end(), LessScriptValue);
    m_values.erase(std::unique(m_values.begin(), m_values.end(),
                               [](const ScriptValue& a, const ScriptValue& b) { return config::CompareValues(a, b) == 0; }),
                   m_values.end());
}

void DBFilterValueInSet::CollectRows(const config::DbIndex& index, std::uint32_t position)
{
    // An index may hold fewer positions than the field names; the set then stays empty.
    if (position >= index.GetSorted().size())
        return;
    const config::DbIndex::SortedColumn& sorted = index.GetSorted()[position];
    for (const ScriptValue& value : m_values) {
        // A negative result means the column does not contain this value, so it adds no rows.
        const std::int32_t at = index.Search(position, value);
        if (at < 0)
            continue;
        // Entry at and the one after it bound the run of this value. With first[at] = 4 and
        // first[at + 1] = 7 the run is 4 to 6.
        const std::uint32_t first = sorted.first[static_cast<std::size_t>(at)];
        const std::uint32_t end = sorted.first[static_cast<std::size_t>(at) + 1];
        // AddRows takes an inclusive end, hence end - 1. Skipping empty runs also keeps that
        // subtraction from wrapping when end is 0.
        if (end > first)
            index.AddRows(m_rows, position, first, end - 1);
    }
}

shared_ptr<DBFilter> DBFilterValueInSet::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t)
{
    // Serves only to hold the indexed part until the values are known. The final object goes
    // through the constructor, so received values are sorted and freed of duplicates whatever
    // order they came in.
    auto filter = MakeShared<DBFilterValueInSet>(world.indexes, 0, nullptr, std::vector<ScriptValue>());
    if (!filter->DecodeIndexedPart(reader))
        return {};
    reader.ReadUInt8();
    const BaseVarType* type = ReadBaseType(reader);
    const std::int32_t count = reader.ReadSmart();
    // One byte is the least a value can take, so this bounds the reservation below.
    if (!type || !FitsCount(reader, count, 1))
        return {};
    std::vector<ScriptValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count && !reader.HasFailed(); ++i)
        values.push_back(ReadValue(reader, *type));
    auto decoded = MakeShared<DBFilterValueInSet>(world.indexes, filter->m_field, type, std::move(values));
    // The received row set has to be carried over, otherwise the new object would collect its rows
    // again from the local index.
    if (filter->m_rowSetReady)
        decoded->SetRowSet(std::move(filter->m_rows));
    return decoded;
}

bool DBFilterValueInSet::EncodePayload(io::ByteWriter& writer) const
{
    if (!EncodeIndexedPart(writer))
        return false;
    writer.WriteUInt8(1);
    // The count is a smart, so a set of 32768 or more distinct values cannot be encoded and fails
    // the writer.
    if (!m_type || !WriteSmart(writer, m_type->GetId()) ||
        !WriteSmart(writer, static_cast<std::int64_t>(m_values.size())))
        return false;
    for (const ScriptValue& value : m_values)
        if (!WriteValue(writer, m_type, value))
            return false;
    return true;
}

std::size_t DBFilterValueInSet::PayloadSize() const
{
    std::size_t size = IndexedPartSize() + 1 + (m_type ? SmartSize(m_type->GetId()) : 0) +
                       SmartSize(static_cast<std::int64_t>(m_values.size()));
    for (const ScriptValue& value : m_values)
        size += ValueSize(m_type, value);
    return size;
}

// ---- kinds 4 and 5

DBFilterVarRefBase::DBFilterVarRefBase(const DbFilterWorld& world, const BaseVarType* type,
                                       std::int32_t referenceField, const config::CompareOperator* op)
    : m_definitions(world.definitions), m_resolver(world.resolver), m_varDefinitions(world.varDefinitions),
      m_type(type), m_referenceField(referenceField), m_operator(op)
{
}

// Reads the var reference stored in the row, resolves it to the variable's current value and tests
// that against ComparisonValue(row). Nothing is cached, so the answer for a row can change as
// variables change. A missing operator, resolver or variable gives false.
bool DBFilterVarRefBase::Matches(std::int32_t row)
{
    if (!m_operator || !m_resolver)
        return false;
    const ScriptValue reference = config::GetDbFieldValue(m_definitions, m_referenceField, row);
    // The column is meant to hold var references; anything else names no variable.
    if (reference.GetType() != ScriptValue::Type::Int32)
        return false;
    ScriptValue variable;
    if (!m_resolver->GetVarValueViaReference(variable, m_varDefinitions, reference.GetInt32(), nullptr))
        return false;
    return m_operator->Test(variable, ComparisonValue(row));
}

std::int32_t DBFilterVarRefBase::TableId() const { return config::DbFieldTable(m_referenceField); }

bool DBFilterVarRefBase::EncodeVarRefPart(io::ByteWriter& writer) const
{
    writer.WriteUInt8(1);
    // m_type is needed only for encoding and size; Matches does not consult it.
    if (!m_type || !WriteSmart(writer, m_type->GetId()))
        return false;
    writer.WriteInt32(m_referenceField);
    return WriteOperator(writer, m_operator);
}

std::size_t DBFilterVarRefBase::VarRefPartSize() const
{
    // The 4 is the reference field. With base type 2 and operator 3 the part takes 1 + 1 + 4 + 1 =
    // 7 bytes.
    return 1 + (m_type ? SmartSize(m_type->GetId()) : 0) + 4 + OperatorSize(m_operator);
}

namespace {
// The var-ref part: base type, reference field, operator. False with the reader failed.
struct VarRefPart {
    const BaseVarType* type = nullptr;
    std::int32_t referenceField = 0;
    const config::CompareOperator* op = nullptr;
};
bool ReadVarRefPart(io::ByteReader& reader, VarRefPart& part)
{
    reader.ReadUInt8();
    part.type = ReadBaseType(reader);
    if (!part.type)
        return false;
    // The type must have been accepted before this point, since kind 4 later reads its value in
    // that type's form.
    part.referenceField = reader.ReadInt32();
    part.op = DBFilter::ReadOperator(reader);
    return !reader.HasFailed();
}
}  // namespace

DBFilterCompareVarRefField::DBFilterCompareVarRefField(const DbFilterWorld& world, const BaseVarType* type,
                                                       std::int32_t referenceField, const config::CompareOperator* op,
                                                       ScriptValue value)
    : DBFilterVarRefBase(world, type, referenceField, op), m_value(std::move(value))
{
}

shared_ptr<DBFilter> DBFilterCompareVarRefField::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t)
{
    VarRefPart part;
    if (!ReadVarRefPart(reader, part))
        return {};
    reader.ReadUInt8();
    ScriptValue value = ReadValue(reader, *part.type);
    // Works on a copy so the caller's world keeps its resolver. A decoded filter gets none, so its
    // Matches returns false for every row; it can still be encoded again.
    DbFilterWorld received = world;
    received.resolver = nullptr;
    return MakeShared<DBFilterCompareVarRefField>(received, part.type, part.referenceField, part.op, std::move(value));
}

bool DBFilterCompareVarRefField::EncodePayload(io::ByteWriter& writer) const
{
    if (!EncodeVarRefPart(writer))
        return false;
    writer.WriteUInt8(1);
    // The value is written in the form of m_type, not of its own type, so the two must agree for
    // the bytes to decode properly.
    return WriteValue(writer, m_type, m_value);
}

std::size_t DBFilterCompareVarRefField::PayloadSize() const { return VarRefPartSize() + 1 + ValueSize(m_type, m_value); }

DBFilterCompareVarRefFields::DBFilterCompareVarRefFields(const DbFilterWorld& world, const BaseVarType* type,
                                                         std::int32_t referenceField,
                                                         const config::CompareOperator* op, std::int32_t valueField)
    : DBFilterVarRefBase(world, type, referenceField, op), m_valueField(valueField)
{
}

ScriptValue DBFilterCompareVarRefFields::ComparisonValue(std::int32_t row) const
{
    // The right-hand side comes from another field of the same row, so it differs from row to row.
    return config::GetDbFieldValue(m_definitions, m_valueField, row);
}

shared_ptr<DBFilter> DBFilterCompareVarRefFields::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t)
{
    VarRefPart part;
    if (!ReadVarRefPart(reader, part))
        return {};
    reader.ReadUInt8();
    const std::int32_t valueField = reader.ReadInt32();
    DbFilterWorld received = world;
    // As for kind 4, a decoded filter has no resolver and matches no row.
    received.resolver = nullptr;
    return MakeShared<DBFilterCompareVarRefFields>(received, part.type, part.referenceField, part.op, valueField);
}

bool DBFilterCompareVarRefFields::EncodePayload(io::ByteWriter& writer) const
{
    if (!EncodeVarRefPart(writer))
        return false;
    writer.WriteUInt8(1);
    writer.WriteInt32(m_valueField);
    return !writer.HasFailed();
}

// The 5 bytes are the leading byte and the 32-bit value field.
std::size_t DBFilterCompareVarRefFields::PayloadSize() const { return VarRefPartSize() + 5; }

// ---- kinds 1, 2 and 3

std::int32_t DBFilterLogicalChild::IndexUse() const
{
    // A parent And or Or sorts its children by this answer. A wrapper around a per-row child
    // counts as per-row; any other child, and a missing one, gives kMixed.
    return m_child && m_child->IndexUse() == kPerRow ? kPerRow : kMixed;
}

shared_ptr<DBFilter> DBFilterLogicalChild::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth)
{
    reader.ReadUInt8();
    // The child may be null with the reader still good, when its wire id is not registered.
    shared_ptr<DBFilter> child = DecodeChild(reader, world, depth + 1);
    if (reader.HasFailed())
        return {};
    return MakeShared<DBFilterLogicalChild>(std::move(child));
}

bool DBFilterLogicalChild::EncodePayload(io::ByteWriter& writer) const
{
    writer.WriteUInt8(1);
    return WriteChild(writer, m_child);
}

std::size_t DBFilterLogicalChild::PayloadSize() const { return 1 + ChildSize(m_child); }

// Stops at the first child that settles the result: a failing one for And, a passing one for Or.
// The per-row list comes last, so its children are only asked when the first list leaves the
// result open. A null child counts as failing, and with no children And gives true and Or gives
// false.
bool DBFilterLogical::Matches(std::int32_t row)
{
    for (const auto* list : {&m_indexed, &m_perRow}) {
        for (const shared_ptr<DBFilter>& child : *list) {
            const bool passes = child && child->Matches(row);
            if (passes == m_isOr)
                return m_isOr;
        }
    }
    return !m_isOr;
}

std::int32_t DBFilterLogical::TableId() const
{
    // Takes the table of the first child that is present and does not check that the others agree.
    // Without any such child the table is 0.
    for (const auto* list : {&m_indexed, &m_perRow})
        for (const shared_ptr<DBFilter>& child : *list)
            if (child)
                return child->TableId();
    return 0;
}

void DBFilterLogical::AddChild(const shared_ptr<DBFilter>& child)
{
    // A child of the same kind is flattened, since And within And, or Or within Or, gives the same
    // result without the extra level. Its children keep their lists and its depth is taken without
    // adding one. The cast is valid because equal kinds mean the same class.
    if (child && child->Kind() == Kind()) {
        const auto& same = static_cast<const DBFilterLogical&>(*child);
        m_indexed.insert(m_indexed.end(), same.m_indexed.begin(), same.m_indexed.end());
        m_perRow.insert(m_perRow.end(), same.m_perRow.begin(), same.m_perRow.end());
        m_depth = std::max(m_depth, same.m_depth);
        return;
    }
    (child && child->IndexUse() == kPerRow ? m_perRow : m_indexed).push_back(child);
    // A null child goes into m_indexed and still counts as one level.
    m_depth = std::max(m_depth, (child ? child->GetDepth() : 0) + 1);
}

shared_ptr<DBFilter> DBFilterLogical::Read(bool isOr, const DbFilterWorld& world, io::ByteReader& reader,
                                           std::uint32_t depth)
{
    reader.ReadUInt8();
    auto filter = MakeShared<DBFilterLogical>(isOr);
    // The lists must be read in the order EncodePayload writes them. Children stay in the list
    // they arrived in; IndexUse is not asked again and nested filters of the same kind are not
    // flattened.
    for (auto* list : {&filter->m_indexed, &filter->m_perRow}) {
        const std::int32_t count = reader.ReadSmart();
        // Every child takes at least its one-byte wire id.
        if (!FitsCount(reader, count, 1))
            return {};
        list->reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            list->push_back(DecodeChild(reader, world, depth + 1));
            // Checked after each child so that a large count ends at the first failure instead of
            // running through the rest.
            if (reader.HasFailed())
                return {};
            if (list->back())
                filter->m_depth = std::max(filter->m_depth, list->back()->GetDepth() + 1);
        }
    }
    return filter;
}

shared_ptr<DBFilter> DBFilterLogical::ReadAnd(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth)
{
    return Read(false, world, reader, depth);
}

shared_ptr<DBFilter> DBFilterLogical::ReadOr(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth)
{
    return Read(true, world, reader, depth);
}

bool DBFilterLogical::EncodePayload(io::ByteWriter& writer) const
{
    writer.WriteUInt8(1);
    for (const auto* list : {&m_indexed, &m_perRow}) {
        // Written even for an empty list, because the reader expects both counts.
        if (!WriteSmart(writer, static_cast<std::int64_t>(list->size())))
            return false;
        for (const shared_ptr<DBFilter>& child : *list)
            if (!WriteChild(writer, child))
                return false;
    }
    return true;
}

std::size_t DBFilterLogical::PayloadSize() const
{
    std::size_t size = 1;
    for (const auto* list : {&m_indexed, &m_perRow}) {
        size += SmartSize(static_cast<std::int64_t>(list->size()));
        for (const shared_ptr<DBFilter>& child : *list)
            size += ChildSize(child);
    }
    return size;
}

// ---- kind 7

std::string ToLowerUtf8(std::string_view text)
{
    std::string lowered(text);
    // Only ASCII letters change. Every byte of a multi-byte UTF-8 character lies outside A to Z,
    // so such characters pass through intact and keep their case.
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

DBFilterStringContains::DBFilterStringContains(config::DefinitionManager* definitions, std::int32_t field,
                                               std::string substring, bool caseSensitive)
    : m_definitions(definitions), m_field(field), m_substring(std::move(substring)), m_caseSensitive(caseSensitive)
{
}

bool DBFilterStringContains::Matches(std::int32_t row)
{
    const ScriptValue value = config::GetDbFieldValue(m_definitions, m_field, row);
    // The column is meant to hold texts; a value of another kind contains nothing.
    if (value.GetType() != ScriptValue::Type::String)
        return false;
    if (m_caseSensitive)
        return value.GetString().find(m_substring) != std::string::npos;
    // Only the column's text is lowered, so m_substring must already be lower case here; "Sword"
    // could never be found. An empty substring is found in every text.
    return ToLowerUtf8(value.GetString()).find(m_substring) != std::string::npos;
}

std::int32_t DBFilterStringContains::TableId() const { return config::DbFieldTable(m_field); }

shared_ptr<DBFilter> DBFilterStringContains::Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t)
{
    reader.ReadUInt8();
    const std::uint8_t flags = reader.ReadUInt8();
    const std::int32_t field = reader.ReadInt32();
    std::string substring;
    reader.ReadString(substring, true);
    if (reader.HasFailed())
        return {};
    // Only bit 0 is looked at: flags 3 means case-sensitive, flags 2 does not.
    return MakeShared<DBFilterStringContains>(world.definitions, field, std::move(substring), (flags & 1) != 0);
}

bool DBFilterStringContains::EncodePayload(io::ByteWriter& writer) const
{
    std::string bytes;
    // Text is UTF-8 in memory and one byte per character on the wire, so it has to be converted
    // before the bytes are written.
    text::Utf8ToCp1252(m_substring, bytes);
    writer.WriteUInt8(1);
    writer.WriteUInt8(m_caseSensitive ? 1 : 0);
    writer.WriteInt32(m_field);
    // This is the string's version byte, which ReadString expects ahead of the text.
    writer.WriteUInt8(0);
    for (char c : bytes)
        writer.WriteUInt8(static_cast<std::uint8_t>(c));
    writer.WriteUInt8(0);
    return !writer.HasFailed();
}

// The fixed 8 bytes are the leading byte, flags, field (4), version byte and closing 0. The text
// is not counted in UTF-8 bytes, because a character such as é takes two there and one on the
// wire.
std::size_t DBFilterStringContains::PayloadSize() const { return 8 + text::Utf8Length(m_substring); }

}  // namespace kor::game
