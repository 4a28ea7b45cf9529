/*
 * Decodes sky box records and builds their model on demand. Decode stores one opcode's fields per
 * call. GetModel is called again while it answers Pending: it tries the list's model cache and the
 * caller's slot before it gathers the model record and submits a build task.
 */
#include "game/forgeline5/config/SkyBoxType.h"

namespace kor::config {

const LoadResult& SkyBoxType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1:
        value1 = reader.ReadUInt16();
        break;
    case 2: {
        const std::uint8_t count = reader.ReadUInt8();
        // Tested before the list is touched: a count of 100 needs 200 bytes, and a shorter record
        // fails with valueList unchanged.
        if (static_cast<std::size_t>(count) * 2 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        valueList.assign(count, 0);
        for (std::uint16_t& value : valueList)
            value = reader.ReadUInt16();
        break;
    }
    case 3:
        value3 = reader.ReadUInt8();
        break;
    case 4:
        value4 = reader.ReadUInt8();
        break;
    case 5:
        modelId = ReadSmartId(reader);
        break;
    case 6:
        value6 = ReadSmartId(reader);
        break;
    default:
        break;
    }
    return LoadResult::Ready();
}

const LoadResult& SkyBoxType::GetModel(const ModelBuildContext& context, util::AsyncModel& slot) const
{
    auto* list = dynamic_cast<SkyBoxTypeList*>(GetOwner());
    // Goes through 32 unsigned bits, so a negative id is not sign-extended in the key.
    const auto key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(GetId()));
    if (list && list->GetModels().Find(key, slot) == ModelCache::Lookup::Pending)
        return LoadResult::Pending();
    if (const LoadResult* held = CheckModelSlot(slot))
        return *held;
    if (!IsReadyToBuild(context))
        return LoadResult::Pending();
    if (modelId == -1)
        return LoadResult::Failed();
    const std::int32_t ids[1] = {modelId};
    std::vector<graphics::ModelRecord> records;
    bool nothing = false;
    const LoadResult& files = GatherModelRecords(*context.content, ids, MissingRecord::Fails, records, nothing);
    if (!files.IsReady())
        return files;

    shared_ptr<graphics::ModelBuildTask> task =
        MakeModelBuildTask(context, ids, kSkyBoxModelPriority, kModelLevel, 0, std::move(records));
    task->GetRequestObject()->modelParameter = kModelParameter;
    // Registered under the key before submission, so later requests for this sky box can find the
    // build in progress.
    if (list)
        list->GetModels().AddPending(key, task);
    return SubmitModelBuild(context, task, slot);
}

}  // namespace kor::config
