#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kor::game {

class HighlightCategories;
struct HighlightContext;
struct ModelHighlight;

// A player's relation to the local player; also the highlight category its outline uses.
enum class PlayerRelation : std::int32_t {
    Friendly = 1,
    Other = 2,
    Attackable = 4,
    // Not evaluated: there is no local player.
    Unknown = 8,
};

// What a player's relation is evaluated against: the local player and the client's switches.
struct RelationContext {
    // A local-player record whose player has an entity.
    bool hasLocalPlayer = false;
    std::int32_t localTeam = 0;
    std::int32_t localCombatLevel = 0;
    std::int32_t areaMode = 0;
    // The mini menu's player options hold an attack option.
    bool attackOption = false;
    // Players above the local player's combat level are not attackable in area mode 1.
    bool levelCheck = true;
};

// The player's own side of the evaluation.
struct RelationSubject {
    std::int32_t team = 0;
    std::int32_t combatLevel = 0;
    bool groupMember = false;
    bool friendMark = false;
};

// The world values the proximity highlight reads.
struct HighlightHolder {
    std::uint32_t previousTick = 0;
    // 1: the view is fading in.
    std::int32_t viewFadeMode = 0;
};

// The highlight state a player keeps: the relation is cached for 250 cycles after each evaluation.
// Main thread.
struct PlayerHighlight {
    static constexpr std::uint32_t kRelationLifetime = 250;
    static constexpr float kNoFlash = -2.0f;

    float value = 0.0f;
    float strength = 0.0f;
    std::uint32_t cycle = 0;
    float flash = kNoFlash;
    PlayerRelation relation = PlayerRelation::Unknown;
    std::uint32_t relationExpiry = 0;

    // True when a relation is known.
    bool EvaluateRelation(std::uint32_t now, const RelationContext& context, const RelationSubject& subject);
    // The mini menu closed on or ran an entry for the player.
    void Flash(std::uint32_t now, const RelationContext& context, const RelationSubject& subject);
    // The player is under the mini menu's first entry.
    void Hover(std::uint32_t now, const RelationContext& context, const RelationSubject& subject);
    // The world's proximity pass, for players other than the local one; value -1 keeps the value.
    void Proximity(std::uint32_t now, bool force, float newValue, const RelationContext& context,
                   const RelationSubject& subject, const HighlightCategories& styles, const HighlightHolder& holder);
};

// A player's highlight for the frame on its model. Nothing shows unless the context enables the
// highlight. The local player shows category 0 steadily: its scale as the outline width (0: a
// silhouette), with the outline's or the silhouette's alpha. Any other player follows its
// relation's category (category 2 while a flash runs before any evaluation, 0 past 8) through the
// entity highlight fade; a category in mode 2 keeps the highlight on.
void UpdatePlayerHighlight(PlayerHighlight& highlight, bool isLocal, const HighlightCategories& styles,
                           const HighlightContext& context, float seconds, std::uint32_t cycle, ModelHighlight& model);

// One valid entry of the friends list.
struct FriendName {
    std::string_view name;
    std::string_view previousName;
};

// How the social lists compare names.
using NameComparison = bool (*)(std::string_view a, std::string_view b);

// The friend mark: always set for the local player's own entity; else set when a friend's name or
// previous name equals the player's.
bool IsFriendMarked(bool isLocalPlayer, std::string_view displayName, std::span<const FriendName> friends,
                    NameComparison equal);

// Whether a player's overhead chat text is hidden under the chat filter mode for ordinary chat:
// 0 and 3 show it, 1 shows friends' only, every other mode hides it.
bool IsOverheadTextHidden(std::int32_t filterMode, bool friendMark);

}  // namespace kor::game
