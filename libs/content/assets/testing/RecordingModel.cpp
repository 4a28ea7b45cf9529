/*
 * Test doubles that do no real model work but write each call as text into a shared, locked log.
 * Model entries start with the model's name and a dot, which lets a test pull out one model's
 * calls in order. RecordingModel also moves its level as it is called, because the ground fit and
 * model build tasks decide by level what is left for Finish. The renderer hands out numbered
 * models on the same log, and the tilt and animation doubles write to a log in the same way.
 */
#include "content/assets/testing/RecordingModel.h"

#include <algorithm>
#include <sstream>

namespace kor::testing {
namespace {

std::string Join(std::initializer_list<std::string> parts)
{
    std::string text;
    for (const std::string& part : parts) {
        // The comma depends on the text so far, not on the position, so empty parts at the front
        // leave no comma behind.
        if (!text.empty())
            text += ",";
        text += part;
    }
    return text;
}

// Default stream formatting keeps the expected strings short: 1.0f becomes "1" and 0.5f becomes
// "0.5", where std::to_string would add trailing zeros.
std::string Num(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <class List>
std::string ListText(const List& list)
{
    std::string text = "[";
    // Separates with spaces, so {1, 2, 3} reads "[1 2 3]" and stays distinct from the commas
    // between arguments. An empty list reads "[]".
    for (std::size_t i = 0; i < list.size(); ++i)
        text += (i ? " " : "") + std::to_string(list[i]);
    return text + "]";
}

// Columns x rows, then the heights.
std::string GridText(const graphics::HeightGrid& grid)
{
    // A grid of 2 columns and 2 rows reads like "2x2[1 2 3 4]".
    return std::to_string(grid.columns) + "x" + std::to_string(grid.rows) + ListText(grid.heights);
}

}  // namespace

void CallLog::Add(std::string call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::move(call));
}

std::vector<std::string> CallLog::Get() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> CallLog::Of(const std::string& name) const
{
    // The dot belongs to the prefix so that asking for "record1" does not also return the calls of
    // "record10". It is cut off with the name, leaving text such as "Mirror()".
    const std::string prefix = name + ".";
    std::vector<std::string> calls;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& call : m_calls) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            calls.push_back(call.substr(prefix.size()));
    }
    return calls;
}

void CallLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

RecordingModel::RecordingModel(std::string name, std::shared_ptr<CallLog> log, std::uint8_t level)
    : m_name(std::move(name)), m_log(std::move(log)), m_level(level)
{
}

void RecordingModel::Note(const std::string& call) const { m_log->Add(m_name + "." + call); }

