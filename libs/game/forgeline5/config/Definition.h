#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ParamMap.h"

#include <cstdint>
#include <string>

namespace kor::config {

class DefinitionList;
class ParamType;

// Base of every definition class. Objects are made in a slot of their class's pool
// (ObjectPool<Def>::MakeShared with (owning list, id)); the pool sets the weak self-reference.
// Decoding and finishing run on the main thread; handles may be released on any thread.
class Definition : public EnableSharedFromThis<Definition> {
public:
    Definition(DefinitionList* owner, std::int32_t id) : m_id(id), m_owner(owner) {}
    Definition(const Definition&) = delete;
    Definition& operator=(const Definition&) = delete;
    virtual ~Definition() = default;

    // Reads the data of one opcode (never 0) from the reader. Pending stops decoding (the
    // definition is dropped and made again later); any other answer goes on with the next opcode.
    virtual const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) = 0;

    // The opcode loop from the reader's position: 0, or the end of the bytes where an opcode is due,
    // ends it with Ready; the first Pending of Decode ends it with Pending. Failed when the bytes end
    // inside an opcode's data (the reader failed): the file is unreadable and counts as missing.
    virtual const LoadResult& DecodeAll(io::ByteReader& reader);

    // Derives fields from decoded ones; run once after a decode that did not answer Pending.
    virtual void PostDecode() {}

    std::int32_t GetId() const { return m_id; }
    DefinitionList* GetOwner() const { return m_owner; }

    // The parameter map payload (opcode 249 of the types that carry parameters): appended to the
    // definition's map, which is made first (also for a count of 0). An entry whose key is present
    // already is not taken.
    void DecodeParams(io::ByteReader& reader);
    // Empty until the first parameter map was decoded.
    const shared_ptr<ParamMap>& GetParams() const { return m_params; }
    // The string of the key, or the parameter type's default string when there is no such entry or
    // the entry holds an integer. A null type gives the empty string.
    std::string GetParamString(std::int32_t key, const ParamType* type) const;
    // The integer of the key, or the parameter type's default integer (also for a string entry).
    std::int32_t GetParamInt(std::int32_t key, const ParamType* type) const;

private:
    std::int32_t m_id;
    DefinitionList* m_owner;
    shared_ptr<ParamMap> m_params;
};

}  // namespace kor::config
