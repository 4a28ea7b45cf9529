// Fuzz target for the shader preload list reader: the input is one stored list, held in a buffer of
// exactly its size. A refused list appends nothing; an accepted one has as many entries as its
// count, each with as many locations as names; writing the entries back and reading them again
// gives the same entries; no byte outside the input is read.
#include "FuzzCheck.h"
#include "graphics/shaders/PreloadListCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kor::fuzz::Check;

bool SameEntries(const std::vector<kor::graphics::PreloadEntry>& a, const std::vector<kor::graphics::PreloadEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].mask != b[i].mask || a[i].key != b[i].key || a[i].age != b[i].age ||
            a[i].names != b[i].names || a[i].locations != b[i].locations)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The build time is the one the input claims, so that inputs reach the entries.
    std::int64_t buildTime = 0;
    for (std::size_t i = 2; i < 10 && i < size; ++i)
        buildTime = buildTime << 8 | data[i];
    const std::vector<std::uint8_t> input(data, data + size);
    std::vector<kor::graphics::PreloadEntry> entries;
    if (!kor::graphics::ReadPreloadEntries(input, buildTime, entries)) {
        Check(entries.empty());
        return 0;
    }
    Check(!entries.empty());
    for (const kor::graphics::PreloadEntry& entry : entries)
        Check(entry.names.size() == entry.locations.size());
    std::vector<std::uint8_t> written;
    kor::graphics::EncodePreloadList(buildTime, entries, written);
    std::vector<kor::graphics::PreloadEntry> again;
    Check(kor::graphics::ReadPreloadEntries(written, buildTime, again));
    Check(SameEntries(entries, again));
    return 0;
}
