#pragma once

// Ties the endpoints, the control API, fault injection and the request log to an HTTP server.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "api.h"
#include "control.h"
#include "faults.h"
#include "request_log.h"
#include "store.h"

namespace stand_in {

class StandInServer {
  public:
    explicit StandInServer(Store& store) : api_(store), control_(store, faults_, log_) {}

    void install(httplib::Server& server);

    // After the server stopped listening: how long the outage asked for lasts, taken, or nothing
    // when the server stopped for good.
    std::optional<double> take_outage();

  private:
    void serve(const httplib::Request& request, httplib::Response& response, std::string body);
    void send(const httplib::Request& request, const Answer& answer, httplib::Response& response,
              bool throttled = true);

    // Every request body's bytes together, held to the link's rate.
    class LinkThrottle {
      public:
        void account(std::size_t bytes, std::uint64_t bytes_per_second);

      private:
        std::mutex mutex_;
        std::chrono::steady_clock::time_point due_{};
    };

    Api api_;
    LinkThrottle link_;
    FaultBook faults_;
    RequestLog log_;
    Control control_;
    std::mutex outage_mutex_;
    std::optional<double> outage_seconds_;
};

}  // namespace stand_in
