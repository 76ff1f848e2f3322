/*
 * Sets and reads a TCP socket's congestion control through the TCP_CONGESTION option. The answer
 * is read back from the socket, so a refused request yields the name still in force.
 */
#if !defined(_WIN32)

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/network.h"

namespace kestrova::platform {

std::optional<std::string> choose_congestion_control(std::intptr_t socket,
                                                     const std::string& wanted) {
#if defined(TCP_CONGESTION)
    const int fd = static_cast<int>(socket);
    if (!wanted.empty()) {
        // A refusal is an answer too: the socket keeps the system's default, read below.
        (void)setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, wanted.data(),
                         static_cast<socklen_t>(wanted.size()));
    }
    char used[64] = {};
    // One byte less than the buffer keeps a final zero. The system may return a padded name, so
    // strnlen cuts it at the first zero.
    socklen_t length = sizeof used - 1;
    if (getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, used, &length) != 0) return std::nullopt;
    return std::string(used, strnlen(used, length));
#else
    (void)socket;
    (void)wanted;
    return std::nullopt;
#endif
}

std::optional<std::string> congestion_control_for(const std::string& wanted) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::nullopt;
    auto used = choose_congestion_control(fd, wanted);
    // The name was already copied into used, so the probe socket can go, whether the query
    // succeeded or not.
    close(fd);
    return used;
}

}  // namespace kestrova::platform

#endif
