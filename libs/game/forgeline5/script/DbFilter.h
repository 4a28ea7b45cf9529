#pragma once

#include "core/SharedPtr.h"
#include "core/Variant.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
class ByteWriter;
}  // namespace kor::io

namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

class DbIndexCache;
class ScriptDefinitions;
struct ScriptState;

// What filters reach: the definitions that hold row values (null: empty definitions), the index
// cache of the indexed kinds (null: no index), and for the var-reference kinds the script state that
// resolves references with the variable definitions it reads through (none for a server's filter).
struct DbFilterWorld {
    config::DefinitionManager* definitions = nullptr;
    DbIndexCache* indexes = nullptr;
    ScriptState* resolver = nullptr;
    ScriptDefinitions* varDefinitions = nullptr;
};

// A selection of the rows of one database table. Filters are shared (the script's filter list,
// parent filters, a lazy row source); one never changes after it is made, except that the indexed
// kinds work out their row set on the first match. Main thread.
//
// Byte form: a smart wire id, then the kind's payload (see DbFilter.cpp). Smart numbers below 128
// are one byte, up to 32767 two bytes (value + 32768); larger ones have no form, and a filter that
// needs one does not encode at all.
class DBFilter {
public:
    enum Kinds : std::int32_t {
        kCompareValue = 0,
        kNot = 1,
        kAnd = 2,
        kOr = 3,
        kCompareVarRef = 4,
        kCompareVarRefFields = 5,
        kValueInSet = 6,
        kStringContains = 7,
    };
    // Answered from a column index, logical over children, tested row by row.
    enum IndexUses : std::int32_t { kIndexed = 0, kMixed = 1, kPerRow = 2 };
    // Nesting beyond this many levels is refused by the decoder (the wire could nest without end).
    static constexpr std::uint32_t kMaxDepth = 32;

    // Reads one payload (after its wire id) at the given nesting depth; none, or a failed reader for
    // a malformed payload.
    using Constructor = shared_ptr<DBFilter> (*)(const DbFilterWorld& world, io::ByteReader& reader,
                                                 std::uint32_t depth);

    DBFilter() = default;
    DBFilter(const DBFilter&) = delete;
    DBFilter& operator=(const DBFilter&) = delete;
    virtual ~DBFilter() = default;

    virtual std::int32_t Kind() const = 0;
    virtual std::int32_t IndexUse() const = 0;
    virtual bool Matches(std::int32_t row) = 0;
    // The table the filter selects from (0 for a logical filter without children).
    virtual std::int32_t TableId() const = 0;
    // Writes the payload; false (and the writer failed) when a count or id has no smart form.
    virtual bool EncodePayload(io::ByteWriter& writer) const = 0;
    virtual std::size_t PayloadSize() const = 0;
    virtual const char* Description() const = 0;
    // Levels of logical filters above the leaves (0 for a leaf): matching and releasing a filter
    // recurse this deep, so neither the decoder nor the commands build one past kMaxDepth.
    std::uint32_t GetDepth() const { return m_depth; }

    // Adds a kind under a wire id; when either is taken already nothing changes (false).
    static bool RegisterKind(std::int32_t kind, std::uint16_t wireId, Constructor constructor);
    // The client's eight kinds: kind k under wire id k + 1. Repeated calls change nothing.
    static void RegisterStandardKinds();

    // A whole filter from its bytes: none for an unregistered wire id (only the id is read) and,
    // logged, for a malformed filter (nesting past kMaxDepth, a count above the bytes left, a base
    // type id outside 0-3, bytes ending early). A child whose wire id is not registered is kept as
    // an empty child.
    static shared_ptr<DBFilter> Decode(io::ByteReader& reader, const DbFilterWorld& world);
    // A child at a depth; none with the reader failed when the depth is too deep.
    static shared_ptr<DBFilter> DecodeChild(io::ByteReader& reader, const DbFilterWorld& world, std::uint32_t depth);
    // The wire id and payload; false when the kind has no record, a child is empty, or a count or id
    // has no smart form: the writer is then failed, so no partial filter passes as a whole one.
    static bool Encode(io::ByteWriter& writer, const DBFilter& filter);
    // smart(wire id) + PayloadSize; 0 for a kind with no record.
    static std::size_t EncodedSize(const DBFilter& filter);

    static const config::CompareOperator* ReadOperator(io::ByteReader& reader);
    // The operator id as a smart (0 for none).
    static bool WriteOperator(io::ByteWriter& writer, const config::CompareOperator* op);

