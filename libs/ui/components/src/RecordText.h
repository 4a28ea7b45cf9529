#pragma once

#include "core/io/ByteReader.h"

#include <string>

namespace kor::ui {

// A text of a component record: the empty one, which nearly every record has in each of its text
// fields, read in place; any other through the reader's full path. The same result as ReadString.
inline void ReadRecordText(io::ByteReader& reader, std::string& out)
{
    if (reader.Remaining() != 0 && reader.Data()[reader.Position()] == 0) {
        out.clear();
        reader.ReadUInt8();
        return;
    }
    reader.ReadString(out);
}

}  // namespace kor::ui
