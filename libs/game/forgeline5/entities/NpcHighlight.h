#pragma once

#include "game/forgeline5/entities/EntityHighlight.h"

#include <cstdint>

namespace kor::game {

// What an NPC's highlight reads of its definition: its highlight category (8 none, 9 chosen by the
// option rules) and the positions of its attack, first ordinary and examine options (6: none).
struct NpcHighlightDefinition {
    static constexpr std::int32_t kNoOption = 6;
    std::int32_t category = 9;
    std::int32_t attackOption = kNoOption;
    std::int32_t firstOption = kNoOption;
    std::int32_t examineOption = kNoOption;
    // Attackable only up to the local player's level (under the level rule).
    bool levelCompared = false;
};

// The rest an NPC's category choice reads: the client's NPC option setting (2 and 3 never make an
// NPC attackable, 1 makes the level count), the local player's level, and whether an NPC with
// nothing but an examine option takes the option category.
struct NpcHighlightRules {
    std::int32_t optionSetting = 0;
    std::int32_t localLevel = 0;
    bool examineOnlyShown = false;
};

// An NPC's highlight: its fade state and the category it chooses itself, at most every 250 frames
// (forced: the important category 7; else its definition's, or by its options: 4 when its attack
// option leads, 3 when it has an option to show). Main thread.
class NpcHighlight {
public:
    static constexpr std::int32_t kNone = 8;
    static constexpr std::uint32_t kChoiceFrames = 250;

    // What the choice needs of the NPC now: its resolved definition (null: none), whether it has a
    // world and a model, its combat level.
    struct Subject {
        const NpcHighlightDefinition* definition = nullptr;
        bool hasWorld = false;
        bool hasModel = false;
        std::int32_t combatLevel = 0;
        NpcHighlightRules rules;
    };

    // Picks the category once its 250 frames ran out; true when the NPC has one (not 8).
    bool ChooseCategory(std::uint32_t frame, const Subject& subject);
    // A chosen entry (the menu ran one or closed on it): the fade starts again from the intensity.
    void Start(std::uint32_t frame, const Subject& subject);
    // The NPC is under the pointer this frame.
    void Hover(std::uint32_t frame, const Subject& subject);
    // The world's near pass: taken while the category is on (mode 2, or mode 1 with the context's
    // request switch at 1); force or a key equal to the context's target takes the frame; scale -1
    // keeps the distance.
    void Request(std::uint32_t frame, bool force, float scale, const HighlightContext& context, const Subject& subject);
    // The frame's step on the model's highlight block (callers skip it without a world or model).
    void Update(std::uint32_t frame, const HighlightContext& context, float seconds, ModelHighlight& model);

    std::int32_t GetCategory() const { return m_category; }
    const HighlightState& GetState() const { return m_state; }
    // The important mark: category 7 from the next choice.
    void SetForced(bool forced) { m_forced = forced; }
    // Option positions left out of the rules for this NPC (bit per position).
    void SetOptionMask(std::int32_t mask) { m_optionMask = mask; }

private:
    HighlightState m_state;
    std::int32_t m_category = kNone;
    std::uint32_t m_nextFrame = 0;
    bool m_forced = false;
    std::int32_t m_optionMask = 0;
};

}  // namespace kor::game
