#pragma once

// Faults scripted per run through the control API: per endpoint path a queue of answers, each
// consumed by one request; when a queue runs dry the endpoint behaves normally again.

#include <chrono>
#include <condition_variable>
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
    int delay_ms = 0;                // pause before acting (the whole silence for Stall)
    std::uint64_t filler_bytes = 0;  // Answer: a body of this many "x" instead of the given one
    std::uint64_t gzip_zeros = 0;    // Answer: a gzip body that inflates to this many zero bytes
    bool gzip = false;               // Answer or Normal: the body sent gzip-encoded
    std::string hold;                // when set, act only once this gate is opened

    // {"action": "answer|normal|close|reset|stall", "status": 503, "detail": <json>,
    //  "html": "...", "body": "...", "content_type": "...", "location": "...", "delay_ms": 0,
    //  "filler_bytes": N, "gzip_zeros": N, "content_encoding": "gzip", "hold": "gate"}
    static Fault from_json(const nlohmann::json& wire);
    std::string action_name() const;
};

class FaultBook {
  public:
    void add(const std::string& path, const std::vector<Fault>& faults);
    std::optional<Fault> next(const std::string& path);  // consumes one scripted answer

    void set_missing(const std::string& path, bool missing);
    bool is_missing(const std::string& path) const;

    // Each request body and each answer body on its own; link: all request bodies together.
    void set_bandwidth(std::uint64_t bytes_per_second, std::uint64_t link_bytes_per_second = 0);
    std::uint64_t bandwidth() const;
    std::uint64_t link_bandwidth() const;
    void set_delay_ms(int ms);
    int delay_ms() const;

    // A Wi-Fi login page in front of the service: from the from_request-th request on (counted
    // from this call, 1 = the next), every request is answered 200 with an HTML page, or with a
    // 302 to LOGIN_PAGE_PATH, which answers the page. 0 switches it off. With seconds > 0 the
    // page goes away by itself that long after it first showed, as when the photographer signs in.
    // With elsewhere (an absolute address on another host), every request is answered with a
    // 302 there instead, the way most venue portals send a browser to their own login server.
    void set_login_page(int from_request, bool redirect, double seconds = 0,
                        const std::string& elsewhere = "");
    std::optional<Fault> login_page(const std::string& path);

    // A held answer waits (up to a minute, so a broken test cannot hang the stand-in) until
    // its gate is opened; an open gate stays open until reset.
    void open_gate(const std::string& gate);
    void wait_for_gate(const std::string& gate);

    void reset();

  private:
    mutable std::mutex mutex_;
    std::condition_variable gate_opened_;
    std::set<std::string> open_gates_;
    std::map<std::string, std::deque<Fault>> scripted_;
    std::set<std::string> missing_;
    std::uint64_t bandwidth_ = 0;
    std::uint64_t link_bandwidth_ = 0;
    int delay_ms_ = 0;
    int login_page_from_ = 0;
    int login_page_seen_ = 0;
    bool login_page_redirect_ = false;
    std::string login_page_elsewhere_;
    double login_page_seconds_ = 0;
    std::optional<std::chrono::steady_clock::time_point> login_page_shown_at_;
};

inline const std::string LOGIN_PAGE_PATH = "/hotspot/login";

}  // namespace stand_in
