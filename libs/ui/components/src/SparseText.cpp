/*
 * Streams a SparseText by writing whatever its Get() returns.
 */
#include "ui/components/SparseText.h"

#include <ostream>

namespace kor::ui {

std::ostream& operator<<(std::ostream& out, const SparseText& text) { return out << text.Get(); }

}  // namespace kor::ui
