/*
 * Tests the caches and messages used in building shader programs: shared handles found by key and
 * text, stored sources decoded on first use, uniform values and names, and the byte format of
 * build requests and replies. Hash collisions are forced by passing equal keys or overwriting a
 * hash, since the caches must then fall back on the text itself. The threaded tests let several
 * callers ask for the same thing and compare addresses to prove that one object is shared. The
 * protocol tests encode, parse back, and then damage the bytes.
 */
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/ProgramBuilderProtocol.h"
#include "hal/render/shaders/ShaderCache.h"
#include "hal/render/shaders/StoredShaderTexts.h"
#include "hal/render/shaders/UniformCaches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kor::render {
namespace {

// Raises the caller's counter while it lives, so a test can see when a cache lets go of an object.
// The counter has to outlive the objects, and it is a plain int, so threads creating objects must
// take a lock.
struct Counted {
    explicit Counted(int* live) : live(live) { ++*live; }
    ~Counted() { --*live; }
    int* live;
};

TEST(HandleCacheTest, CollidingKeysKeepTextsApartAndReleaseDropsTheLastReference)
{
    int live = 0;
    HandleCache<Counted> cache(4);
    const auto make = [&] { return MakeShared<Counted>(&live); };
    // Two texts forced onto one key: each gets its own entry.
    auto a = cache.FindOrCreate(7, "text a", make);
    auto b = cache.FindOrCreate(7, "text b", make);
    auto again = cache.FindOrCreate(7, "text a", make);
    EXPECT_TRUE(a.created);
    EXPECT_TRUE(b.created);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.handle.Get(), a.handle.Get());
    EXPECT_NE(a.handle.Get(), b.handle.Get());
    EXPECT_EQ(cache.Size(), 2u);

    // Another holder keeps the entry; the last outside reference erases it.
    cache.Release(7, again.handle);
    // Release empties the caller's handle even when the entry stays.
    EXPECT_FALSE(again.handle);
    EXPECT_EQ(cache.Size(), 2u);
    // This was the last reference outside the cache. The cache's own does not count, so the entry
    // and its object go, and only b remains alive.
    cache.Release(7, a.handle);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(live, 1);

    // A handle the cache does not hold is left alone.
    kor::shared_ptr<Counted> stranger = make();
    cache.Release(7, stranger);
    EXPECT_TRUE(stranger);
    // Unlike Release, this takes the entry out whoever still holds the object: b lives on until
    // its handle is reset below.
    cache.Erase(7, b.handle.Get());
    EXPECT_EQ(cache.Size(), 0u);
    b.handle.Reset();
    stranger.Reset();
    EXPECT_EQ(live, 0);
}

TEST(HandleCacheTest, ConcurrentCallersOfOneTextShareOneObject)
{
    int live = 0;
    HandleCache<Counted> cache(1);
    // Guards the counter, so the test does not depend on the cache calling the maker from one
    // thread at a time.
    std::mutex makeMutex;
    // Sized before the threads start, so each writes its own slot without a lock and no slot
    // moves.
    std::vector<kor::shared_ptr<Counted>> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            got[i] = cache.FindOrCreate(HashShaderText("same"), "same", [&] {
                               std::lock_guard lock(makeMutex);
                               return MakeShared<Counted>(&live);
                           }).handle;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& handle : got)
        EXPECT_EQ(handle.Get(), got[0].Get());
    // Counts the objects still alive after all threads have finished, not those ever made.
    EXPECT_EQ(live, 1);
}

