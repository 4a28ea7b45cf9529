// Decodes a model record from arbitrary input. Checks what must hold for any input: a decoded
// record took no more bytes than it was given, its primitives are whole triangles whose indices lie
// inside their vertex block and whose levels lie below the level count, its groups and attachments
// match the header's counts and anchors appear only from version 5.
#include "FuzzCheck.h"
#include "graphics/models/ModelRecordDecoder.h"

#include <cstddef>
#include <cstdint>

namespace {

using kor::fuzz::Check;

void CheckDecodedModelRecord(const kor::graphics::DecodedModelRecord& out, std::size_t size)
{
    using namespace kor::graphics;
    Check(out.size <= size);
    Check(out.primitives.size() + out.droppedPrimitives == out.header.primitiveCount);
    Check(out.levelCount <= kMaxRecordLevels);
    for (const RecordPrimitive& primitive : out.primitives) {
        Check(primitive.block < out.blocks.size());
        Check(primitive.indices.size() % 3 == 0);
        Check(primitive.level < out.levelCount);
        for (std::uint32_t index : primitive.indices)
            Check(index < out.blocks[primitive.block].vertices.size());
    }
    Check(out.groups.size() == out.header.groupCount);
    Check(out.threePointAttachments.size() == out.header.threePointCount);
    Check(out.singlePointAttachments.size() == out.header.singlePointCount);
    Check(out.header.version >= 5 || out.anchors.empty());
    for (const RecordAnchor& anchor : out.anchors)
        Check(anchor.name.size() <= kMaxRecordAnchorName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kor::graphics::DecodedModelRecord out;
    if (kor::graphics::DecodeModelRecord(data, size, out) == kor::graphics::ModelRecordError::None)
        CheckDecodedModelRecord(out, size);
    return 0;
}
