#include "ui/components/SparseText.h"

#include <ostream>

namespace kor::ui {

const std::string& SparseText::Empty()
{
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& out, const SparseText& text) { return out << text.Get(); }

}  // namespace kor::ui
