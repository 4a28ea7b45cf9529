/*
 * Chooses a highlight category for an NPC and turns its highlight state into output for the model.
 * Start, Hover and Request go through ChooseCategory, which keeps its answer for a number of
 * frames, and then change the state. Update works from the category already chosen, advances the
 * state and sets or clears the model's highlight.
 */
#include "game/forgeline5/entities/NpcHighlight.h"

namespace kor::game {
namespace {

constexpr std::int32_t kAttackableCategory = 4;
constexpr std::int32_t kOptionCategory = 3;

bool IsRequestTaken(const HighlightCategories::Category& category, const HighlightContext& context)
{
    return category.mode == 2 || (category.mode == 1 && context.requestSwitch == 1);
}

}  // namespace

bool NpcHighlight::ChooseCategory(std::uint32_t frame, const Subject& subject)
{
    // Until the next choice is due the last answer stands, even if the subject has changed
    // meanwhile.
    if (frame < m_nextFrame)
        return m_category != kNone;
    // Leaves before m_nextFrame moves, so an NPC still lacking one of these is tried again on the
    // next call.
    if (!subject.definition || !subject.hasWorld || !subject.hasModel)
        return false;
    m_nextFrame = frame + kChoiceFrames;
    m_category = kNone;
    if (m_forced) {
        m_category = kImportantHighlightCategory;
        return true;
    }
    const NpcHighlightDefinition& definition = *subject.definition;
    if (definition.category != kComputedHighlightCategory) {
        m_category = definition.category;
        return m_category != kNone;
    }
    const std::int32_t attack = definition.attackOption;
    const std::int32_t first = definition.firstOption;
    const std::int32_t examine = definition.examineOption;
    const std::int32_t attackBit = 1 << attack;
    // Attack counts only when it comes before the other options and its bit is not set in the
    // mask.
    if (attack < first && attack < examine && (m_optionMask & attackBit) == 0) {
        const std::int32_t setting = subject.rules.optionSetting;
        bool attackable = setting != 2 && setting != 3;
        // Under setting 1 with the live rule on, a compared NPC needs a local level at least its
        // own: 60 against 60 passes, 50 against 60 does not.
        if (attackable && HighlightCategories::Live().attackableLevelRule)
            attackable = setting != 1 || !definition.levelCompared || subject.rules.localLevel >= subject.combatLevel;
        if (attackable) {
            m_category = kAttackableCategory;
            return true;
        }
    }
    const std::int32_t none = NpcHighlightDefinition::kNoOption;
    if (attack == none && attack == first && attack != examine && !subject.rules.examineOnlyShown)
        return false;
    if (first >= none)
        return false;
    // Attack and examine are counted as taken, so the loop looks for another option. With first 0,
    // attack 1, examine 4 and an empty mask, taken is binary 10010 and option 0 is free.
    const std::int32_t taken = m_optionMask | attackBit | (1 << examine);
    for (std::int32_t option = first; option < none; ++option)
        if ((taken & (1 << option)) == 0) {
            m_category = kOptionCategory;
            return true;
        }
    return false;
}

void NpcHighlight::Start(std::uint32_t frame, const Subject& subject)
{
    ChooseCategory(frame, subject);
    m_state.Start(frame);
}

void NpcHighlight::Hover(std::uint32_t frame, const Subject& subject)
{
    ChooseCategory(frame, subject);
    m_state.key = frame;
}

void NpcHighlight::Request(std::uint32_t frame, bool force, float scale, const HighlightContext& context,
                           const Subject& subject)
{
    if (!subject.hasWorld || !ChooseCategory(frame, subject))
        return;
    if (!IsRequestTaken(GetLiveCategory(m_category), context))
        return;
    // Without force, the key is renewed only if it matches the context's target key. A scale of -1
    // leaves the distance alone.
    if (force || m_state.key == context.targetKey)
        m_state.key = frame;
    if (scale != -1.0f)
        m_state.distance = scale;
}

void NpcHighlight::Update(std::uint32_t frame, const HighlightContext& context, float seconds, ModelHighlight& model)
{
    if (!context.IsEnabled()) {
        model.Clear();
        return;
    }
    std::int32_t category = m_category;
    // A state that is not yet idle still needs a category record to be evaluated with, so the
    // option category stands in until it is.
    if (category == kNone) {
        if (m_state.IsIdle()) {
            m_state.Update(context, seconds, frame);
            model.Clear();
            return;
        }
        category = kOptionCategory;
    }
    const HighlightCategories::Category& record = GetLiveCategory(category);
    // Renewed on each update, so mode 2 needs no requests to keep its key current.
    if (record.mode == 2)
        m_state.key = frame;
    m_state.Update(context, seconds, frame);
    HighlightOutput out;
    if (EvaluateHighlight(record, m_state, context, out, 1.0f))
        model.Set(out);
    else
        model.Clear();
}

}  // namespace kor::game
