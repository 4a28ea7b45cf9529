/*
 * Lets a test run asset tasks against doubles of the model, the renderer, the ground tilt and the
 * animation, then check which calls came and in what order. The test makes one CallLog and hands
 * the same shared pointer to the doubles, so calls on different objects land in one sequence and
 * can be compared with each other. The ground-fit definition records nothing and only answers the
 * numbers it was built with. State that a test may read or change while a task works on another
 * thread sits in atomics or beside the log's mutex.
 */
#pragma once

#include "content/assets/AssetModel.h"
#include "content/assets/GroundFitTask.h"
#include "content/assets/SequenceAnimationTask.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Recording stand-ins for the model and animation code: every call the asset tasks make is noted
// as text ("name.Scale(2,2,2)") in one shared log, and the model keeps its build level by the
// level rules. Any thread.
namespace kor::testing {

// The doubles hold the log by shared pointer, so it stays readable after the model or renderer
// that wrote to it is gone.
class CallLog {
public:
    void Add(std::string call);
    // Returns a copy, so a test can walk through the calls while other threads go on adding; calls
    // made later do not show up in it.
    std::vector<std::string> Get() const;
    // The calls of one object ("name."), without the prefix.
    std::vector<std::string> Of(const std::string& name) const;
    // Separates the phases of a test: clear after the setup calls, and the next Get holds just
    // what followed. It empties the log for every object that shares it.
    void Clear();

private:
    // Mutable because Get and Of are const and still have to lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Takes its place wherever a task expects a graphics::AssetModel. Its name tells its calls apart
// from those of other models on the same log, so two models with the same name cannot be separated
// by CallLog::Of.
class RecordingModel final : public graphics::AssetModel {
public:
    // The level defaults to 0; pass another one to start a test with a model that is already
    // partly built.
    RecordingModel(std::string name, std::shared_ptr<CallLog> log, std::uint8_t level = 0);

    // An atomic read that is not logged, so a task or a test may poll the level from any thread
    // without adding lines to the expected calls.
    std::uint8_t GetLevel() const override { return m_level.load(); }
    void Decode(graphics::ModelRecord& record) override;
    bool DecodeShared(graphics::ModelRecord record, graphics::ModelBuildRenderer& renderer) override;
    void SetModelIds(std::span<const std::int32_t> ids) override;
    void Scale(float x, float y, float z) override;
    void Rotate(const math::Quaternion& rotation) override;
    void Translate(const math::Vector3& offset) override;
    void Mirror() override;
    void RecolourPair(std::int32_t from, std::int32_t to) override;
    void RetexturePair(std::int32_t from, std::int32_t to) override;
    void Recolour(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) override;
    void Retexture(std::span<const std::uint16_t> from, std::span<const std::uint16_t> to) override;
    void BlendColours(std::int8_t hue, std::int8_t saturation, std::int8_t lightness, std::uint8_t weight) override;
    void ScaleLightness(std::int32_t lightness) override;
    void ClearChangeMarkers() override;
    void NewChangeNumber() override;
    void ComputeBounds() override;
    void Merge(graphics::AssetModel& other) override;
    void FinishMerge() override;
    void SetMeshByte(std::uint8_t value) override;
    void SetModelParameter(std::uint8_t value) override;
    void ApplyMaterialSettings(graphics::MaterialList* table) override;
    void MergeRenderGroups(graphics::TextureManager* textures) override;
    void UpdateGroups() override;
    void ResolveMaterials(graphics::MaterialList* table) override;
    void ClearMeshFlags(std::uint32_t mask) override;
    void SetGroupParameter(std::int32_t value) override;
    void ComputeMaxBoneIndex() override;
    void SetRenderKey(std::int32_t key, bool alsoAttachments) override;
    void ApplyMaterials(graphics::MaterialList* table, graphics::TextureManager* textures) override;
    void QueueUpload() override;
    void ReleaseTextures(const graphics::AssetModel& base) override;
    shared_ptr<graphics::AssetModel> Copy(bool shareGeometry) const override;
    void ContourGround(std::int32_t contourType, std::int32_t contourParameter, std::int32_t width,
                       std::int32_t length, std::uint8_t rotation, const graphics::HeightGrid& heightsA,
                       const graphics::HeightGrid& heightsB, std::int32_t groundParameter) override;