// The stored texts are decoded once per process, by whichever thread asks first; this suite's
// process asks for the first time here, from several threads at once.
TEST(StoredShaderTextsTest, FirstReadersOnSeveralThreadsShareOneDecodedText)
{
    constexpr std::size_t kThreads = 8;
    std::vector<std::vector<std::string_view>> seen(kThreads, std::vector<std::string_view>(kStoredShaderCount));
    std::atomic<std::size_t> started{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds every thread until all eight are running, so that the first reads really
            // overlap.
            started.fetch_add(1);
            while (started.load() < kThreads)
                std::this_thread::yield();
            // Each thread starts at another text, so that texts and their includes overlap.
            for (std::size_t n = 0; n < kStoredShaderCount; ++n) {
                // Thread 2, for example, begins at text 6, wraps round at the end and finishes
                // with text 5.
                const std::size_t i = (n + t * 3) % kStoredShaderCount;
                seen[t][i] = GetStoredShaderSource(static_cast<std::int32_t>(i));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < kStoredShaderCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(seen[0][i].empty());
        // Compares addresses, not contents: equal texts at different addresses would mean that one
        // was decoded twice.
        for (std::size_t t = 1; t < kThreads; ++t)
            EXPECT_EQ(seen[t][i].data(), seen[0][i].data());
    }
}

TEST(UniformValueCacheTest, BitPatternsDecideChanges)
{
    UniformValueCache cache;
    const float zero = 0.0f;
    const float negativeZero = -0.0f;
    // The first store counts as a change even for zero, because an unused entry does not hold
    // zeros.
    EXPECT_TRUE(cache.CompareAndStore(3, &zero, 1));
    EXPECT_FALSE(cache.CompareAndStore(3, &zero, 1));
    // The two zeros compare equal as floats, but their sign bits differ, so the new value must be
    // sent.
    EXPECT_TRUE(cache.CompareAndStore(3, &negativeZero, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(cache.CompareAndStore(4, &nan, 1));
    // A NaN never equals itself as a float, so a float comparison would report a change on every
    // call.
    EXPECT_FALSE(cache.CompareAndStore(4, &nan, 1));
    // A first value made of the fill bytes is taken as unchanged.
    const std::uint32_t fill = 0xDDDDDDDDu;
    // There is no separate mark for an entry that was never stored, so its initial bytes cannot be
    // told from a real value.
    EXPECT_FALSE(cache.CompareAndStore(9, &fill, 1));
}

TEST(UniformValueCacheTest, ArraysSpanEntriesOfSixteenValues)
{
    UniformValueCache cache;
    float array[20];
    for (int i = 0; i < 20; ++i)
        array[i] = static_cast<float>(i);
    // Key 10 takes values 0 to 15 and key 11 the remaining 16 to 19.
    EXPECT_TRUE(cache.CompareAndStore(10, array, 20));
    EXPECT_EQ(cache.GetEntryCount(), 2u);  // keys 10 and 11
    EXPECT_FALSE(cache.CompareAndStore(10, array, 20));
    // Value 17 lies in the second entry, so finding the first one equal must not end the
    // comparison.
    array[17] = 99.0f;  // element 4 alone
    EXPECT_TRUE(cache.CompareAndStore(10, array, 20));
    EXPECT_FALSE(cache.CompareAndStore(10, array, 20));
    // Forgetting resets both entries: the same values count as changed again.
    cache.Forget(10, 20);
    EXPECT_TRUE(cache.CompareAndStore(10, array, 20));
    EXPECT_FALSE(cache.CompareAndStore(10, array, 20));
}

TEST(UniformNameCacheTest, HitsNeedTheSameText)
{
    UniformNameCache cache;
    HashedName a("uColour");
    HashedName impostor("uOther");
    impostor.hash = a.hash;  // a forced collision
    cache.Insert(a, 5);
    std::int32_t result = 0;
    EXPECT_TRUE(cache.Find(a, result));
    EXPECT_EQ(result, 5);
    // The hash leads to the stored entry, but the text differs, so this has to be a miss and not
    // location 5.
    EXPECT_FALSE(cache.Find(impostor, result));
    // A missing uniform is cached as well. Find then returns true with -1 as the result, so
    // callers must not take its return value to mean that the uniform exists.
    cache.Insert(HashedName("uMissing"), -1);
    EXPECT_TRUE(cache.Find(HashedName("uMissing"), result));
    EXPECT_EQ(result, -1);
}

TEST(ProgramBuilderProtocolTest, RequestsRoundTripAndSizeExactly)
{
    const std::vector<ProgramAttribute> attributes = {{"aPosition", 3}, {"aTexCoord", 2}};
    std::vector<std::uint8_t> payload = EncodeProgramBuildRequest("void main(){}", "frag", "", attributes);
    EXPECT_EQ(payload.size(), ProgramBuildRequestSize("void main(){}", "frag", "", attributes));
    // The fixed part is 7 bytes: one for each of the three texts and four for the attribute count.
    // Each attribute adds its name and two bytes, which makes 46 here.
    EXPECT_EQ(payload.size(), 13u + 4 + 0 + 7 + (9 + 2) + (9 + 2));
    auto parsed = ParseProgramBuildRequest(payload);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->vertex, "void main(){}");
    EXPECT_EQ(parsed->fragment, "frag");
    EXPECT_EQ(parsed->compute, "");
    EXPECT_EQ(parsed->attributes, attributes);

    // No attributes: the request ends with the count.
    payload = EncodeProgramBuildRequest("", "", "compute", {});
    // The text takes 7 bytes and the fixed part another 7; the two empty texts cost only their
    // single byte.
    EXPECT_EQ(payload.size(), 7u + 7);
    EXPECT_EQ(std::vector<std::uint8_t>(payload.end() - 4, payload.end()), std::vector<std::uint8_t>(4, 0));
    parsed = ParseProgramBuildRequest(payload);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->compute, "compute");
}

TEST(ProgramBuilderProtocolTest, MalformedRequestsAndRepliesAreRejected)
{
    const std::vector<ProgramAttribute> attributes = {{"aPosition", 3}};
    const std::vector<std::uint8_t> good = EncodeProgramBuildRequest("v", "f", "", attributes);
    std::string error;
    // Cuts the request at every length from 0 to one byte short, so that each field is broken off
    // at least once.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ParseProgramBuildRequest(std::span(good.data(), cut), &error));
        EXPECT_FALSE(error.empty());
    }
    std::vector<std::uint8_t> extra = good;
    extra.push_back(0);
    EXPECT_FALSE(ParseProgramBuildRequest(extra, &error));
    EXPECT_NE(error.find("after the last attribute"), std::string::npos);
    std::vector<std::uint8_t> huge = EncodeProgramBuildRequest("v", "f", "", {});
    // The count is stored low byte first, so this makes it 0x7F000000, or 2130706432. The parser
    // has to refuse it instead of making room for that many attributes.
    huge[huge.size() - 1] = 0x7F;  // a count of billions
    EXPECT_FALSE(ParseProgramBuildRequest(huge, &error));

    const std::vector<std::uint8_t> binary = {1, 2, 3, 4, 5};
    std::vector<std::uint8_t> reply = EncodeProgramBuildReply(0x8764, binary);
    auto parsed = ParseProgramBuildReply(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->format, 0x8764u);
    EXPECT_EQ(parsed->binary, binary);
    EXPECT_FALSE(ParseProgramBuildReply({}));
    // The encoder accepts an empty binary, but the parser treats such a reply as a failure.
    EXPECT_FALSE(ParseProgramBuildReply(EncodeProgramBuildReply(1, {})));
    reply.pop_back();  // the declared size is more than arrived
    EXPECT_FALSE(ParseProgramBuildReply(reply));
}

}  // namespace
}  // namespace kor::render
