#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kor::ui {

// A list field that nearly every component leaves empty: one pointer in the component, the list
// itself made on the first store and dropped when it is cleared. Reads see a std::vector (a shared
// empty one while unset); Edit gives the list to change in place. Main thread, as the component.
template <class T>
class SparseList {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::const_iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    SparseList() noexcept = default;
    SparseList(const SparseList& other) { *this = other.Get(); }
    SparseList(SparseList&&) noexcept = default;
    SparseList& operator=(const SparseList& other)
    {
        if (this != &other)
            *this = other.Get();
        return *this;
    }
    SparseList& operator=(SparseList&&) noexcept = default;

    SparseList& operator=(std::vector<T> items)
    {
        if (items.empty())
            m_items.reset();
        else if (m_items)
            *m_items = std::move(items);
        else
            m_items = std::make_unique<std::vector<T>>(std::move(items));
        return *this;
    }

    const std::vector<T>& Get() const { return m_items ? *m_items : Empty(); }
    operator const std::vector<T>&() const { return Get(); }
    // The list to change in place, made empty when unset.
    std::vector<T>& Edit()
    {
        if (!m_items)
            m_items = std::make_unique<std::vector<T>>();
        return *m_items;
    }

    // The names of std::vector, so that code written against one reads the same.
    bool empty() const { return !m_items || m_items->empty(); }
    std::size_t size() const { return m_items ? m_items->size() : 0; }
    const T& operator[](std::size_t index) const { return (*m_items)[index]; }
    T& operator[](std::size_t index) { return (*m_items)[index]; }
    const_iterator begin() const { return Get().begin(); }
    const_iterator end() const { return Get().end(); }
    void push_back(T item) { Edit().push_back(std::move(item)); }
    void assign(std::size_t count, const T& item) { Edit().assign(count, item); }
    void resize(std::size_t count, const T& item = T()) { Edit().resize(count, item); }
    void clear() { m_items.reset(); }

    friend bool operator==(const SparseList& list, const std::vector<T>& other) { return list.Get() == other; }

private:
    static const std::vector<T>& Empty()
    {
        static const std::vector<T> empty;
        return empty;
    }

    std::unique_ptr<std::vector<T>> m_items;  // null while unset
};

}  // namespace kor::ui
