// Decodes arbitrary bytes as a database filter the server sent, and checks what must hold for any
// input: nothing is read past the end; a decoded filter answers rows, its index use and its table
// without touching anything outside its own data (no definitions and no index are loaded); and one
// that encodes gives exactly the size it reports, and decodes again to a filter of the same size.
#include "FuzzCheck.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "game/forgeline5/config/CompareOperator.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/script/DbFilter.h"
#include "game/forgeline5/script/DbIndexCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using kor::fuzz::Check;

// Index files that are never loaded: the indexed kinds find no index.
class NoIndexFiles final : public kor::game::DbIndexFiles {
public:
    std::span<const std::uint8_t> GetIndexFile(std::int32_t, std::int32_t) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kor::game::DBFilter;
    static const bool ready = [] {
        kor::config::MakeValueTypeHandlers();
        kor::config::MakeCompareOperators();
        DBFilter::RegisterStandardKinds();
        return true;
    }();
    Check(ready);
    NoIndexFiles files;
    kor::game::DbIndexCache indexes(files);
    kor::game::DbFilterWorld world;
    world.indexes = &indexes;

    kor::io::ByteReader reader(data, size);
    const kor::shared_ptr<DBFilter> filter = DBFilter::Decode(reader, world);
    Check(reader.Position() <= size);
    if (!filter)
        return 0;
    for (std::int32_t row = -1; row < 4; ++row)
        filter->Matches(row);
    const std::int32_t use = filter->IndexUse();
    Check(use >= 0 && use <= 2);
    filter->TableId();

    kor::io::ByteWriter writer = kor::io::ByteWriter::Growable();
    if (!DBFilter::Encode(writer, *filter))
        return 0;
    Check(writer.Written().size() == DBFilter::EncodedSize(*filter));
    kor::io::ByteReader again(writer.Written().data(), writer.Written().size());
    const kor::shared_ptr<DBFilter> decoded = DBFilter::Decode(again, world);
    Check(decoded && again.Position() == writer.Written().size());
    Check(DBFilter::EncodedSize(*decoded) == writer.Written().size());
    return 0;
}
