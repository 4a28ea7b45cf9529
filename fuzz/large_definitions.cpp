// Sequence and item records from arbitrary bytes. An even first byte: the rest is one sequence
// record, decoded and finished as the sequence list does, then read the way the animation side reads
// it (frames with their durations, sound lists with their volumes and rates), which must stay inside
// the arrays whatever the record said. An odd first byte: a flags byte (bit 0 full content, bits 1-3
// the language index), then up to eight item records, each a length byte and its bytes, served as
// items 0 to 7 of one group. Every item is looked up through the item list (templates and links
// among them and to ids that do not exist, cycles included), so decoding, merging and stripping run
// as the list runs them; the merged items keep their vectors paired and their stack variants
// answer. The first records are also merged into each other directly in all four modes.
#include "FuzzCheck.h"
#include "content/testing/SyntheticContent.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/ClientRecords.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace {

using kor::fuzz::Check;

void FuzzSequence(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::config;
    auto seq = std::make_unique<SeqType>(nullptr, 1);
    kor::io::ByteReader reader(std::span<const std::uint8_t>(data, size));
    if (!seq->DecodeAll(reader).IsReady())
        return;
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
}

void CheckItem(const kor::config::ItemType& item)
{
    Check(item.recolourFrom.size() == item.recolourTo.size());
    Check(item.retextureFrom.size() == item.retextureTo.size());
    Check(item.stackVariantIds.size() == item.stackVariantThresholds.size());
    Check(item.stackVariantIds.empty() || item.stackVariantIds.size() == 10);
    Check(item.groundOptionValues.empty() || item.groundOptionValues.size() == 6);
    Check(item.inventoryOptionValues.empty() || item.inventoryOptionValues.size() == 5);
    for (std::int64_t amount : {std::int64_t{2}, std::int64_t{1000}, std::numeric_limits<std::int64_t>::max()})
        if (const kor::config::ItemType* variant = item.GetStackVariant(amount))
            Check(variant->recolourFrom.size() == variant->recolourTo.size());
}

void FuzzItems(const std::uint8_t* data, std::size_t size)
{
    using namespace kor::config;
    if (size == 0)
        return;
    const std::uint8_t flags = data[0];
    std::vector<std::vector<std::uint8_t>> records;
    std::size_t at = 1;
    while (at < size && records.size() < 8) {
        const std::size_t length = data[at++];
        const std::size_t taken = length < size - at ? length : size - at;
        records.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    if (records.empty())
        return;

    kor::content::testing::ArchiveBuilder builder(19);
    kor::content::testing::GroupSpec group;
    group.files = records;
    builder.AddGroup(group);
    const auto served = builder.Build();
    testing::FakeKx5Client content;
    content.AddArchive(served);
    ArchiveDescriptor archive;
    archive.id = served.id;
    const TypeDescriptor type{10, 8, 0};
    LanguageRecord language;
    language.index = (flags >> 1) & 7;
    ItemTypeList::Setup setup;
    setup.policy = 2;
    setup.fullContent = (flags & 1) != 0;
    ItemTypeList list(nullptr, &language, content, archive, type, setup);
    for (int step = 0; step < 16 && !list.LoadStep().IsReady(); ++step) {
    }
    for (std::int32_t id = -1; id < static_cast<std::int32_t>(records.size()) + 1; ++id) {
        const kor::LoadResult* status = nullptr;
        const kor::shared_ptr<ItemType>& item = list.Get(id, &status);
        Check(status != nullptr);
        Check(!item || status->IsReady());
        Check(!list.IsPreparing(id));
        if (item)
            CheckItem(*item);
    }

    // Direct merges of the decoded records into each other.
    std::vector<std::unique_ptr<ItemType>> decoded;
    for (const auto& record : records) {
        auto item = std::make_unique<ItemType>(nullptr, static_cast<std::int32_t>(decoded.size()));
        kor::io::ByteReader reader(record);
        item->DecodeAll(reader);
        item->PostDecode();
        CheckItem(*item);
        decoded.push_back(std::move(item));
    }
    for (std::int32_t mode = 0; mode < 4; ++mode) {
        ItemType& target = *decoded[static_cast<std::size_t>(mode) % decoded.size()];
        target.Combine(mode, *decoded[1 % decoded.size()], *decoded[2 % decoded.size()], "text");
        CheckItem(target);
        target.StripParams(nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        FuzzSequence(data + 1, size - 1);
    else
        FuzzItems(data + 1, size - 1);
    return 0;
}
