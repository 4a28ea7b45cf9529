// Definition records, defaults files, database index files and quick-chat records from arbitrary
// bytes: the first byte picks the decoder, the rest is the record. Each decoded object is then used
// the way its readers use it (lookups, reverse keys, filters, text building, stat levels), which must
// stay inside its arrays whatever the record said.
#include "FuzzCheck.h"
#include "core/ObjectPool.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/DbTypes.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/EnumType.h"
#include "game/forgeline5/config/QuestType.h"
#include "game/forgeline5/config/QuickChat.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"
#include "game/forgeline5/config/StatLevels.h"
#include "game/forgeline5/config/TypedValue.h"
#include "game/forgeline5/config/ValueTypeHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using namespace kor;
using namespace kor::config;

using kor::fuzz::Check;

// Runs one definition class over the whole record and hands the object back for further use. A
// refused record is no early exit: PostDecode and the caller's lookups then run on whatever fields
// were set before the failure.
template <class Def>
std::unique_ptr<Def> Decode(std::span<const std::uint8_t> bytes)
{
    auto definition = std::make_unique<Def>(nullptr, 1);
    io::ByteReader reader(bytes);
    const LoadResult& result = definition->DecodeAll(reader);
    // Pending is not accepted here: nothing in this target would call the decoder again, so a
    // record must end as Ready or Failed in one pass.
    Check(result.IsReady() || result.IsFailed());
    Check(reader.Position() <= bytes.size());
    definition->PostDecode();
    return definition;
}

void UseEnum(std::span<const std::uint8_t> bytes)
{
    auto e = Decode<EnumType>(bytes);
    bool found = false;
    // The keys cover a negative one, the first few, and both sides of the 8-bit and 16-bit limits.
    for (std::int32_t key : {-1, 0, 1, 2, 255, 65535, 65536})
        e->Lookup(found, key);
    // FindKeys gives null for a value without keys, so the inner loop runs only on a real list.
    for (const Variant& value : {Variant(std::int32_t{0}), Variant(std::int32_t{1}), Variant(std::string_view(""))})
        if (const std::vector<std::int32_t>* keys = e->FindKeys(value))
            // A record holding both forms looks keys up in its dense array alone, so a reverse key
            // need not look up to the value; each lookup stays inside the arrays.
            for (std::int32_t key : *keys)
                e->Lookup(found, key);
}

// Queries go ahead even when Decode refuses the bytes, since a refused index must still answer
// them, with no rows.
void UseIndex(std::span<const std::uint8_t> bytes)
{
    DbIndex index;
    const bool ok = index.Decode(bytes);
    // One int, long and text probe at least, so a column is also asked for values of a type it may
    // not hold.
    const Variant probes[] = {Variant(std::int32_t{0}), Variant(std::int32_t{100}), Variant(std::int64_t{-1}),
                              Variant(std::string_view("a"))};
    for (std::uint32_t column = 0; column < 3; ++column) {
        index.AllRows(column);
        for (const Variant& value : probes) {
            index.FindRows(value, column);
            for (std::int32_t id = 1; id <= 5; ++id) {
                // A fresh set for each operator, so that rows left by an earlier one cannot affect
                // the check below.
                DbRowSet rows;
                CompareOperator::ById(id)->FilterColumn(rows, index, value, column);
                Check(ok || rows.empty());
            }
        }
    }
}

void UseDefaults(std::uint8_t file, std::span<const std::uint8_t> bytes)
{
    std::unique_ptr<DefaultsRecord> record = DecodeDefaultsRecord(file, bytes);
    // Malformed bytes must still give a record object; null is not an accepted answer for the file
    // numbers passed in.
    Check(record != nullptr);
    if (auto* tables = dynamic_cast<LevelTables*>(record.get())) {
        for (const LevelTables::Entry& entry : tables->entries) {
            Check(entry.table != nullptr);
            game::Stat stat;
            // The stat only points into the record's entries, so the record has to outlive it.
            stat.entry = &entry;
            for (std::uint32_t experience : {0u, 83u, 1000000u, 0xFFFFFFFFu}) {
                stat.SetExperience(experience);
                // Flipped after each value: 0 and 1000000 run under one setting, 83 and 0xFFFFFFFF
                // under the other.
                stat.scaled = !stat.scaled;
            }
        }
    } else if (auto* gameplay = dynamic_cast<GameplayDefaults*>(record.get())) {
        Check(gameplay->markX.size() == static_cast<std::size_t>(gameplay->markSlotCount));
        Check(gameplay->markY.size() == gameplay->markX.size());
    }
}

