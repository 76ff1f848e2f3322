#include "server.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

#include "connection.h"
#include "gzip.h"
#include "util.h"

namespace stand_in {

namespace {

using Clock = std::chrono::steady_clock;

// httplib swallows multipart bodies into its own parser, losing the raw part headers the log
// must keep. The type is hidden under this header before routing and restored afterwards.
const char* const ORIGINAL_TYPE_HEADER = "X-Stand-In-Original-Content-Type";

// Shorter answers go out as they are, as from a service whose compression starts at 500 bytes
// (FastAPI's GZipMiddleware): httplib would otherwise brotli-compress every answer the client
// accepts it for, a few milliseconds of CPU for each upload's answer of a hundred bytes.
constexpr std::size_t MIN_COMPRESSED_ANSWER = 500;

constexpr unsigned long long MAX_RESERVED_BODY = 64ULL << 20;

void sleep_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Holds a transfer to `bytes_per_second` by sleeping until the bytes so far are due.
class Throttle {
  public:
    explicit Throttle(std::uint64_t bytes_per_second) : rate_(bytes_per_second) {}
    void account(std::size_t bytes) {
        if (rate_ == 0) return;
        sent_ += bytes;
        auto due = start_ + std::chrono::microseconds(sent_ * 1000000 / rate_);
        std::this_thread::sleep_until(due);
    }
    std::size_t chunk() const {
        return rate_ == 0 ? 64 * 1024 : std::max<std::size_t>(1024, rate_ / 20);
    }

  private:
    std::uint64_t rate_;
    std::uint64_t sent_ = 0;
    Clock::time_point start_ = Clock::now();
};

std::string original_content_type(const httplib::Request& request) {
    if (request.has_header(ORIGINAL_TYPE_HEADER))
        return request.get_header_value(ORIGINAL_TYPE_HEADER);
    return request.get_header_value("Content-Type");
}

IncomingRequest incoming_from(const httplib::Request& request, std::string body) {
    IncomingRequest in;
    in.method = request.method;
    in.path = request.path;
    auto question = request.target.find('?');
    if (question != std::string::npos) in.query = request.target.substr(question + 1);
    in.content_type = original_content_type(request);
    for (const auto& [name, value] : request.headers) {
        // httplib files the connection's addresses among the headers; the client sent none of them
        if (name == ORIGINAL_TYPE_HEADER || name == "LOCAL_ADDR" || name == "LOCAL_PORT" ||
            name == "REMOTE_ADDR" || name == "REMOTE_PORT") {
            continue;
        }
        in.headers.emplace_back(name, lower(name) == "content-type" ? in.content_type : value);
    }
    in.body = std::move(body);
    in.connection = this_connection();
    decode_body(in);
    return in;
}

Answer scripted_answer(const Fault& fault) {
    Answer answer{fault.status, fault.content_type, fault.body, fault.headers};
    if (fault.filler_bytes > 0) answer.body.assign(fault.filler_bytes, 'x');
    if (fault.gzip_zeros > 0) {
        answer.body = gzip_of_zeros(fault.gzip_zeros);
        answer.headers.emplace_back("Content-Encoding", "gzip");
    }
    return answer;
}

Answer encoded(const Fault& fault, Answer answer) {
    if (fault.gzip && !answer.body.empty()) {
        answer.body = gzip(answer.body);
        answer.headers.emplace_back("Content-Encoding", "gzip");
    }
    return answer;
}

}  // namespace

void StandInServer::LinkThrottle::account(std::size_t bytes, std::uint64_t bytes_per_second) {
    if (bytes_per_second == 0) return;
    Clock::time_point due;
    {
        std::lock_guard lock(mutex_);
        // An idle link saves up no more than a moment's worth.
        due_ = std::max(due_, Clock::now() - std::chrono::milliseconds(50)) +
               std::chrono::microseconds(bytes * 1000000 / bytes_per_second);
        due = due_;
    }
    std::this_thread::sleep_until(due);
}

std::optional<double> StandInServer::take_outage() {
    std::lock_guard lock(outage_mutex_);
    return std::exchange(outage_seconds_, std::nullopt);
}

void StandInServer::install(httplib::Server& server) {
    // Closing the listening socket from the control call's own handler is safe: the answer to it
    // still goes out on its connection, and the call after listen_after_bind opens it again.
    control_.set_outage_hook([this, &server](double seconds) {
        {
            std::lock_guard lock(outage_mutex_);
            outage_seconds_ = seconds;
        }
        server.stop();
    });
    // Answers go out as several writes (headers, then body); without this, Nagle holds the body
    // back until the client's delayed ACK, about 40 ms per request on a kept-open connection.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        auto type = request.get_header_value("Content-Type");
        if (lower(type).starts_with("multipart/")) {
            // The request object is the server's own, non-const; only the handler type is const.
            auto& writable = const_cast<httplib::Request&>(request);
            writable.set_header(ORIGINAL_TYPE_HEADER, type);
            for (auto& [name, value] : writable.headers) {
                if (lower(name) == "content-type") value = "application/octet-stream";
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response, request.body);
    });
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
        serve(request, response, request.body);
    });
    server.Post(".*", [this](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
        std::string body;
        // Sized once from the declared length rather than grown by doubling, which would copy
        // each photo several times over; bounded, since the length is only the client's word.
        const auto declared =
            std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
        body.reserve(std::min<unsigned long long>(declared, MAX_RESERVED_BODY));
        const bool control = Control::is_control_path(request.path);
        Throttle throttle(control ? 0 : faults_.bandwidth());
        const std::uint64_t link = control ? 0 : faults_.link_bandwidth();
        const bool whole = reader([&](const char* data, std::size_t size) {
            body.append(data, size);
            throttle.account(size);
            link_.account(size, link);
            return true;
        });
        // A body that ended early is no request: a real server drops the connection rather than
        // answer it, and answering would hide the client's fault.
        if (!whole) {
            drop_connection(connection_socket(request), true);
            return;
        }
        serve(request, response, std::move(body));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            std::string message = "Internal error";
            try {
                if (error) std::rethrow_exception(error);
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
            }
            response.status = 500;
            response.set_content(nlohmann::json{{"detail", message}}.dump(), "application/json");
        });
}

