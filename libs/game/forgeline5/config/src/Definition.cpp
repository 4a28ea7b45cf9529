#include "game/forgeline5/config/Definition.h"

namespace kor::config {

const LoadResult& Definition::DecodeAll(io::ByteReader& reader)
{
    // Every pass takes at least the opcode byte, so the loop ends within the reader's bytes.
    while (reader.Remaining() != 0) {
        const std::uint8_t opcode = reader.ReadUInt8();
        if (opcode == 0)
            return LoadResult::Ready();
        if (Decode(reader, opcode).IsPending())
            return LoadResult::Pending();
        if (reader.HasFailed())
            return LoadResult::Failed();
    }
    return reader.HasFailed() ? LoadResult::Failed() : LoadResult::Ready();
}

}  // namespace kor::config
