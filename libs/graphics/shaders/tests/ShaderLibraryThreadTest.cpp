/*
 * Stresses one library from four threads that resolve the same deeply nested fragment while one of
 * them clears it part way. Each fragment includes the next, so a single request walks the whole
 * chain, and a wrong text is counted per thread and checked after the joins.
 */
#include "graphics/shaders/ShaderLibrary.h"

#include "graphics/shaders/FragmentPacker.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

TEST(ShaderLibraryThreadTest, ThreadsResolveAndClearTogether)
{
    // A deque, because the records keep pointers into the strings while more are added.
    std::deque<std::string> strings;
    std::vector<StoredFragment> records;
    for (int i = 0; i < 16; ++i) {
        strings.push_back(EncodeStoredName("F" + std::to_string(i) + ".inc"));
        const char* name = strings.back().c_str();
        const std::string text = i + 1 < 16 ? "#include\"F" + std::to_string(i + 1) + ".inc\"" + std::to_string(i)
                                            : std::string("end");
        strings.push_back(EncodeStoredText(text));
        records.push_back({name, strings.back().c_str()});
    }
    ShaderLibrary library(records);
    // Built from the innermost text outwards: F15 is "end", F14 becomes "end14", F13 "end1413",
    // and so on to F0.
    std::string expected = "end";
    for (int i = 14; i >= 0; --i)
        expected += std::to_string(i);

    std::vector<std::thread> threads;
    // One slot per thread, sized beforehand, so the threads count without a lock and never write
    // to the same element.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // One Clear while the others resolve and read: a view stays readable until the
                // Clear after the one that dropped it, which never comes here.
                if (t == 0 && round == 5)
                    library.Clear();
                if (library.GetFragment(0) != expected)
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    // The joins must come before wrong is read, and before the library and strings go out of
    // scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kor::graphics