void StandInServer::serve(const httplib::Request& request, httplib::Response& response,
                          std::string body) {
    IncomingRequest in = incoming_from(request, std::move(body));
    if (Control::is_control_path(in.path)) {
        send(request, control_.handle(in), response, false);
        return;
    }

    std::optional<Fault> fault = faults_.login_page(in.path);
    const bool login_page = fault.has_value();
    bool missing = !login_page && faults_.is_missing(in.path);
    if (!login_page && !missing) fault = faults_.next(in.path);
    log_.add(in, login_page ? "login page"
                 : missing  ? "missing"
                 : fault    ? fault->action_name()
                            : "normal");

    sleep_ms(faults_.delay_ms());
    if (fault) sleep_ms(fault->delay_ms);
    if (fault && !fault->hold.empty()) faults_.wait_for_gate(fault->hold);

    auto normal = [&] {
        if (auto answer = api_.handle(in)) return *answer;
        return Answer::detail(404, "Not Found");
    };
    if (missing) {
        send(request, Answer::detail(404, "Not Found"), response);
        return;
    }
    if (!fault) {
        send(request, normal(), response);
        return;
    }
    switch (fault->action) {
        case Fault::Action::Normal:
            send(request, encoded(*fault, normal()), response);
            return;
        case Fault::Action::Answer:
            send(request, encoded(*fault, scripted_answer(*fault)), response);
            return;
        case Fault::Action::Close:
        case Fault::Action::Stall:
            drop_connection(connection_socket(request), false);
            return;
        case Fault::Action::Reset: {
            auto answer = normal();
            int socket = connection_socket(request);
            if (answer.body.empty()) {
                drop_connection(socket, true);
                return;
            }
            auto content = std::make_shared<std::string>(std::move(answer.body));
            response.status = answer.status;
            response.set_content_provider(
                content->size(),
                answer.content_type.empty() ? "application/octet-stream" : answer.content_type,
                [content, socket](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(content->data(), content->size() / 2);
                    drop_connection(socket, true);
                    return false;
                });
            return;
        }
    }
}

void StandInServer::send(const httplib::Request& request, const Answer& answer,
                         httplib::Response& response, bool throttled) {
    if (answer.body.size() < MIN_COMPRESSED_ANSWER) {
        // httplib decides on compression from the request's header when it writes the answer;
        // the request object is the server's own, non-const.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    }
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    auto bandwidth = throttled ? faults_.bandwidth() : 0;
    if (answer.body.empty()) {
        if (!answer.content_type.empty()) response.set_header("Content-Type", answer.content_type);
        return;
    }
    if (bandwidth == 0) {
        response.set_content(answer.body, answer.content_type);
        return;
    }
    auto content = std::make_shared<std::string>(answer.body);
    auto throttle = std::make_shared<Throttle>(bandwidth);
    response.set_content_provider(
        content->size(), answer.content_type,
        [content, throttle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            auto n = std::min(length, throttle->chunk());
            if (!sink.write(content->data() + offset, n)) return false;
            throttle->account(n);
            return true;
        });
}

}  // namespace stand_in
