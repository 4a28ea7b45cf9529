#pragma once

#include "ui/components/SparseValue.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace kor::ui {

// A text field that nearly every component leaves empty (SparseValue): an empty store leaves it
// unset.
class SparseText : public SparseValue<std::string> {
public:
    SparseText& operator=(std::string text)
    {
        Store(std::move(text));
        return *this;
    }
    SparseText& operator=(const char* text) { return *this = std::string(text); }

    // The names of std::string, so that code written against one reads the same.
    const char* c_str() const { return Get().c_str(); }

    friend bool operator==(const SparseText& text, std::string_view other) { return text.Get() == other; }
    friend std::ostream& operator<<(std::ostream& out, const SparseText& text);
};

}  // namespace kor::ui
