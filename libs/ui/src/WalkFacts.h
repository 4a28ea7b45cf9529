#pragma once

#include "ui/components/Component.h"

#include <cstdint>

namespace kor::ui {

// Asks component the questions whose answers never change for an object (Component::m_walkFacts):
// its type code, whether its content is the developer view, whether it reports widget events.
void LearnWalkFacts(Component& component);

// The facts of component, asked the first time a walk (input or drawing) meets it: from then on its
// type code is m_walkType.
inline std::uint8_t WalkFacts(Component& component)
{
    if (!(component.m_walkFacts & Component::kWalkKnown)) [[unlikely]]
        LearnWalkFacts(component);
    return component.m_walkFacts;
}

}  // namespace kor::ui
