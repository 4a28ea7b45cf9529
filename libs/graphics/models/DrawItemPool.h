#pragma once

#include "core/ObjectPool.h"

#include <new>
#include <utility>

namespace kor::graphics {

// A draw item pool: no mutex and no per-thread slot caches, so that slots come back to their
// blocks at once and are reused last freed first. Never torn down, like the part pools.
template <class T>
ObjectPool<T>& DrawItemPoolOf()
{
    alignas(ObjectPool<T>) static std::byte storage[sizeof(ObjectPool<T>)];
    static ObjectPool<T>* const pool = ::new (storage) ObjectPool<T>();
    return *pool;
}

template <class T, class... Args>
T* CreateDrawItem(Args&&... args)
{
    void* slot = T::Pool().template AllocateSized<ObjectPool<T>::SlotBytes()>();
    if (!slot)
        throw std::bad_alloc();
    return ::new (slot) T(std::forward<Args>(args)...);
}

template <class T>
void ReleaseDrawItem(T* item)
{
    ObjectPool<T>& pool = T::Pool();
    ObjectPoolBase::Block* block = pool.FindBlock(item);
    if (!block)
        return;
    item->~T();
    pool.template FreeInBlock<ObjectPool<T>::SlotBytes()>(*block, item);
}

}  // namespace kor::graphics
