#pragma once

#include <atomic>

#include "uploader/transfer/rate_limit.h"

namespace kestrova::uploader {

// How far a run's transfers have come, in bytes, as libcurl reports them while they go on. Pool
// threads add to it; the window reads it from its own thread, as often as it likes.
class TransferMeter {
  public:
    // The run plans to move this many more bytes (fewer, when negative).
    void expect(long long bytes) { expected_.fetch_add(bytes, std::memory_order_relaxed); }
    // The run plans to send a photo of this size; one over the size cap will be reduced below
    // it. Set the cap first (0: none).
    void expect_photo(long long bytes);
    void set_size_cap(long long bytes) { cap_.store(bytes, std::memory_order_relaxed); }

    long long expected() const { return expected_.load(std::memory_order_relaxed); }
    // Bytes that went over the wire, failed attempts included: the rate.
    long long moved() const { return moved_.load(std::memory_order_relaxed); }
    // Progress toward what was expected, never more than it: the time left.
    long long done() const { return done_.load(std::memory_order_relaxed); }
    // The bytes the run will really send, as well as it can be told now: a photo prepared for
    // sending (turned, fitted under the size cap) counts with its prepared size; one not yet
    // prepared over the cap with the average the reduced ones came to (4/5 of the cap before any
    // was),
    // and any other with its own size changed as the prepared ones changed theirs. What done()
    // counts toward.
    long long to_send() const;

    // Holds every transfer that reports to this meter to one shared budget (none: no limit).
    // Set before the run starts; the limit outlives the run.
    void limit_to(SharedRateLimit* limit) { limit_ = limit; }
    // The limit's rate now; 0 for none.
    double limit_bytes_per_second() const {
        return limit_ != nullptr ? limit_->bytes_per_second() : 0;
    }

    // How many transfers the run keeps going at once, and the most it has had, as it adapts.
    void set_transfers(int count) {
        transfers_.store(count, std::memory_order_relaxed);
        int most = most_transfers_.load(std::memory_order_relaxed);
        while (count > most && !most_transfers_.compare_exchange_weak(most, count)) {
        }
    }
    int transfers() const { return transfers_.load(std::memory_order_relaxed); }
    int most_transfers() const { return most_transfers_.load(std::memory_order_relaxed); }

  private:
    friend class TransferShare;
    std::atomic<long long> expected_{0};
    std::atomic<long long> moved_{0};
    std::atomic<long long> done_{0};
    std::atomic<long long> cap_{0};
    // Photos planned over the cap: how many, their sizes; of them prepared: how many, and what
    // they came to.
    std::atomic<long long> over_count_{0}, over_bytes_{0}, over_prepared_{0}, over_to_{0};
    // Every other planned byte prepared so far: their planned sizes, and what they came to.
    std::atomic<long long> prepared_from_{0}, prepared_to_{0};
    std::atomic<int> transfers_{0};
    std::atomic<int> most_transfers_{0};
    SharedRateLimit* limit_ = nullptr;
};

// One file's part of a run's meter, over every attempt at it. Each attempt's progress moves the
// file forward in proportion to its weight (its size as the run planned it, which preparation
// may change); it never moves back when an attempt starts over, and whatever is left is counted
// when the share ends, whether the file arrived or failed. Used by one thread at a time; a share
// without a meter does nothing.
class TransferShare {
  public:
    TransferShare(TransferMeter* meter, long long weight) : meter_(meter), weight_(weight) {}
    ~TransferShare();
    TransferShare(const TransferShare&) = delete;
    TransferShare& operator=(const TransferShare&) = delete;

    // From libcurl's progress of one attempt: bytes moved since its last call, and how far the
    // attempt's main direction has come out of its total (0 when unknown).
    void report(long long moved_since, long long now, long long total);
    // The file as prepared for sending is this many bytes: from here on the share counts against
    // them, and the meter learns how preparation changes the run's bytes. Again on a retry that
    // prepared the file afresh.
    void prepared(long long bytes);

  private:
    TransferMeter* meter_;
    long long weight_;
    long long credited_ = 0;
    bool prepared_ = false;
    bool over_cap_ = false;  // planned over the meter's size cap
};

}  // namespace kestrova::uploader