    const std::string& GetName() const { return m_name; }
    // Sets the level directly and leaves no entry in the log, so a test can arrange a state
    // without disturbing the calls it compares. The value is not checked against anything.
    void SetLevel(std::uint8_t level) { m_level = level; }

private:
    // Const so that const methods such as Copy can record too; the log is reached through a
    // pointer, so adding to it does not change the model itself.
    void Note(const std::string& call) const;

    std::string m_name;
    std::shared_ptr<CallLog> m_log;
    std::atomic<std::uint8_t> m_level;
    // Mutable because Copy is const, and atomic because the model may be used from more than one
    // thread.
    mutable std::atomic<int> m_copies{0};
};

// A renderer whose new models are recording models named "record0", "record1" ...
class RecordingModelRenderer final : public graphics::ModelBuildRenderer {
public:
    explicit RecordingModelRenderer(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    // Follows the public materialsReady flag, so a test can hold back a task that asks for
    // materials and let it go on later.
    bool AreMaterialsReady() override { return materialsReady.load(); }
    // Both tables are null: code under test that passes them on to a recording model works, but
    // code that reads through them does not.
    graphics::MaterialList* GetMaterialTable() override { return nullptr; }
    graphics::TextureManager* GetTextureManager() override { return nullptr; }
    shared_ptr<graphics::AssetModel> CreateModel() override;

    // Starts true, so tests that do not care about materials need no setup. Atomic because a test
    // may flip it while a worker asks.
    std::atomic<bool> materialsReady{true};

private:
    std::shared_ptr<CallLog> m_log;
    // Belongs to one renderer, so a second renderer counts from 0 again even when both share a
    // log.
    std::atomic<int> m_made{0};
};

class RecordingGroundTilt final : public game::GroundTilt {
public:
    explicit RecordingGroundTilt(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    // Notes the arguments and answers a transform whose translation row is (1, 2, 3).
    bool ComputeGroundTilt(game::TiltTransform& out, std::int32_t width, std::int32_t length, std::int32_t maxAngle,
                           std::int32_t fourth, std::uint8_t rotation, const graphics::HeightGrid& heights,
                           std::int32_t groundParameter) override;

private:
    std::shared_ptr<CallLog> m_log;
};

// Has no setters: a test that needs other numbers makes another definition, and reading it from
// several threads needs no lock.
class FakeGroundFitDefinition final : public game::GroundFitDefinition {
public:
    // Four integers of the same type, so a swapped pair compiles without complaint. With (1, 20,
    // 3, 4) the contour type is 1, its parameter 20, the X size 3 and the Z size 4.
    FakeGroundFitDefinition(std::int32_t contourType, std::int32_t contourParameter, std::int32_t sizeX,
                            std::int32_t sizeZ)
        : m_contourType(contourType), m_contourParameter(contourParameter), m_sizeX(sizeX), m_sizeZ(sizeZ)
    {
    }
    std::int32_t GetContourType() const override { return m_contourType; }
    std::int32_t GetContourParameter() const override { return m_contourParameter; }
    std::int32_t GetSizeX() const override { return m_sizeX; }
    std::int32_t GetSizeZ() const override { return m_sizeZ; }

private:
    std::int32_t m_contourType, m_contourParameter, m_sizeX, m_sizeZ;
};

class RecordingAnimation final : public game::SequenceAnimationTarget {
public:
    explicit RecordingAnimation(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
    void SetFrameSets(const std::vector<shared_ptr<AssetObject>>& frameSets,
                      const std::vector<std::int32_t>& frameCounts,
                      const std::vector<std::int32_t>& firstFrames) override;
    void EvaluateSkeleton(const shared_ptr<AssetObject>& skeleton, std::uint8_t option) override;
    void BuildFrames(const std::vector<shared_ptr<AssetObject>>& frameSets,
                     const std::vector<std::int32_t>& frameCounts,
                     const std::vector<game::SequenceFrameRecord>& frameRecords) override;
    void BuildStaged(const std::vector<shared_ptr<AssetObject>>& frames, const std::vector<std::int32_t>& durations,
                     const shared_ptr<AssetObject>& modelContext, const shared_ptr<AssetObject>& clip,
                     std::optional<std::int8_t> variant) override;
    bool IsLoaded() const override { return m_loaded.load(); }

private:
    std::shared_ptr<CallLog> m_log;
    // False at first, so a fresh animation reports that it is not loaded.
    std::atomic<bool> m_loaded{false};
};

}  // namespace kor::testing
