#pragma once

// Faults scripted per run through the control API: per endpoint path a queue of answers, each
// consumed by one request; when a queue runs dry the endpoint behaves normally again.

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stand_in {

struct Fault {
    enum class Action {
        Answer,  // the scripted status, headers and body
        Normal,  // what the endpoint would answer anyway
        Close,   // read the request, close without a word
        Reset,   // headers and half the normal body, then a TCP reset
        Stall,   // say nothing for delay_ms, then close
    };
    Action action = Action::Normal;
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    int delay_ms = 0;  // pause before acting (the whole silence for Stall)

    // {"action": "answer|normal|close|reset|stall", "status": 503, "detail": <json>,
    //  "html": "...", "body": "...", "content_type": "...", "location": "...", "delay_ms": 0}
    static Fault from_json(const nlohmann::json& wire);
    std::string action_name() const;
};

class FaultBook {
  public:
    void add(const std::string& path, const std::vector<Fault>& faults);
    std::optional<Fault> next(const std::string& path);  // consumes one scripted answer

    void set_missing(const std::string& path, bool missing);
    bool is_missing(const std::string& path) const;

    void set_bandwidth(std::uint64_t bytes_per_second);
    std::uint64_t bandwidth() const;
    void set_delay_ms(int ms);
    int delay_ms() const;

    void reset();

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Fault>> scripted_;
    std::set<std::string> missing_;
    std::uint64_t bandwidth_ = 0;
    int delay_ms_ = 0;
};

}  // namespace stand_in
