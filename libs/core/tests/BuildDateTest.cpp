#include "core/BuildDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace kor {
namespace {

// Compile times are read as local time; UTC makes the expected values fixed.
class BuildDateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (tz)
            m_tz = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(BuildDateTest, ParsesTheCompilerDateAndTimeTexts)
{
    struct Case {
        const char* date;
        const char* time;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"Mar 14 2024", "15:09:26", 1710428966},
        {"Jan  5 2024", "00:00:01", 1704412801},  // single-digit days are padded with a space
        {"Dec 31 1999", "23:59:59", 946684799},
        {"Mrz 14 2024", "15:09:26", 0},  // not a month
        {"anF 14 2024", "15:09:26", 0},  // inside the month table, but not a month
        {"Mar 14", "15:09:26", 0},
        {"Mar 14 2024", "15:09", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(ParseBuildDate(c.date, c.time), c.seconds);
    }
    // This build is recent and not in the future.
    std::int64_t built = GetBuildDate();
    EXPECT_GT(built, 1704067200);
    EXPECT_LE(built, static_cast<std::int64_t>(std::time(nullptr)) + 86400);
}

}  // namespace
}  // namespace kor
