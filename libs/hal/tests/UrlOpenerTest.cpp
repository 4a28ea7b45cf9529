/*
 * Checks how OpenWithDesktop passes an address to the desktop opener, using a fake xdg-open placed
 * first in PATH. The constructor builds a temporary directory with that script, a run of the
 * script leaves its arguments in a file there, and Seen waits for the file, reads it and deletes
 * it. PATH belongs to the whole process, so the destructor puts the old value back.
 */
#include "hal/platform/UrlOpener.h"

#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kor::hal {
namespace {

// PATH leads to a stand-in opener that writes its argument count and arguments to a file.
class UrlOpenerTest : public ::testing::Test {
protected:
    UrlOpenerTest()
    {
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        char pattern[] = "/tmp/kor-opener-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_out = m_dir + "/seen";
        const std::string script = m_dir + "/xdg-open";
        // The script writes under a .tmp name and renames the file when done, so Seen, which waits
        // for the final name, cannot read a half-written one.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << m_out << ".tmp\nmv " << m_out
                              << ".tmp " << m_out << "\n";
        chmod(script.c_str(), 0755);
        setenv("PATH", (m_dir + ":/usr/bin:/bin").c_str(), 1);
    }
    ~UrlOpenerTest() override
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }

    std::string Seen()
    {
        EXPECT_TRUE(core::testing::WaitFor([this] { return std::filesystem::exists(m_out); }));
        std::stringstream text;
        text << std::ifstream(m_out).rdbuf();
        std::filesystem::remove(m_out);
        return text.str();
    }

    std::string m_oldPath;
    std::string m_dir;
    std::string m_out;
};

TEST_F(UrlOpenerTest, TheAddressIsOneArgumentThatNoShellReads)
{
    ASSERT_TRUE(OpenWithDesktop("https://shop.example/a?b=1&c=$(touch x);d `e` f"));
    // The leading 1 is the script's argument count: neither the spaces nor the & split the
    // address.
    EXPECT_EQ(Seen(), "1|https://shop.example/a?b=1&c=$(touch x);d `e` f|");
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(OpenWithDesktop(""));
    EXPECT_FALSE(OpenWithDesktop("--help"));
}

}  // namespace
}  // namespace kor::hal
