#include "test-world/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kor::testworld {

LoopbackListener OpenLoopbackListener(std::uint16_t port, bool reuseAddress)
{
    LoopbackListener result;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return result;
    if (reuseAddress) {
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    int wake[2] = {-1, -1};
    // pipe2 stands last in the chain, so a failure leaves only fd to close. getsockname rewrites
    // address, which yields the kernel's choice when port was 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return result;
    }
    result.listener = fd;
    result.wakeRead = wake[0];
    result.wakeWrite = wake[1];
    result.port = ntohs(address.sin_port);
    return result;
}

}  // namespace kor::testworld