void RecordingModel::Decode(graphics::ModelRecord& record)
{
    Note("Decode(" + std::to_string(record.length) + ")");
    // Decoding sets level 1, from which the material and upload calls below raise it.
    m_level = 1;
}
bool RecordingModel::DecodeShared(graphics::ModelRecord record, graphics::ModelBuildRenderer&)
{
    Note("DecodeShared(" + std::to_string(record.length) + ")");
    // Shared decoding goes straight to 4, the level that otherwise follows QueueUpload.
    m_level = 4;
    return true;
}
void RecordingModel::SetModelIds(std::span<const std::int32_t> ids) { Note("SetModelIds(" + ListText(ids) + ")"); }
void RecordingModel::Scale(float x, float y, float z) { Note("Scale(" + Join({Num(x), Num(y), Num(z)}) + ")"); }
void RecordingModel::Rotate(const math::Quaternion& q)
{
    Note("Rotate(" + Join({Num(q.x), Num(q.y), Num(q.z), Num(q.w)}) + ")");
}
void RecordingModel::Translate(const math::Vector3& v) { Note("Translate(" + Join({Num(v.x), Num(v.y), Num(v.z)}) + ")"); }
void RecordingModel::Mirror() { Note("Mirror()"); }
void RecordingModel::RecolourPair(std::int32_t from, std::int32_t to)
{
    Note("RecolourPair(" + Join({std::to_string(from), std::to_string(to)}) + ")");
}
void RecordingModel::RetexturePair(std::int32_t from, std::int32_t to)
{
    Note("RetexturePair(" + Join({std::to_string(from), std::to_string(to)}) + ")");
}
void RecordingModel::Recolour(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to)
{
    Note("Recolour(" + ListText(from) + "," + ListText(to) + ")");
}
void RecordingModel::Retexture(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to)
{
    Note("Retexture(" + ListText(from) + "," + ListText(to) + ")");
}
void RecordingModel::BlendColours(std::int8_t hue, std::int8_t saturation, std::int8_t lightness, std::uint8_t weight)
{
    // std::to_string takes these byte-sized values as integers, so they appear as numbers and not
    // as characters.
    Note("BlendColours(" + Join({std::to_string(hue), std::to_string(saturation), std::to_string(lightness),
                                 std::to_string(weight)}) +
         ")");
}
void RecordingModel::ScaleLightness(std::int32_t lightness) { Note("ScaleLightness(" + std::to_string(lightness) + ")"); }
void RecordingModel::ClearChangeMarkers() { Note("ClearChangeMarkers()"); }
void RecordingModel::NewChangeNumber() { Note("NewChangeNumber()"); }
void RecordingModel::ComputeBounds() { Note("ComputeBounds()"); }
void RecordingModel::Merge(graphics::AssetModel& other)
{
    // A model of another type is logged as "?" instead of failing the cast.
    const auto* recorded = dynamic_cast<const RecordingModel*>(&other);
    Note("Merge(" + (recorded ? recorded->GetName() : std::string("?")) + ")");
    const std::uint8_t mine = m_level.load();
    const std::uint8_t theirs = other.GetLevel();
    // The merged level is the lower of the two, with 0 counting as not yet set. A target at 0
    // takes a record's 1, a target at 2 drops to 1, and merging a model at 0 changes nothing.
    if (mine == 0 || (theirs != 0 && theirs < mine))
        m_level = theirs;
}
void RecordingModel::FinishMerge() { Note("FinishMerge()"); }
void RecordingModel::SetMeshByte(std::uint8_t value) { Note("SetMeshByte(" + std::to_string(value) + ")"); }
void RecordingModel::SetModelParameter(std::uint8_t value) { Note("SetModelParameter(" + std::to_string(value) + ")"); }
void RecordingModel::ApplyMaterialSettings(graphics::MaterialList*)
{
    Note("ApplyMaterialSettings()");
    // Raises the level to at least 2 but does not lower a higher one. The template argument is
    // needed because the two values differ in type.
    m_level = std::max<std::uint8_t>(m_level.load(), 2);
}
void RecordingModel::MergeRenderGroups(graphics::TextureManager*) { Note("MergeRenderGroups()"); }
void RecordingModel::UpdateGroups() { Note("UpdateGroups()"); }
void RecordingModel::ResolveMaterials(graphics::MaterialList*) { Note("ResolveMaterials()"); }
void RecordingModel::ClearMeshFlags(std::uint32_t mask) { Note("ClearMeshFlags(" + std::to_string(mask) + ")"); }
void RecordingModel::SetGroupParameter(std::int32_t value) { Note("SetGroupParameter(" + std::to_string(value) + ")"); }
void RecordingModel::ComputeMaxBoneIndex() { Note("ComputeMaxBoneIndex()"); }
void RecordingModel::SetRenderKey(std::int32_t key, bool alsoAttachments)
{
    Note("SetRenderKey(" + Join({std::to_string(key), alsoAttachments ? "true" : "false"}) + ")");
}
void RecordingModel::ApplyMaterials(graphics::MaterialList*, graphics::TextureManager*)
{
    Note("ApplyMaterials()");
    // Level 3 is short of an upload, so a model build that wants 4 still has to call QueueUpload.
    m_level = std::max<std::uint8_t>(m_level.load(), 3);
}
void RecordingModel::QueueUpload()
{
    Note("QueueUpload()");
    // GroundFitTask::Finish tests for this level, so a copy uploaded by the work item is not
    // queued again.
    m_level = 4;
}
void RecordingModel::ReleaseTextures(const graphics::AssetModel& base)
{
    const auto* recorded = dynamic_cast<const RecordingModel*>(&base);
    // Logs which model served as the base and leaves the level alone.
    Note("ReleaseTextures(" + (recorded ? recorded->GetName() : std::string("?")) + ")");
}
shared_ptr<graphics::AssetModel> RecordingModel::Copy(bool shareGeometry) const
{
    Note(std::string("Copy(") + (shareGeometry ? "true" : "false") + ")");
    // The counter gives each copy of one model its own name, such as "tree-copy0", and being
    // atomic it allows copies from several threads.
    const int copy = m_copies.fetch_add(1);
    // The copy writes to the same log and starts at the source's level. A source already at 4
    // therefore gives a copy for which GroundFitTask::Finish queues nothing.
    return MakeShared<RecordingModel>(m_name + "-copy" + std::to_string(copy), m_log, m_level.load());
}
void RecordingModel::ContourGround(std::int32_t contourType, std::int32_t contourParameter, std::int32_t width,
                                   std::int32_t length, std::uint8_t rotation, const graphics::HeightGrid& heightsA,
                                   const graphics::HeightGrid& heightsB, std::int32_t groundParameter)
{
    Note("ContourGround(" +
         Join({std::to_string(contourType), std::to_string(contourParameter), std::to_string(width),
               std::to_string(length), std::to_string(rotation), GridText(heightsA), GridText(heightsB),
               std::to_string(groundParameter)}) +
         ")");
}

