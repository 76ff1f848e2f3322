#include "faults.h"

#include <stdexcept>

namespace stand_in {

using nlohmann::json;

Fault Fault::from_json(const json& wire) {
    if (!wire.is_object()) throw std::runtime_error("A scripted answer must be a JSON object");
    Fault fault;
    // The action may be left out: {"status": 503} is taken as an answer, while {"delay_ms": 200}
    // alone is a delayed normal reply.
    auto action = wire.value("action", wire.contains("status") ? "answer" : "normal");
    if (action == "answer") {
        fault.action = Action::Answer;
    } else if (action == "normal") {
        fault.action = Action::Normal;
    } else if (action == "close") {
        fault.action = Action::Close;
    } else if (action == "reset") {
        fault.action = Action::Reset;
    } else if (action == "stall") {
        fault.action = Action::Stall;
    } else {
        throw std::runtime_error("Unknown scripted action: " + action);
    }
    fault.delay_ms = wire.value("delay_ms", 0);
    const std::string encoding = wire.value("content_encoding", "");
    if (!encoding.empty() && encoding != "gzip") {
        throw std::runtime_error("Unknown scripted content encoding: " + encoding);
    }
    fault.gzip = encoding == "gzip";
    fault.hold = wire.value("hold", "");
    // The other actions keep only the delay, gzip and hold read so far. A status or body given
    // with them is ignored, not refused.
    if (fault.action != Action::Answer) return fault;
    fault.filler_bytes = wire.value("filler_bytes", std::uint64_t{0});
    fault.gzip_zeros = wire.value("gzip_zeros", std::uint64_t{0});

    // Both "503" and 503.0 are refused, since neither is a JSON integer.
    if (!wire.contains("status") || !wire["status"].is_number_integer()) {
        throw std::runtime_error("A scripted answer needs a whole-number status");
    }
    fault.status = wire["status"].get<int>();
    // Only one body source is used, with detail before html before body: given both detail and
    // html, the html is ignored.
    if (wire.contains("detail")) {
        fault.content_type = "application/json";
        fault.body = json{{"detail", wire["detail"]}}.dump();
    } else if (wire.contains("html")) {
        fault.content_type = "text/html; charset=utf-8";
        fault.body = wire["html"].get<std::string>();
    } else if (wire.contains("body")) {
        fault.content_type = wire.value("content_type", "text/plain; charset=utf-8");
        fault.body = wire["body"].get<std::string>();
    }
    // Applies only when no type was set above, as for a status without a body. A content_type
    // given next to detail or html has no effect.
    if (fault.content_type.empty()) fault.content_type = wire.value("content_type", "");
    if (wire.contains("location")) {
        fault.headers.emplace_back("Location", wire["location"].get<std::string>());
    }
    return fault;
}

// Answer is reported as "scripted", not by the word "answer" that from_json reads, so the names do
// not all convert back.
std::string Fault::action_name() const {
    switch (action) {
        case Action::Answer:
            return "scripted";
        case Action::Normal:
            return "normal";
        case Action::Close:
            return "close";
        case Action::Reset:
            return "reset";
        case Action::Stall:
            return "stall";
    }
    // Reached only if action holds a value outside the enum.
    return "normal";
}

void FaultBook::add(const std::string& path, const std::vector<Fault>& faults) {
    std::lock_guard lock(mutex_);
    auto& queue = scripted_[path];
    queue.insert(queue.end(), faults.begin(), faults.end());
}

std::optional<Fault> FaultBook::next(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto found = scripted_.find(path);
    // A used-up queue stays in the map as an empty deque, so finding the path is not enough.
    if (found == scripted_.end() || found->second.empty()) return std::nullopt;
    // Copied out before pop_front destroys the element.
    Fault fault = found->second.front();
    found->second.pop_front();
    return fault;
}

void FaultBook::set_missing(const std::string& path, bool missing) {
    std::lock_guard lock(mutex_);
    if (missing) {
        missing_.insert(path);
    } else {
        missing_.erase(path);
    }
}

bool FaultBook::is_missing(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return missing_.count(path) > 0;
}

void FaultBook::set_bandwidth(std::uint64_t bytes_per_second, std::uint64_t link_bytes_per_second) {
    std::lock_guard lock(mutex_);
    bandwidth_ = bytes_per_second;
    link_bandwidth_ = link_bytes_per_second;
}

std::uint64_t FaultBook::link_bandwidth() const {
    std::lock_guard lock(mutex_);
    return link_bandwidth_;
}

std::uint64_t FaultBook::bandwidth() const {
    std::lock_guard lock(mutex_);
    return bandwidth_;
}

void FaultBook::set_delay_ms(int ms) {
    std::lock_guard lock(mutex_);
    delay_ms_ = ms;
}

int FaultBook::delay_ms() const {
    std::lock_guard lock(mutex_);
    return delay_ms_;
}

void FaultBook::set_login_page(int from_request, bool redirect, double seconds,
                               const std::string& elsewhere) {
    std::lock_guard lock(mutex_);
    login_page_from_ = from_request;
    login_page_seen_ = 0;
    login_page_redirect_ = redirect;
    login_page_elsewhere_ = elsewhere;
    login_page_seconds_ = seconds;
    login_page_shown_at_.reset();
}

std::optional<Fault> FaultBook::login_page(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (login_page_from_ <= 0 || ++login_page_seen_ < login_page_from_) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (!login_page_shown_at_) login_page_shown_at_ = now;
    if (login_page_seconds_ > 0 &&
        now - *login_page_shown_at_ >= std::chrono::duration<double>(login_page_seconds_)) {
        login_page_from_ = 0;  // signed in: the service answers again
        return std::nullopt;
    }
    Fault fault;
    fault.action = Fault::Action::Answer;
    if (!login_page_elsewhere_.empty()) {
        // No body, as most portals send it: only the Location tells what this is.
        fault.status = 302;
        fault.headers.emplace_back("Location", login_page_elsewhere_);
        return fault;
    }
    if (login_page_redirect_ && path != LOGIN_PAGE_PATH) {
        fault.status = 302;
        fault.headers.emplace_back("Location", LOGIN_PAGE_PATH);
        return fault;
    }
    fault.status = 200;
    fault.content_type = "text/html; charset=utf-8";
    fault.body =
        "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head><body><form "
        "method=\"post\">Room number <input name=\"room\"> <button>Connect</button></form>"
        "</body></html>\n";
    return fault;
}

void FaultBook::open_gate(const std::string& gate) {
    {
        std::lock_guard lock(mutex_);
        open_gates_.insert(gate);
    }
    // Notifies after the lock is released, so woken waiters need not block on the mutex at once.
    // All are woken because they may be waiting for different gates.
    gate_opened_.notify_all();
}

void FaultBook::wait_for_gate(const std::string& gate) {
    std::unique_lock lock(mutex_);
    // The mutex is released during the wait, so open_gate and other requests can proceed. A gate
    // opened beforehand returns at once, and a timeout returns just like an opened gate.
    gate_opened_.wait_for(lock, std::chrono::minutes(1),
                          [&] { return open_gates_.contains(gate); });
}

void FaultBook::reset() {
    std::lock_guard lock(mutex_);
    open_gates_.clear();
    scripted_.clear();
    missing_.clear();
    bandwidth_ = 0;
    link_bandwidth_ = 0;
    delay_ms_ = 0;
    login_page_from_ = 0;
    login_page_seen_ = 0;
    login_page_shown_at_.reset();
}

}  // namespace stand_in
