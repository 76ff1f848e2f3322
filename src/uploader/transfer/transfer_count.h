#pragma once

#include <chrono>
#include <optional>

namespace kestrova::uploader {

// How many transfers a run keeps going at once, adapted to what the link gives. On a link that
// loses packets each TCP connection is held far below the link's rate, whatever that rate is, so
// more transfers at once carry more; on a clean link two already fill it and more only share it.
//
// The rule starts at the run's choice of workers and, while photos wait for a transfer, adds one
// transfer at a time: each addition is given a few seconds to start (a handshake, TCP's slow
// start) and a few more to be measured, and stays when the rate rose by at least a quarter of
// what one more transfer would add if each carried the same. A rate not lower but not clearly
// higher gets one more window. Otherwise it steps back one and holds, trying one more again only
// after a while. A rate that falls well below the best window at this count also steps back one.
// It never goes below the start nor above the most, and does not add while the run's speed limit
// already holds the rate. Time spent paused or held by the network, or while fewer photos remain
// than transfers, tells nothing about the link: such samples are passed over and the measuring
// starts again afterwards.
//
// A value: adapt_transfer_count is a pure function of the rule's state and one sample, so it is
// tested with made-up clocks and rates.

struct TransferRange {
    int start = 1;  // the run's choice of workers
    int most = 1;   // the bound; at or below start, nothing changes
};

// What the run looks at, about four times a second.
struct LinkSample {
    std::chrono::steady_clock::time_point at{};
    long long moved_bytes = 0;          // every byte the run's transfers have moved so far
    int running = 0;                    // transfers under way (a shrink waits for them to end)
    bool photos_waiting = false;        // photos that no transfer has taken yet
    bool stalled = false;               // paused, or held by the network
    double limit_bytes_per_second = 0;  // the run's speed limit now; 0 for none
};

struct TransferCount {
    TransferRange range{};
    int count = 1;  // transfers the run keeps going now

    // The rule's memory: the window being measured, and what the counts before measured.
    struct Window {
        std::chrono::steady_clock::time_point from{};
        long long bytes = 0;
        bool warmed_up = false;
    };
    std::optional<Window> window{};
    double rate_before = 0;    // bytes per second with one transfer fewer, while trying one more
    bool second_look = false;  // the try's first window was not clearly better nor worse
    double last_rate = 0;      // the best window at this count since it last changed
    std::optional<std::chrono::steady_clock::time_point> try_more_after{};
};

TransferCount start_transfer_count(TransferRange range);

TransferCount adapt_transfer_count(const TransferCount& state, const LinkSample& sample);

}  // namespace kestrova::uploader
