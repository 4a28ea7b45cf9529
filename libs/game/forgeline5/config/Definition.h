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

// The Ready answer, kept at hand for decoders that answer it for nearly every opcode.
inline const LoadResult& DecodedReady()
{
    static const LoadResult& ready = LoadResult::Ready();
    return ready;
}

// A smart id (u16 with 0x7FFF as -1, or u32 with the top bit cleared) with the two-byte form read
// inline.
inline std::int32_t ReadSmartId(io::ByteReader& reader)
{
    if (reader.Remaining() >= 2 && reader.Data()[reader.Position()] < 0x80) {
        const std::uint16_t value = reader.ReadUInt16();
        return value == 0x7FFF ? -1 : value;
    }
    return reader.ReadBigSmartOrNone();
}

// A u16 id with 0xFFFF standing for none (-1).
inline std::int32_t ReadU16OrNone(io::ByteReader& reader)
{
    const std::uint16_t value = reader.ReadUInt16();
    return value == 0xFFFF ? -1 : value;
}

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

protected:
    // The map slot itself, for types that share another definition's map or remove entries.
    shared_ptr<ParamMap>& ParamsSlot() { return m_params; }

    // DecodeAll's loop with the type's own Decode called directly, for types that override DecodeAll
    // only to spare a virtual call per opcode; the answers are DecodeAll's.
    template <class Self>
    static const LoadResult& DecodeOpcodes(Self& self, io::ByteReader& reader)
    {
        const LoadResult& pending = LoadResult::Pending();
        // A failed read leaves nothing remaining, so the loop ends at it and the failure is looked
        // at once, after the loop, instead of after every opcode.
        while (reader.Remaining() != 0) {
            const std::uint8_t opcode = reader.ReadUInt8();
            if (opcode == 0)
                return LoadResult::Ready();
            if (&self.Self::Decode(reader, opcode) == &pending)
                return pending;
        }
        return reader.HasFailed() ? LoadResult::Failed() : LoadResult::Ready();
    }

private:
    std::int32_t m_id;
    DefinitionList* m_owner;
    shared_ptr<ParamMap> m_params;
};

}  // namespace kor::config
