#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace kor::testing {

// Sets the TZ variable (a POSIX zone text such as "<-10>10" needs no zone database) and reloads the
// local zone for one scope, then restores both. Tests only: the environment is process-wide.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (m_hadOld)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_hadOld = false;
    std::string m_old;
};

}  // namespace kor::testing
