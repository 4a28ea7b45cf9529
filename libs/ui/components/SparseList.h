#pragma once

#include "ui/components/SparseValue.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kor::ui {

// A list field that nearly every component leaves empty (SparseValue). Edit gives the list to
// change in place.
template <class T>
class SparseList : public SparseValue<std::vector<T>> {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::const_iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    SparseList& operator=(std::vector<T> items)
    {
        this->Store(std::move(items));
        return *this;
    }

    // The list to change in place, made empty when unset.
    std::vector<T>& Edit()
    {
        if (!this->m_value)
            this->m_value = std::make_unique<std::vector<T>>();
        return *this->m_value;
    }

    // The names of std::vector, so that code written against one reads the same.
    const T& operator[](std::size_t index) const { return (*this->m_value)[index]; }
    T& operator[](std::size_t index) { return (*this->m_value)[index]; }
    const_iterator begin() const { return this->Get().begin(); }
    const_iterator end() const { return this->Get().end(); }
    void push_back(T item) { Edit().push_back(std::move(item)); }
    void assign(std::size_t count, const T& item) { Edit().assign(count, item); }
    void resize(std::size_t count, const T& item = T()) { Edit().resize(count, item); }

    friend bool operator==(const SparseList& list, const std::vector<T>& other) { return list.Get() == other; }
};

}  // namespace kor::ui