    // The operator of an id for a field, checked against the field's element type: none with error
    // set (a format text) for an unknown id, a column the client lacks, or an ordering operator on a
    // type that has no order. mapVarReferences turns the var-reference types into their targets.
    static const config::CompareOperator* GetComparisonOperator(std::int32_t operatorId, std::int32_t field,
                                                                config::DefinitionManager* definitions,
                                                                bool mapVarReferences, const char*& error);

protected:
    std::uint32_t m_depth = 0;
};

// Base of kinds 0 and 6: a field whose column index answers the rows once, on the first match.
class DBFilterIndexedField : public DBFilter {
public:
    std::int32_t IndexUse() const final { return kIndexed; }
    bool Matches(std::int32_t row) final;
    std::int32_t TableId() const final;

    std::int32_t GetField() const { return m_field; }
    bool IsRowSetReady() const { return m_rowSetReady; }
    const config::DbRowSet& GetRowSet() const { return m_rows; }
    // A received row set: the filter never asks the index.
    void SetRowSet(config::DbRowSet rows);

protected:
    DBFilterIndexedField(DbIndexCache* indexes, std::int32_t field);
    // Adds the rows of the column index (at the field's position) that pass.
    virtual void CollectRows(const config::DbIndex& index, std::uint32_t position) = 0;
    bool EncodeIndexedPart(io::ByteWriter& writer) const;
    std::size_t IndexedPartSize() const;
    bool DecodeIndexedPart(io::ByteReader& reader);

    DbIndexCache* m_indexes;
    std::int32_t m_field;
    config::DbRowSet m_rows;
    bool m_rowSetReady = false;
};

// Kind 0: the field's value compared with a value.
class DBFilterCompareValueField final : public DBFilterIndexedField {
public:
    DBFilterCompareValueField(DbIndexCache* indexes, std::int32_t field, ScriptValue value,
                              const config::CompareOperator* op);
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kCompareValue; }
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Compare Value Field with Value"; }

    const ScriptValue& GetValue() const { return m_value; }
    const config::CompareOperator* GetOperator() const { return m_operator; }

private:
    void CollectRows(const config::DbIndex& index, std::uint32_t position) override;

    ScriptValue m_value;
    const config::CompareOperator* m_operator;
};

// Kind 6: the field's value is one of a set of values (kept distinct, in ascending order).
class DBFilterValueInSet final : public DBFilterIndexedField {
public:
    DBFilterValueInSet(DbIndexCache* indexes, std::int32_t field, const BaseVarType* type,
                       std::vector<ScriptValue> values);
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kValueInSet; }
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Is value field present in a set of values?"; }

    const BaseVarType* GetType() const { return m_type; }
    const std::vector<ScriptValue>& GetValues() const { return m_values; }

private:
    void CollectRows(const config::DbIndex& index, std::uint32_t position) override;

    const BaseVarType* m_type;
    std::vector<ScriptValue> m_values;
};

// Base of kinds 4 and 5: a field of var references; the variable each row names is compared.
class DBFilterVarRefBase : public DBFilter {
public:
    std::int32_t IndexUse() const final { return kPerRow; }
    bool Matches(std::int32_t row) final;
    std::int32_t TableId() const final;

    const BaseVarType* GetType() const { return m_type; }
    std::int32_t GetReferenceField() const { return m_referenceField; }
    const config::CompareOperator* GetOperator() const { return m_operator; }

protected:
    DBFilterVarRefBase(const DbFilterWorld& world, const BaseVarType* type, std::int32_t referenceField,
                       const config::CompareOperator* op);
    virtual ScriptValue ComparisonValue(std::int32_t row) const = 0;
    bool EncodeVarRefPart(io::ByteWriter& writer) const;
    std::size_t VarRefPartSize() const;

    config::DefinitionManager* m_definitions;
    ScriptState* m_resolver;
    ScriptDefinitions* m_varDefinitions;
    const BaseVarType* m_type;
    std::int32_t m_referenceField;
    const config::CompareOperator* m_operator;
};

// Kind 4: the referenced variable compared with a value.
class DBFilterCompareVarRefField final : public DBFilterVarRefBase {
public:
    DBFilterCompareVarRefField(const DbFilterWorld& world, const BaseVarType* type, std::int32_t referenceField,
                               const config::CompareOperator* op, ScriptValue value);
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kCompareVarRef; }
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Compare Var Reference Field with Value"; }

    const ScriptValue& GetValue() const { return m_value; }

