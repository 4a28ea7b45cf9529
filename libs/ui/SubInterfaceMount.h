#pragma once

#include <cstdint>

namespace kor::ui {

// An interface mounted under a component of an open interface: created (1) -> open (0) -> closing
// or closed (2). Type 0 is modal, 3 opened by a client script. Mounts attached to a subject (a
// character, a player, a map location) answer IsValid false once the subject is gone. Main thread.
class SubInterfaceMount {
public:
    static constexpr std::int32_t kStateOpen = 0;
    static constexpr std::int32_t kStateCreated = 1;
    static constexpr std::int32_t kStateClosed = 2;
    static constexpr std::int32_t kTypeModal = 0;
    static constexpr std::int32_t kTypeScript = 3;

    SubInterfaceMount(std::int32_t interfaceId, std::int32_t parentId, std::int32_t mountType, bool openedByScript)
        : m_interfaceId(interfaceId), m_parentId(parentId), m_mountType(mountType), m_openedByScript(openedByScript)
    {
    }
    virtual ~SubInterfaceMount() = default;
    // Called by the walk each time it passes an open mount whose interface is loaded: whether the
    // subject is still present (false closes the mount). A mount without a subject always is.
    virtual bool UpdateSubject() { return true; }

    std::int32_t m_state = kStateCreated;
    std::int32_t m_interfaceId;
    std::int32_t m_parentId;  // packed id of the parent component
    std::int32_t m_mountType;
    std::int32_t m_openedByScript;
};

}  // namespace kor::ui
