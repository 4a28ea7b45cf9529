#pragma once

// Per-thread values keyed by an address. Entries still present when their thread ends are
// destroyed on that thread in ascending key order (entries without a destructor are dropped).
// All calls act on the calling thread's own map; no locks.
namespace kor::hal {

class ThreadLocalSlots {
public:
    using Destructor = void (*)(void* value);

    // The calling thread's value for key, or null when it has none.
    static void* Get(const void* key);

    // Key present: destructor (when given) is applied to the old value unless it is the value
    // being stored again; then a non-null value is stored with destructor, a null value removes
    // the entry. Key absent: a non-null value is inserted, null does nothing. After the thread's
    // map was torn down, a non-null value is destroyed at once (when a destructor is given).
    static void Set(const void* key, void* value, Destructor destructor);
};

}  // namespace kor::hal
