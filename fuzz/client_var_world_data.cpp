// Applies arbitrary input as a chunk of a game-world login's world data (client variables of int,
// long and text types by id) and checks what must hold for any input: the last-chunk flag is the
// first byte's, a chunk taken whole sets each of its variables to the last value it names for it,
// and no type or value decoding reads past the chunk.
#include "FuzzCheck.h"
#include "sk2client/login/ClientVarSync.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using kor::fuzz::Check;

// Ids 0 to 2 int, 3 and 4 long, 5 text; ids 0, 3 and 5 server-kept, the rest stored.
class Table final : public kor::game::ScriptDefinitions {
public:
    Table()
    {
        kor::config::MakeValueTypeHandlers();
        kor::config::MakeScriptVarTypes();
        kor::config::MakeVarDomains();
        const std::uint8_t types[] = {0, 0, 0, 110, 110, 36};
        for (std::int32_t id = 0; id < 6; ++id) {
            auto variable = kor::MakeShared<kor::config::VarType>(nullptr, id, kor::config::VarDomain::ById(2));
            const std::uint8_t kind = id == 0 || id == 3 || id == 5 ? 2 : 1;
            std::vector<std::uint8_t> opcodes{3, types[id], 4, kind, 0};
            kor::io::ByteReader reader(opcodes);
            variable->DecodeAll(reader);
            vars[id] = variable;
        }
    }
    kor::shared_ptr<kor::config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        const auto found = vars.find(id);
        return domain == 2 && found != vars.end() ? found->second : nullptr;
    }
    kor::shared_ptr<kor::config::VarBitType> GetVarBit(std::int32_t) override { return nullptr; }
    std::map<std::int32_t, kor::shared_ptr<kor::config::VarType>> vars;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Table table;
    kor::game::ClientVarSync sync(&table);
    const kor::game::ClientVarSync::ChunkResult result = sync.ApplyWorldChunk({data, size});
    Check(result.last == (size > 0 && data[0] == 1));
    if (!result.ok)
        return 0;

    // The same chunk read again here: each id ends with the last value it names (texts cut to 80).
    std::map<std::int32_t, kor::game::ScriptValue> expected;
    kor::io::ByteReader reader(data, size);
    reader.ReadUInt8();
    while (reader.Remaining() > 0) {
        const std::int32_t id = reader.ReadUInt16();
        const auto definition = table.GetVar(2, id);
        Check(!reader.HasFailed() && definition != nullptr);
        expected[id] = definition->GetScriptType()->GetBase()->Read(reader);
        Check(!reader.HasFailed());
    }
    for (const auto& [id, value] : expected) {
        const kor::game::ScriptValue* held = sync.Find(id);
        Check(held != nullptr && held->GetType() == value.GetType());
        if (value.GetType() == kor::Variant::Type::String)
            Check(value.GetString().compare(0, held->GetString().size(), held->GetString()) == 0);
        else
            Check(*held == value);
    }
    return 0;
}
