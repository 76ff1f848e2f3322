#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "run/photo_state.h"

namespace kestrova::uploader {

// The kinds live with the photo states, which every front end reads; the retry rule still reads
// a message's marker words where the kind alone does not settle it.
using kestrova::failure_kind_name;
using kestrova::FailureKind;

// A failure with its kind and whether it is transient, both decided once, where it arises; every
// error an attempt throws for a known reason is one of these. Without a word on it, a failure is
// transient by its message's words alone (_is_retryable without an answer), and one of kind
// untrusted or cancelled never is.
struct TransferFailure : std::runtime_error {
    TransferFailure(FailureKind kind, const std::string& message);
    TransferFailure(FailureKind kind, const std::string& message, bool transient)
        : std::runtime_error(message), kind(kind), transient(transient) {}
    FailureKind kind;
    bool transient;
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
