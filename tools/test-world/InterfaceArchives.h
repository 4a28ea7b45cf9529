#pragma once

#include "content/testing/SyntheticContent.h"

namespace kor::testworld {

// Archive 60, the interface stylesheets: a base sheet (group 3: "panel.spacing" and "grid.spacing")
// and a sheet deriving from it (group 1, listed first so that its parent arrives after it: its own
// "grid.spacing" over the base's).
content::testing::SyntheticArchive MakeStylesheetArchive();

// Archive 65, the interface animations: two easing curves in group 0 (linear and an eased
// Bezier), two animation definitions in group 1 (a fade in alpha on curve 1, a slide in x by
// easing type).
content::testing::SyntheticArchive MakeAnimationArchive();

}  // namespace kor::testworld
