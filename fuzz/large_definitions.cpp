// Sequence records from arbitrary bytes: decoded and finished as the sequence list does, then read
// the way the animation side reads them (frames with their durations, sound lists with their
// volumes and rates), which must stay inside the arrays whatever the record said.
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/SeqType.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::config;
    auto seq = std::make_unique<SeqType>(nullptr, 1);
    kor::io::ByteReader reader(std::span<const std::uint8_t>(data, size));
    if (!seq->DecodeAll(reader).IsReady())
        return 0;
    seq->PostDecode();
    Check(seq->GetFrameIds().size() == seq->GetFrameDurations().size());
    Check(seq->GetLength() == seq->GetEndTime() - seq->GetStartOffset());
    std::int64_t total = 0;
    for (std::int32_t duration : seq->GetFrameDurations())
        total += duration;
    Check(total >= 0);
    if (const auto& sounds = seq->GetFrameSounds()) {
        Check(sounds->rateLow.size() == sounds->rateHigh.size());
        for (const auto& list : sounds->lists)
            for (std::int32_t value : list)
                Check(value >= 0 && value <= 0xFFFFFF);
    }
    return 0;
}
