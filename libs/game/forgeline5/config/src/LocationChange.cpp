/*
 * Carries out one scenery change on a container: it either animates the object already there, or
 * adds or removes a location. Apply returns an object only for kAnimate and null for the other
 * kinds, even when they succeed.
 */
#include "game/forgeline5/config/LocationChange.h"

namespace kor::game {

void LocationChange::Reset()
{
    level = -1;
    tileX = 0;
    tileZ = 0;
    rotation = 0;
    locationId = -1;
    held = {};
    heldValue = 0;
    animation.id = -1;
}

shared_ptr<SceneryObject> LocationChange::Apply(LocationChangeTarget& container) const
{
    if (kind == kAnimate) {
        shared_ptr<SceneryObject> found = container.FindAt(*this);
        if (!found)
            return {};
        if (found->CanAnimate()) {
            found->SetAnimation(animation);
            return found;
        }
        // An object that cannot animate itself is replaced by an animated copy of the same location.
        LocationChange copy = *this;
        copy.locationId = found->GetLocationId();
        if (shared_ptr<SceneryObject> added = container.Add(copy)) {
            added->CanAnimate();
            added->SetAnimation(animation);
        }
        // The caller gets the object found first, even if an animated copy was added.
        return found;
    }
    if (kind >= 2 && kind <= 4) {
        if (locationId != -1) {
            container.Add(*this);
        } else {
            // Both removals are attempted, whatever the first returns.
            container.Remove(true, *this);
            if (!container.Remove(false, *this))
                container.FindMatching(*this);
        }
    }
    return {};
}

}  // namespace kor::game
