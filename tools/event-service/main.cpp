// The local event service stand-in: speaks the event service's requests over HTTP(S) from a
// data folder, with a control API for tests and benchmarks.
//
//   event-service --host 127.0.0.1 --port 0 --data DIR [--demo] [--https --cert FILE --key FILE]
//
// First line on stdout: "listening on http://HOST:PORT". With --demo two more lines name the
// demo event and its Drive folder link.

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "connection.h"
#include "demo.h"
#include "server.h"
#include "store.h"

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string data_dir;
    bool demo = false;
    bool https = false;
    std::string cert;
    std::string key;
    bool help = false;
};

const int SERVER_THREADS = 32;

const char* const USAGE =
    "usage: event-service --data DIR [--host HOST] [--port PORT] [--demo]\n"
    "                     [--https --cert FILE --key FILE]\n"
    "\n"
    "The local stand-in for the Kestrova event service, for tests and demos.\n"
    "\n"
    "  --data DIR     folder that holds the events and the uploaded photos (required)\n"
    "  --host HOST    address to listen on (default 127.0.0.1)\n"
    "  --port PORT    port to listen on; 0 picks a free one (default 0)\n"
    "  --demo         seed a demo event and a demo Drive folder, and print them\n"
    "  --https        serve TLS with the certificate and key given by --cert and --key\n"
    "  --help         print this help and exit\n"
    "\n"
    "The first line printed is \"listening on http://HOST:PORT\".\n";

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        } else if (arg == "--host") {
            options.host = value();
        } else if (arg == "--port") {
            options.port = std::stoi(value());
        } else if (arg == "--data") {
            options.data_dir = value();
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--https") {
            options.https = true;
        } else if (arg == "--cert") {
            options.cert = value();
        } else if (arg == "--key") {
            options.key = value();
        } else {
            throw std::runtime_error("Unknown option: " + arg + " (see --help)");
        }
    }
    if (options.data_dir.empty()) throw std::runtime_error("--data DIR is required");
    if (options.https && (options.cert.empty() || options.key.empty())) {
        throw std::runtime_error("--https needs --cert FILE and --key FILE");
    }
    return options;
}

std::unique_ptr<httplib::Server> make_server(const Options& options) {
    std::unique_ptr<httplib::Server> server;
    if (options.https) {
        server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) throw std::runtime_error("Cannot load the TLS certificate or key");
    server->new_task_queue = [] { return new stand_in::NumberedConnections(SERVER_THREADS); };
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(10);
    // httplib drops a connection that makes no progress for 5 s; a client starved of CPU on a
    // busy machine would lose its answer or its upload to that. Real servers wait about a minute.
    server->set_read_timeout(60);
    server->set_write_timeout(60);
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that hangs up mid-answer must not take the server down with it.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        auto options = parse_options(argc, argv);
        if (options.help) {
            std::cout << USAGE;
            return 0;
        }
        stand_in::Store store(options.data_dir);
        std::optional<stand_in::DemoData> demo;
        if (options.demo) demo = stand_in::seed_demo(store, options.data_dir);

        stand_in::StandInServer stand_in_server(store);
        auto server = make_server(options);
        stand_in_server.install(*server);

        int port = options.port == 0
                       ? server->bind_to_any_port(options.host)
                       : (server->bind_to_port(options.host, options.port) ? options.port : -1);
        if (port <= 0) throw std::runtime_error("Cannot listen on " + options.host);

        std::cout << "listening on " << (options.https ? "https" : "http") << "://" << options.host
                  << ":" << port << std::endl;
        if (demo) {
            std::cout << "demo event code " << demo->event_code << ", email " << demo->email << "\n"
                      << "demo drive folder URL " << demo->drive_folder_url << std::endl;
        }
        // An outage ends listening for a while; the same port opens again after it, as a venue's
        // network comes back with the same address.
        for (;;) {
            const bool listened = server->listen_after_bind();
            const std::optional<double> outage = stand_in_server.take_outage();
            if (!outage) return listened ? 0 : 1;
            std::this_thread::sleep_for(std::chrono::duration<double>(*outage));
            if (!server->bind_to_port(options.host, port)) {
                throw std::runtime_error("Cannot listen again on port " + std::to_string(port));
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "event-service: " << error.what() << std::endl;
        return 2;
    }
}
