#pragma once

#include "core/io/ByteReader.h"
#include "ui/components/SparseText.h"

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

// The same into a text field that stays unset while empty.
inline void ReadRecordText(io::ByteReader& reader, SparseText& out)
{
    if (reader.Remaining() != 0 && reader.Data()[reader.Position()] == 0) {
        out.clear();
        reader.ReadUInt8();
        return;
    }
    std::string text;
    reader.ReadString(text);
    out = std::move(text);
}

}  // namespace kor::ui