// Slot 0 holds category files and slot 1 phrase files. The record is the only file in its slot,
// hence the lookups of id 0. Both lists keep to the address of the local file table, so it is
// declared before them.
void UseQuickChat(bool phrase, std::span<const std::uint8_t> bytes)
{
    QuickChatFiles files(2);
    files[phrase ? 1 : 0].push_back(MakeKx5Buffer(bytes));
    if (!phrase) {
        QuickChatCategoryList categories(&files);
        categories.Get(0);
        return;
    }
    QuickChatPhraseList phrases(&files);
    phrases.BuildIndex();
    shared_ptr<QuickChatPhraseType> p = phrases.Get(0);
    if (!p)
        return;
    Check(p->commands.size() == p->parameters.size());
    // The record's own bytes serve again, from the first one, as the values to build the text
    // from.
    io::ByteReader reader(bytes);
    p->BuildText(reader);
    p->DisplayText();
    io::ByteWriter writer = io::ByteWriter::Growable();
    // Always four values, however many commands the phrase has, so the two counts often differ.
    p->EncodeValues(writer, {1, -1, 70000, 0x7FFFFFFF});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process and before any decoding, because the compare operators and value
    // handlers are looked up by number below.
    static const bool tables = [] {
        MakeValueTypeHandlers();
        MakeScriptVarTypes();
        MakeCompareOperators();
        return true;
    }();
    (void)tables;
    if (size == 0)
        return 0;
    // A one-byte input gives an empty record, which every decoder must also accept or refuse
    // cleanly.
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 20) {
    case 0:
        Decode<ParamType>(bytes);
        break;
    case 1:
        Decode<FloorUnderlayType>(bytes);
        break;
    case 2:
        Decode<FloorOverlayType>(bytes);
        break;
    case 3:
        Decode<EffectAnimType>(bytes);
        break;
    case 4:
        Decode<OverheadBarType>(bytes);
        break;
    case 5: {
        auto mark = Decode<OverheadMarkType>(bytes);
        // The lowest 32-bit int, which has no positive counterpart; it is written as a subtraction
        // because 2147483648 does not fit an int literal.
        mark->FormatAmount(-2147483647 - 1);
        break;
    }
    case 6:
        Decode<ParamRecordType>(bytes);
        break;
    case 7: {
        auto mask = Decode<AnimMaskType>(bytes);
        // Each array is either absent or full length, so a reader that finds it non-empty can
        // index it up to the constant.
        Check(mask->IndexFlags().empty() || mask->IndexFlags().size() == AnimMaskType::kFlagCount);
        Check(mask->BoneWeights().empty() || mask->BoneWeights().size() == AnimMaskType::kWeightCount);
        break;
    }
    case 8:
        UseEnum(bytes);
        break;
    case 9:
        Decode<QuestType>(bytes);
        break;
    case 10:
        Decode<DbTableType>(bytes);
        break;
    case 11:
        Decode<DbRowType>(bytes);
        break;
    case 12:
        UseIndex(bytes);
        break;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17: {
        // Selectors 13 to 17 map to positions 0 to 4: a first byte of 35 gives 35 % 20 = 15,
        // position 2, file 7.
        constexpr std::uint8_t kFiles[] = {3, 6, 7, 9, 10};
        UseDefaults(kFiles[data[0] % 20 - 13], bytes);
        break;
    }
    case 18:
    case 19:
        UseQuickChat(data[0] % 20 == 19, bytes);
        break;
    }
    // Typed value text over a value read by each kind.
    for (std::uint32_t kind = 0; kind < 4; ++kind) {
        // Runs after every selector, with a new reader for each kind so that all four start at the
        // record's first byte.
        io::ByteReader reader(bytes);
        FormatTypedValue(GetValueTypeHandler(kind)->Read(reader));
    }
    return 0;
}
