#pragma once

// Every request that reached an endpoint (control calls excepted), as tests need to see it.

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "incoming.h"

namespace stand_in {

class RequestLog {
  public:
    void add(const IncomingRequest& request, const std::string& answer);
    nlohmann::ordered_json list(const std::string& path_filter) const;  // all when empty
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<nlohmann::ordered_json> entries_;
    int next_seq_ = 1;
};

}  // namespace stand_in
