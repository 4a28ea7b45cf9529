/*
 * Keeps a player's relation to the local player for a limited time and turns it into the highlight
 * drawn on the model. Flash, Hover and Proximity refresh that relation through EvaluateRelation
 * and stamp the cycle; UpdatePlayerHighlight later reads the same fields, runs the fade on them
 * and sets or clears the model's highlight. The last two functions are separate tests on names and
 * filter modes that keep no state.
 */
#include "game/forgeline5/entities/PlayerRelation.h"

#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/entities/HighlightCategories.h"

namespace kor::game {

bool PlayerHighlight::EvaluateRelation(std::uint32_t now, const RelationContext& context,
                                       const RelationSubject& subject)
{
    // Until the expiry the stored relation is the answer, so changes in team, level or friend
    // marks show only after it lapses. A stored Unknown answers false.
    if (now < relationExpiry)
        return relation != PlayerRelation::Unknown;
    relation = PlayerRelation::Unknown;
    // Set before the local player is looked for, so that failure is kept for the full lifetime
    // too.
    relationExpiry = now + kRelationLifetime;
    if (!context.hasLocalPlayer)
        return false;
    // Team 0 matches nobody: two players who both have team 0 are not friendly through it.
    if (context.localTeam != 0 && context.localTeam == subject.team) {
        relation = PlayerRelation::Friendly;
    } else if (context.attackOption && context.areaMode != 2 && context.areaMode != 3 &&
               !(context.levelCheck && context.areaMode == 1 && subject.combatLevel > context.localCombatLevel) &&
               !subject.groupMember) {
        // The level check counts only in area mode 1: there a subject of level 100 is not
        // attackable for a local player of level 90.
        relation = PlayerRelation::Attackable;
    }
    // The friend mark is asked last, so a marked friend who can be attacked stays Attackable.
    if (relation == PlayerRelation::Unknown)
        relation = subject.friendMark ? PlayerRelation::Friendly : PlayerRelation::Other;
    return true;
}

void PlayerHighlight::Flash(std::uint32_t now, const RelationContext& context, const RelationSubject& subject)
{
    EvaluateRelation(now, context, subject);
    cycle = now;
    // A strength of 0.25 starts the flash at -0.75, a strength of 1 at 0.
    flash = strength - 1.0f;
}

void PlayerHighlight::Hover(std::uint32_t now, const RelationContext& context, const RelationSubject& subject)
{
    EvaluateRelation(now, context, subject);
    cycle = now;
}

void PlayerHighlight::Proximity(std::uint32_t now, bool force, float newValue, const RelationContext& context,
                                const RelationSubject& subject, const HighlightCategories& styles,
                                const HighlightHolder& holder)
{
    if (!EvaluateRelation(now, context, subject))
        return;
    const auto code = static_cast<std::int32_t>(relation);
    // Mode 2 always passes the test below, mode 1 only while the holder's view fade mode is 1.
    const std::uint8_t mode = styles.Get(code > 7 ? 0 : code).mode;
    if (mode != 2 && !(mode == 1 && holder.viewFadeMode == 1))
        return;
    // Called every tick by the pass, the highlight stays on; a tick missed lets it go.
    if (force || holder.previousTick == cycle)
        cycle = now;
    // -1 means that the caller has no new value and the old one stays.
    if (newValue != -1.0f)
        value = newValue;
}

void UpdatePlayerHighlight(PlayerHighlight& highlight, bool isLocal, const HighlightCategories& styles,
                           const HighlightContext& context, float seconds, std::uint32_t cycle, ModelHighlight& model)
{
    if (!context.IsEnabled()) {
        model.Clear();
        return;
    }
    // The local player takes category 0 directly; its relation and fade fields are neither read
    // nor changed.
    if (isLocal) {
        const HighlightCategories::Category& own = styles.Get(0);
        const HighlightSettings& settings = HighlightSettings::Live();
        HighlightOutput out;
        out.width = static_cast<float>(own.scale);
        out.colour[0] = own.red, out.colour[1] = own.green, out.colour[2] = own.blue;
        out.colour[3] = own.scale != 0 ? settings.outlineAlpha : settings.silhouetteAlpha;
        model.Set(out);
        return;
    }
    std::int32_t category = static_cast<std::int32_t>(highlight.relation);
    if (highlight.relation == PlayerRelation::Unknown) {
        // Without a relation only a running flash is drawn, in the style of Other.
        if (highlight.flash == PlayerHighlight::kNoFlash) {
            model.Clear();
            return;
        }
        category = static_cast<std::int32_t>(PlayerRelation::Other);
    } else if (category > static_cast<std::int32_t>(PlayerRelation::Unknown)) {
        category = 0;
    }
    const HighlightCategories::Category& style = styles.Get(category);
    // Mode 2 renews the key on every update, without any call to Hover or Proximity.
    if (style.mode == 2)
        highlight.cycle = cycle;
    // The player's fields are the fade's: value the request's distance, strength the intensity,
    // the cycle its key and the flash its phase.
    HighlightState state;
    state.distance = highlight.value;
    state.intensity = highlight.strength;
    state.key = highlight.cycle;
    state.phase = highlight.flash;
    state.Update(context, seconds, cycle);
    highlight.value = state.distance;
    highlight.strength = state.intensity;
    highlight.cycle = state.key;
    highlight.flash = state.phase;
    HighlightOutput out;
    if (EvaluateHighlight(style, state, context, out, 1.0f))
        model.Set(out);
    else
        model.Clear();
}

bool IsFriendMarked(bool isLocalPlayer, std::string_view displayName, std::span<const FriendName> friends,
                    NameComparison equal)
{
    if (isLocalPlayer)
        return true;
    for (const FriendName& entry : friends) {
        // An empty previous name is never given to the comparison, so it cannot match anyone.
        if (equal(displayName, entry.name) || (!entry.previousName.empty() && equal(displayName, entry.previousName)))
            return true;
    }
    return false;
}

// Modes 0 and 3 hide nothing, mode 1 hides players without a friend mark, and any other mode hides
// everyone.
bool IsOverheadTextHidden(std::int32_t filterMode, bool friendMark)
{
    if (filterMode == 0 || filterMode == 3)
        return false;
    if (filterMode == 1)
        return !friendMark;
    return true;
}

}  // namespace kor::game
