#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace kestrova::uploader {

// Why an attempt failed, set where it is known (libcurl's code, the answer's status, its body)
// and carried unchanged to the run and the summary. The retry rule still reads the message's
// marker words; rules that need to know what happened to the network read the kind.
enum class FailureKind {
    other,           // none of those below
    no_network,      // no answer: host not resolved, no connection, a reset, a time-out, TLS
    login_page,      // an answer from the network's own page (a Wi-Fi login), not the service
    service_answer,  // the service answered with a status of 400 or more
    file,            // the photo itself: cannot be read, decoded or prepared
    cancelled,       // the run was cancelled before the work started
    untrusted,       // the server's certificate was refused: "The connection is not trusted: …"
};

// The word a log or a test uses for a kind.
const char* failure_kind_name(FailureKind kind);

// A failure with its kind; every error an attempt throws for a known reason is one of these.
struct TransferFailure : std::runtime_error {
    TransferFailure(FailureKind kind, const std::string& message)
        : std::runtime_error(message), kind(kind) {}
    FailureKind kind;
};

// Runs a step that reads, decodes or prepares the photo (or writes the file it became) and gives
// back what it returns. A failure that carries no kind of its own becomes the file's, its message
// unchanged, so the retry rule still judges it by its words.
template <typename Step>
decltype(auto) run_file_step(Step&& step) {
    try {
        return step();
    } catch (const TransferFailure&) {
        throw;
    } catch (const std::exception& error) {
        throw TransferFailure(FailureKind::file, error.what());
    }
}

}  // namespace kestrova::uploader
