#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace kor::ui {

// A field that nearly every component leaves empty: one pointer in the component, the value itself
// made on the first non-empty store and dropped when it is cleared. Reads see a V (a shared empty
// one while unset). Main thread, as the component. The base of SparseText and SparseList.
template <class V>
class SparseValue {
public:
    SparseValue() noexcept = default;
    SparseValue(const SparseValue& other) { Store(other.Get()); }
    SparseValue(SparseValue&&) noexcept = default;
    SparseValue& operator=(const SparseValue& other)
    {
        if (this != &other)
            Store(other.Get());
        return *this;
    }
    SparseValue& operator=(SparseValue&&) noexcept = default;

    const V& Get() const { return m_value ? *m_value : Empty(); }
    operator const V&() const { return Get(); }

    // The names of the standard containers, so that code written against one reads the same.
    bool empty() const { return !m_value || m_value->empty(); }
    std::size_t size() const { return m_value ? m_value->size() : 0; }
    void clear() { m_value.reset(); }
    // Whether a value is held (a cleared or never stored field holds none).
    bool IsSet() const { return m_value != nullptr; }

protected:
    ~SparseValue() = default;

    void Store(V value)
    {
        if (value.empty())
            m_value.reset();
        else if (m_value)
            *m_value = std::move(value);
        else
            m_value = std::make_unique<V>(std::move(value));
    }

    std::unique_ptr<V> m_value;  // null while unset

private:
    static const V& Empty()
    {
        static const V empty;
        return empty;
    }
};

}  // namespace kor::ui
