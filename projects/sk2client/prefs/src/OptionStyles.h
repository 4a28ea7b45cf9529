#pragma once

#include "sk2client/prefs/BasicOption.h"
#include "sk2client/prefs/OptionValueNames.h"

// Option styles that several option tables share.
namespace kor {

inline constexpr OptionStyle kToggle{option_names::kOnOff, true};
inline constexpr OptionStyle kAvailableToggle{option_names::kOnOff, true, true};

}  // namespace kor
