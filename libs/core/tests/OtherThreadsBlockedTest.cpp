/*
 * Checks the wait for other threads to block, first against plain threads and then against a
 * socket peer. A spinning thread must hold the wait until its timeout, and a thread asleep on a
 * condition must let it end. The socket test then relies on this to read each reply without
 * blocking.
 */
#include "core/testing/OtherThreadsBlocked.h"

#include "net/Loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kor::core::testing {
namespace {

TEST(OtherThreadsBlockedTest, ASpinningThreadKeepsTheWaitGoingAndOneOnAConditionEndsIt)
{
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        while (!stop.load()) {
        }
    });
    EXPECT_FALSE(AreOtherThreadsBlocked());
    EXPECT_FALSE(WaitForOtherThreadsBlocked(std::chrono::milliseconds(20)));
    // The spinner must be gone before the next wait, which it would otherwise hold up until the
    // timeout.
    stop = true;
    spinner.join();

    std::mutex mutex;
    std::condition_variable wake;
    bool go = false;
    std::thread waiter([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return go; });
    });
    EXPECT_TRUE(WaitForOtherThreadsBlocked(std::chrono::seconds(30)));
    {
        // Setting the flag under the mutex means the waiter either sees it before sleeping or is
        // woken by the notify.
        std::lock_guard lock(mutex);
        go = true;
    }
    wake.notify_all();
    waiter.join();
}

// A loopback peer that works a while on each byte before it answers: once the wait ends after a
// send, the answer is there to read without waiting, however loaded the machine.
TEST(OtherThreadsBlockedTest, AfterASendTheWaitEndsOnlyOnceTheLoopbackPeerHasAnswered)
{
    test::LoopbackListener listener;
    std::thread peer([&] {
        const int fd = listener.Accept();
        if (fd < 0)
            return;
        std::uint8_t byte = 0;
        while (::recv(fd, &byte, 1, 0) == 1) {
            // Spinning instead of sleeping keeps the peer running for the 3 ms between reading and
            // answering.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
            while (std::chrono::steady_clock::now() < until) {
            }
            ++byte;
            if (!test::SendAll(fd, &byte, 1))
                break;
        }
        ::close(fd);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (std::uint8_t sent = 0; sent < 20; ++sent) {
        EXPECT_TRUE(test::SendAll(client, &sent, 1));
        EXPECT_TRUE(WaitForOtherThreadsBlocked(std::chrono::seconds(30)));
        std::uint8_t answer = 0;
        // MSG_DONTWAIT makes a late answer fail at once instead of being waited for.
        if (::recv(client, &answer, 1, MSG_DONTWAIT) != 1) {
            ADD_FAILURE() << "no answer to byte " << int(sent) << " yet";
            // Leaves only the loop, since the peer must still be joined: destroying a joinable
            // std::thread terminates the program.
            break;
        }
        // The peer adds one, so 0 returns as 1 and the last byte, 19, as 20.
        EXPECT_EQ(answer, sent + 1);
    }
    // Closing ends the peer's loop, also after a failure.
    ::close(client);
    peer.join();
}

}  // namespace
}  // namespace kor::core::testing
