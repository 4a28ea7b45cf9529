#include "graphics/shaders/ShaderLibrary.h"

#include "core/crypto/Base64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

std::string EncodeForThreads(std::string_view bytes)
{
    std::string out;
    util::Base64Encode(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                       util::Base64Tables::Get().standardAlphabet);
    return out;
}

std::string StoredText(std::string_view text)
{
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    out.resize(size);
    return EncodeForThreads(out);
}

TEST(ShaderLibraryThreadTest, ThreadsResolveAndClearTogether)
{
    std::deque<std::string> strings;
    std::vector<StoredFragment> records;
    for (int i = 0; i < 16; ++i) {
        strings.push_back(EncodeForThreads("F" + std::to_string(i) + ".inc"));
        const char* name = strings.back().c_str();
        const std::string text = i + 1 < 16 ? "#include\"F" + std::to_string(i + 1) + ".inc\"" + std::to_string(i)
                                            : std::string("end");
        strings.push_back(StoredText(text));
        records.push_back({name, strings.back().c_str()});
    }
    ShaderLibrary library(records);
    std::string expected = "end";
    for (int i = 14; i >= 0; --i)
        expected += std::to_string(i);

    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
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
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kor::graphics
