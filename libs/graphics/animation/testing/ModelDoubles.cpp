/*
 * Implements the recording attachment instances and the scripted sequence source that animator
 * tests run against. A model double hands its log to the attachments it makes, and every logged
 * call appends one line, so a test can check the order of events across objects. The source
 * answers lookups from a map and either fills in a frame list at once or leaves the load
 * untouched, which plays the part of frames still on their way.
 */
#include "graphics/animation/testing/ModelDoubles.h"

#include "graphics/animation/Frame.h"

#include <cmath>
#include <numeric>

namespace kor::game::testing {
namespace {

class AttachmentsDouble final : public AttachmentInstances {
public:
    explicit AttachmentsDouble(std::shared_ptr<AttachmentLog> log) : m_log(std::move(log)) {}
    // The log is shared, so this last line can still be read after the instances are destroyed.
    ~AttachmentsDouble() override { m_log->calls.push_back("gone"); }

    void Prune(const AnimatedModel* model) override { Note("prune", model); }
    void Rebind(const AnimatedModel& model) override { Note("rebind", &model); }
    void Update(AnimatedModel& model, const math::Matrix4&) override
    {
        Note("update", &model);
        // Remembered without ownership for Draw, so the model must outlive any later draw. A model
        // of another type gives null.
        m_shown = dynamic_cast<const ModelDouble*>(&model);
    }
    bool IsEmpty() const override { return m_log->empty; }
    void SetHidden(bool hidden) override { m_log->calls.push_back(hidden ? "hide 1" : "hide 0"); }
    void Draw(std::int32_t pass, std::int32_t) override
    {
        // The count is taken at this moment, so "draw 0 after 1" tells that the model had drawn
        // once before its attachments did.
        m_log->calls.push_back("draw " + std::to_string(pass) + " after " +
                               std::to_string(m_shown ? m_shown->draws.size() : 0));
    }
    void Submit(graphics::BucketTable*, graphics::Renderer&, const graphics::RenderList&,
                graphics::EffectRegistry&) override
    {
        m_log->calls.push_back("submit");
    }
    void Translate(const math::Vector3& offset) override
    {
        m_log->calls.push_back("translate " + Whole(offset.x) + " " + Whole(offset.y) + " " + Whole(offset.z));
    }

private:
    // Rounds to the nearest whole number, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    static std::string Whole(float value) { return std::to_string(static_cast<long>(std::lround(value))); }
    void Note(const char* what, const AnimatedModel* model)
    {
        const auto* shown = dynamic_cast<const ModelDouble*>(model);
        m_log->calls.push_back(std::string(what) + " " + (shown ? std::to_string(shown->stamp) : "-"));
    }

    std::shared_ptr<AttachmentLog> m_log;
    const ModelDouble* m_shown = nullptr;
};

}  // namespace

std::unique_ptr<AttachmentInstances> ModelDouble::MakeAttachmentInstances()
{
    // Without a log the model offers no attachments, and callers get null.
    if (!attachmentLog)
        return nullptr;
    return std::make_unique<AttachmentsDouble>(attachmentLog);
}

shared_ptr<SequenceFrames> MakeFrameList(const std::vector<std::int32_t>& durations)
{
    auto frames = MakeShared<SequenceFrames>();
    // One null frame per duration: timing can be tested, but there is no frame data behind it.
    frames->SetFrames(std::vector<shared_ptr<Frame>>(durations.size()), durations);
    frames->length = std::accumulate(durations.begin(), durations.end(), 0);
    // Marked ready last, once the frames and the total length are in place; durations {1, 1, 1, 1}
    // give a length of 4.
    frames->ready.store(1);
    return frames;
}

SequenceSource::Lookup SequenceSourceDouble::FindSequence(std::int32_t sequenceId, SequenceInfo& info)
{
    const auto found = sequences.find(sequenceId);
    if (found == sequences.end())
        return Lookup::Missing;
    info = found->second.info;
    return found->second.lookup;
}

void SequenceSourceDouble::LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>&,
                                      std::optional<std::uint8_t>, FrameLoad& load)
{
    // Counted before the lookup, so requests for unknown or still loading sequences show up in the
    // tallies too.
    ++loads[sequenceId];
    loadStamps.push_back(load.stamp);
    const auto found = sequences.find(sequenceId);
    if (found == sequences.end() || found->second.loading)
        return;
    load.frames = found->second.frames ? found->second.frames : MakeFrameList(found->second.durations);
}

SequenceSourceDouble::Sequence& SequenceSourceDouble::Add(std::int32_t sequenceId, std::vector<std::int32_t> durations)
{
    // Adding an id again changes its durations and keeps its other settings. The reference stays
    // valid while more sequences are added, since map nodes do not move.
    Sequence& sequence = sequences[sequenceId];
    sequence.durations = std::move(durations);
    return sequence;
}

}  // namespace kor::game::testing
