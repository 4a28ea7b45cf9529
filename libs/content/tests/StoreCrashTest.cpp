// A settings store whose process is killed while it writes must keep every put it acknowledged.
// The writer runs in a child process (this test binary again, running only the child test) that
// reports each acknowledged put over a pipe; the parent kills it with SIGKILL part-way through.
#include "content/cache/SqlKeyValueStore.h"

#include "content/tests/StoreTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable; no header is required to.
extern char** environ;

namespace {

using kor::SqlKeyValueStore;
using kor::StoreLayout;
using kor::StoreScope;

// These variables carry the child's parameters and also pick the role: the child test skips unless
// both are set, and the parent test skips when the root is set, so a child never starts another
// child.
constexpr const char* kRootVariable = "KOR_STORE_CHILD_ROOT";
constexpr const char* kFdVariable = "KOR_STORE_CHILD_FD";
constexpr int kPuts = 10000;
// Far below kPuts, so about 8000 puts are still unreported when the signal is sent.
constexpr int kKillAfter = 2000;

// Points the child's cache folders at the directory the parent made, so that both processes open
// the same store. It registers its own address as the provider, and the destructor has to withdraw
// it before the object goes.
class FixedRoots final : public kor::CacheFolderProvider {
public:
    explicit FixedRoots(std::string base) : m_base(std::move(base))
    {
        kor::CacheFolders::Reset();
        kor::CacheFolders::SetProvider(this);
    }
    ~FixedRoots()
    {
        kor::CacheFolders::SetProvider(nullptr);
        kor::CacheFolders::Reset();
    }
    void GetFolders(kor::FolderRoots& roots) override
    {
        roots.cacheRoot = m_base + "/cache";
        roots.userRoot = m_base + "/user";
    }
    void ReadLauncherPreferences(kor::FolderRoots&) override {}
    void PrepareFolders(const kor::FolderRoots&) override {}
    std::int32_t GetInstanceNumber() override { return 0; }

private:
    std::string m_base;
};

// Index 7 gives "Config\k00007". The part before the backslash is the category; five digits cover
// indexes up to 9999 at equal length, and the parent relies on the 7-character prefix when it
// looks rows up.
std::string KeyOf(int i)
{
    char key[32];
    std::snprintf(key, sizeof key, "Config\\k%05d", i);
    return key;
}

TEST(StoreCrashTest, ChildWritesAndReportsAcknowledgedPuts)
{
    const char* root = std::getenv(kRootVariable);
    const char* fdText = std::getenv(kFdVariable);
    if (!root || !fdText)
        GTEST_SKIP() << "runs only as the child of KilledWriterLosesNothingAcknowledged";
    const int fd = std::atoi(fdText);
    // Declared before the store, so the store is destroyed while the provider is still registered.
    FixedRoots roots(root);
    auto store = SqlKeyValueStore::Open("Settings", StoreScope::User, "game", StoreLayout::Category);
    ASSERT_TRUE(store);
    const std::string value(3000, 'v');
    int acknowledged = 0;
    for (int i = 0; i < kPuts; ++i)
        store->QueuePut(KeyOf(i), kor::testing::TextBytes(value), [fd, i, &acknowledged](const std::string&) {
            ++acknowledged;
            // A write this small to a pipe is atomic, so the parent reads whole indexes. The
            // assertion returns from the callback alone, not from the test.
            ASSERT_EQ(write(fd, &i, sizeof i), static_cast<ssize_t>(sizeof i));
        });
    EXPECT_TRUE(kor::testing::PumpUntil([&] { return acknowledged == kPuts; }, std::chrono::seconds(120)));
}

TEST(StoreCrashTest, KilledWriterLosesNothingAcknowledged)
{
    if (std::getenv(kRootVariable))
        GTEST_SKIP() << "this is the child";
    kor::testing::TempCacheRoots roots;
    int fds[2];
    // A plain pipe has no close-on-exec flag, so the write end stays open under the same number in
    // the child's new program image.
    ASSERT_EQ(pipe(fds), 0);

    // Everything the child needs is built before the fork: after it, only exec.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(std::string(kRootVariable) + "=" + roots.Base());
    environment.push_back(std::string(kFdVariable) + "=" + std::to_string(fds[1]));
    // Pointers are taken only after the last string is added, because growing the vector would
    // move the strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=StoreCrashTest.ChildWritesAndReportsAcknowledgedPuts";
    char* argv[] = {self.data(), filter.data(), nullptr};

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        execve(argv[0], argv, envp.data());
        // Reached only if exec fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop its own write end, or the pipe would never report end of file after the
    // child dies.
    close(fds[1]);

    std::set<int> acknowledged;
    bool killed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        pollfd pending{fds[0], POLLIN, 0};
        // The one-second limit brings the loop back to the deadline check even when the child is
        // silent.
        if (poll(&pending, 1, 1000) < 0 || std::chrono::steady_clock::now() > deadline)
            break;
        if (!(pending.revents & (POLLIN | POLLHUP)))
            continue;
        int index;
        const ssize_t got = read(fds[0], &index, sizeof index);
        if (got != static_cast<ssize_t>(sizeof index))
            break;  // the child is gone and everything it wrote has been read
        acknowledged.insert(index);
        // Reading goes on after the kill: reports already in the pipe were acknowledged too, and
        // must be checked like the rest.
        if (!killed && acknowledged.size() >= kKillAfter) {
            kill(child, SIGKILL);
            killed = true;
        }
    }
    close(fds[0]);
    // Covers the exits by deadline, poll error or early end of file, so that waitpid below cannot
    // wait on a child that is still running.
    if (!killed)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(killed) << "the child acknowledged only " << acknowledged.size() << " puts";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_LT(acknowledged.size(), static_cast<std::size_t>(kPuts)) << "the child finished before the kill";

    // The same arguments as in the child, so this opens the store the killed process left behind.
    auto store = SqlKeyValueStore::Open("Settings", StoreScope::User, "game", StoreLayout::Category);
    const auto rows = kor::testing::RowsOf(kor::testing::ReadCategory(*store, "Config"));
    std::size_t missing = 0;
    // Rows come back without their category, so substr(7) turns "Config\k00012" into "k00012".
    // Each absent key adds one.
    for (int index : acknowledged)
        missing += rows.count(KeyOf(index).substr(7)) == 0;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged puts";
    // More rows than acknowledgements is fine: a put may have reached the file before the child
    // could report it.
    EXPECT_GE(rows.size(), acknowledged.size());
}

}  // namespace
