#include "core/BuildDate.h"

// The one object that holds the compiler's date and time: every program and tool that must agree
// on the build time links this same object.
namespace kor {

const char* GetBuildDateText() { return __DATE__; }
const char* GetBuildTimeText() { return __TIME__; }
std::int64_t GetBuildDate() { return ParseBuildDate(GetBuildDateText(), GetBuildTimeText()); }

}  // namespace kor
