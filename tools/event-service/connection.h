#pragma once

// What an HTTP server library never offers about its connections: a number for each, so the
// request log can show which requests shared one, and ways to end one, for fault injection.

#include <httplib.h>

#include <atomic>
#include <cstddef>

namespace stand_in {

// The server's task queue: httplib hands it one task per accepted connection, which serves every
// request of that connection on one thread. Each connection gets the next number, which the
// requests served on it read through this_connection().
class NumberedConnections : public httplib::TaskQueue {
  public:
    explicit NumberedConnections(std::size_t threads) : pool_(threads) {}
    void enqueue(std::function<void()> serve) override;
    void shutdown() override { pool_.shutdown(); }

  private:
    httplib::ThreadPool pool_;
    std::atomic<long> opened_{0};
};

// The number of the connection whose request the calling thread serves; 0 outside one.
long this_connection();

// The descriptor of the connection that carried `request`; -1 when it cannot be found.
int connection_socket(const httplib::Request& request);

// Ends the connection under the server's feet: with `reset` the peer gets a TCP RST, otherwise
// a plain FIN. The descriptor number stays valid (it now holds an unconnected socket), so the
// server's own later writes fail and its close does no harm.
void drop_connection(int socket, bool reset);

}  // namespace stand_in
