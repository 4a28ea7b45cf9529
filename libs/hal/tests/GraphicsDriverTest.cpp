#include "hal/platform/GraphicsDriver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace kor::hal {
namespace {

// The DRI driver wins over a vendor GLX library; the dispatcher and other objects are no driver.
TEST(GraphicsDriverTest, TheDriDriverComesFirstThenTheVendorGlxLibrary)
{
    const struct {
        std::vector<std::string> loaded;
        std::string driver;
    } cases[] = {
        {{"/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libGLX.so.0",
          "/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
         "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"},
        {{"/usr/lib/libGLX.so.0", "/usr/lib/libGLX_nvidia.so.0"}, "/usr/lib/libGLX_nvidia.so.0"},
        {{"/usr/lib/libGLX.so.0", "/usr/lib/libGL.so.1", "/usr/lib/dri_helpers/readme_dri.txt"}, ""},
        {{"/opt/_dri.so/libc.so.6"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        EXPECT_EQ(PickGraphicsDriver(c.loaded), c.driver);
    }
}

// The process's own objects are listed (the C library among them); a file's time is read, a missing
// file has none.
TEST(GraphicsDriverTest, LoadedObjectsAndFileTimesComeFromTheSystem)
{
    const std::vector<std::string> loaded = LoadedObjectPaths();
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(),
                            [](const std::string& path) { return path.find("libc.so") != std::string::npos; }));

    char pattern[] = "/tmp/driver-time-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pattern, times, 0), 0);
    EXPECT_EQ(FileModifiedSeconds(pattern), 1700000000);
    std::remove(pattern);
    EXPECT_EQ(FileModifiedSeconds(pattern), 0);
    EXPECT_EQ(FileModifiedSeconds(""), 0);
}

}  // namespace
}  // namespace kor::hal
