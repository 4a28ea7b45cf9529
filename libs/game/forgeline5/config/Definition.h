#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"

#include <cstdint>

namespace kor::config {

class DefinitionList;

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

private:
    std::int32_t m_id;
    DefinitionList* m_owner;
};

}  // namespace kor::config
