#include "connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace stand_in {

namespace {

// A server thread serves one connection at a time, from its first request to its close.
thread_local long served_connection = 0;

// Families without ports, such as Unix sockets, give -1, which matches no real port.
int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return -1;
}

}  // namespace

void NumberedConnections::enqueue(std::function<void()> serve) {
    const long number = ++opened_;
    pool_.enqueue([serve = std::move(serve), number] {
        served_connection = number;
        serve();
        served_connection = 0;
    });
}

long this_connection() {
    return served_connection;
}

int connection_socket(const httplib::Request& request) {
    if (request.ssl != nullptr) return SSL_get_fd(request.ssl);
    // A plain connection is found by its two ports among this process's descriptors.
    std::error_code ec;
    // If the directory cannot be opened, ec takes the error and the loop body does not run,
    // leaving -1 as the result.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t local_size = sizeof local, peer_size = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
        // Fails for a listening socket, which shares its local port with the connections it
        // accepted.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
        if (port_of(local) == request.local_port && port_of(peer) == request.remote_port) return fd;
    }
    return -1;
}

void drop_connection(int socket, bool reset) {
    if (socket < 0) return;
    if (reset) {
        // Lingering for zero seconds makes the close discard unsent data and send RST, so it must
        // be set before dup2 closes the socket.
        linger abortive{1, 0};
        setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    // dup2 closes the connection's last descriptor atomically and leaves a harmless one behind.
    int placeholder = ::socket(AF_INET, SOCK_STREAM, 0);
    // With no descriptor to spare, shutdown ends both directions and the number stays open for its
    // owner to close.
    if (placeholder < 0) {
        shutdown(socket, SHUT_RDWR);
        return;
    }
    dup2(placeholder, socket);
    close(placeholder);
}

}  // namespace stand_in