private:
    ScriptValue ComparisonValue(std::int32_t) const override { return m_value; }

    ScriptValue m_value;
};

// Kind 5: the referenced variable compared with another field of the same row.
class DBFilterCompareVarRefFields final : public DBFilterVarRefBase {
public:
    DBFilterCompareVarRefFields(const DbFilterWorld& world, const BaseVarType* type, std::int32_t referenceField,
                                const config::CompareOperator* op, std::int32_t valueField);
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kCompareVarRefFields; }
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Compare Var Reference Field with Value Field"; }

    std::int32_t GetValueField() const { return m_valueField; }

private:
    ScriptValue ComparisonValue(std::int32_t row) const override;

    std::int32_t m_valueField;
};

// Kind 1: NOT of one child (an empty child, from an undecodable one, matches nothing either way).
class DBFilterLogicalChild final : public DBFilter {
public:
    explicit DBFilterLogicalChild(shared_ptr<DBFilter> child) : m_child(std::move(child))
    {
        m_depth = (m_child ? m_child->GetDepth() : 0) + 1;
    }
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kNot; }
    std::int32_t IndexUse() const override;
    bool Matches(std::int32_t row) override { return m_child && !m_child->Matches(row); }
    std::int32_t TableId() const override { return m_child ? m_child->TableId() : 0; }
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Perform Logical Operation on Child Filter"; }

    const shared_ptr<DBFilter>& GetChild() const { return m_child; }

private:
    shared_ptr<DBFilter> m_child;
};

// Kinds 2 (AND) and 3 (OR): children answered from indexes first, then those tested per row. An
// empty child matches no row: AND then fails, OR passes over it.
class DBFilterLogical final : public DBFilter {
public:
    explicit DBFilterLogical(bool isOr) : m_isOr(isOr) { m_depth = 1; }
    static shared_ptr<DBFilter> ReadAnd(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);
    static shared_ptr<DBFilter> ReadOr(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return m_isOr ? kOr : kAnd; }
    std::int32_t IndexUse() const override { return m_perRow.empty() ? kMixed : kPerRow; }
    bool Matches(std::int32_t row) override;
    std::int32_t TableId() const override;
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "Perform Logical Operation on Child Filters"; }

    // A child of the same kind is flattened into this one's lists; otherwise a per-row child goes to
    // the end of the per-row list and any other to the end of the indexed list.
    void AddChild(const shared_ptr<DBFilter>& child);

    const std::vector<shared_ptr<DBFilter>>& GetIndexed() const { return m_indexed; }
    const std::vector<shared_ptr<DBFilter>>& GetPerRow() const { return m_perRow; }

private:
    static shared_ptr<DBFilter> Read(bool isOr, const DbFilterWorld& world, io::ByteReader& reader,
                                     std::uint32_t depth);

    bool m_isOr;
    std::vector<shared_ptr<DBFilter>> m_indexed;
    std::vector<shared_ptr<DBFilter>> m_perRow;
};

// Kind 7: the field's text contains a substring. The case-insensitive form compares the row's text
// lowered against the substring as it is stored (a script lowers it first; a server's is kept).
class DBFilterStringContains final : public DBFilter {
public:
    DBFilterStringContains(config::DefinitionManager* definitions, std::int32_t field, std::string substring,
                           bool caseSensitive);
    static shared_ptr<DBFilter> Read(const DbFilterWorld& world, io::ByteReader& reader, std::uint32_t depth);

    std::int32_t Kind() const override { return kStringContains; }
    std::int32_t IndexUse() const override { return kPerRow; }
    bool Matches(std::int32_t row) override;
    std::int32_t TableId() const override;
    bool EncodePayload(io::ByteWriter& writer) const override;
    std::size_t PayloadSize() const override;
    const char* Description() const override { return "String Contains Substring"; }

    std::int32_t GetField() const { return m_field; }
    const std::string& GetSubstring() const { return m_substring; }
    bool IsCaseSensitive() const { return m_caseSensitive; }

private:
    config::DefinitionManager* m_definitions;
    std::int32_t m_field;
    std::string m_substring;
    bool m_caseSensitive;
};

// ASCII letters lowered byte by byte; every other byte (and so every character of two or more
// UTF-8 bytes) stays.
std::string ToLowerUtf8(std::string_view text);

}  // namespace kor::game