shared_ptr<graphics::AssetModel> RecordingModelRenderer::CreateModel()
{
    // The number follows the order of creation. In a model build that is the order of the records,
    // so the log can be matched to them.
    return MakeShared<RecordingModel>("record" + std::to_string(m_made.fetch_add(1)), m_log);
}

bool RecordingGroundTilt::ComputeGroundTilt(game::TiltTransform& out, std::int32_t width, std::int32_t length,
                                            std::int32_t maxAngle, std::int32_t fourth, std::uint8_t rotation,
                                            const graphics::HeightGrid& heights, std::int32_t groundParameter)
{
    // Logged without a name and dot, so CallLog::Of does not find it; read it through Get.
    m_log->Add("ComputeGroundTilt(" +
               Join({std::to_string(width), std::to_string(length), std::to_string(maxAngle), std::to_string(fourth),
                     std::to_string(rotation), GridText(heights), std::to_string(groundParameter)}) +
               ")");
    // Fixed values in three elements let a test tell this matrix from the identity. The other
    // elements stay as the caller set them.
    out[12] = 1.0f;
    out[13] = 2.0f;
    out[14] = 3.0f;
    return true;
}

void RecordingAnimation::SetFrameSets(const std::vector<shared_ptr<AssetObject>>& frameSets,
                                      const std::vector<std::int32_t>& frameCounts,
                                      const std::vector<std::int32_t>& firstFrames)
{
    // Marks the target as loaded, as the two build calls do. EvaluateSkeleton only logs, so the
    // skeleton route counts as loaded from this call on.
    m_loaded = true;
    m_log->Add("animation.SetFrameSets(" + std::to_string(frameSets.size()) + "," + ListText(frameCounts) + "," +
               ListText(firstFrames) + ")");
}

void RecordingAnimation::EvaluateSkeleton(const shared_ptr<AssetObject>& skeleton, std::uint8_t option)
{
    // Only the presence of the skeleton is logged, along with the option after its default was
    // filled in.
    m_log->Add(std::string("animation.EvaluateSkeleton(") + (skeleton ? "skeleton" : "none") + "," +
               std::to_string(option) + ")");
}

void RecordingAnimation::BuildFrames(const std::vector<shared_ptr<AssetObject>>& frameSets,
                                     const std::vector<std::int32_t>& frameCounts,
                                     const std::vector<game::SequenceFrameRecord>& frameRecords)
{
    m_loaded = true;
    // Frame sets and records are logged by number, counts in full: two sets of 4 and 3 frames with
    // 7 records read "animation.BuildFrames(2,[4 3],7)".
    m_log->Add("animation.BuildFrames(" + std::to_string(frameSets.size()) + "," + ListText(frameCounts) + "," +
               std::to_string(frameRecords.size()) + ")");
}

void RecordingAnimation::BuildStaged(const std::vector<shared_ptr<AssetObject>>& frames,
                                     const std::vector<std::int32_t>& durations, const shared_ptr<AssetObject>& modelContext,
                                     const shared_ptr<AssetObject>& clip, std::optional<std::int8_t> variant)
{
    // Null frames are allowed, so the log gives the total and the number present: three frames
    // with one null read "3,2".
    std::size_t present = 0;
    for (const auto& frame : frames)
        present += frame ? 1 : 0;
    // Optional parts are written as "none" when absent, which keeps a missing variant apart from a
    // variant of 0.
    m_log->Add("animation.BuildStaged(" + std::to_string(frames.size()) + "," + std::to_string(present) + "," +
               ListText(durations) + "," + (modelContext ? "context" : "none") + "," + (clip ? "clip" : "none") + "," +
               (variant ? std::to_string(*variant) : std::string("none")) + ")");
    m_loaded = true;
}

}  // namespace kor::testing
