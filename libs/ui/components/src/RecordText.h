#pragma once

#include "core/io/ByteReader.h"
#include "ui/components/SparseText.h"

#include <string>

namespace kor::ui {

// Passes over an empty text of a component record (its zero byte alone), which nearly every record
// has in each of its text fields; false, with nothing read, for any other text.
inline bool SkipEmptyRecordText(io::ByteReader& reader)
{
    if (reader.Remaining() == 0 || reader.Data()[reader.Position()] != 0)
        return false;
    reader.ReadUInt8();
    return true;
}

// A text of a component record: the empty one read in place, any other through the reader's full
// path. The same result as ReadString.
inline void ReadRecordText(io::ByteReader& reader, std::string& out)
{
    if (SkipEmptyRecordText(reader))
        out.clear();
    else
        reader.ReadString(out);
}

// The same into a text field that stays unset while empty.
inline void ReadRecordText(io::ByteReader& reader, SparseText& out)
{
    if (SkipEmptyRecordText(reader)) {
        out.clear();
        return;
    }
    std::string text;
    reader.ReadString(text);
    out = std::move(text);
}

}  // namespace kor::ui
