// The ladder many times over, with caps that stop encodings part-way at every rung, on as many
// threads as there are cores: every run must end, and well within the bound. A run that does
// not end within three times the bound is reported and the benchmark exits instead of waiting.
//
//   bench_ladder_stress RUNS BOUND_SECONDS PHOTO...

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "image/image.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace kestrova;
constexpr auto KEEP = image::KeepMetadata::icc_profile;

struct Case {
    const std::string* photo;
    long long cap;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One byte under each size the plain order picks, cap by cap down to the last resort: every
// rung then has a run in which all rungs before it are abandoned part-way.
std::vector<long long> stopping_caps(const std::string& photo) {
    std::vector<long long> caps;
    for (long long cap = static_cast<long long>(photo.size()) - 1;;) {
        const image::LadderResult r =
            image::fit_under_cap(photo, cap, KEEP, image::LadderOrder::sequential);
        caps.push_back(cap);
        if (r.rung == image::LAST_RESORT_RUNG) break;
        cap = static_cast<long long>(r.bytes.size()) - 1;
    }
    return caps;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_ladder_stress RUNS BOUND_SECONDS PHOTO...\n");
        return 2;
    }
    if (!image::library_available()) return 1;
    const long total_runs = std::atol(argv[1]);
    const double bound = std::atof(argv[2]);
    std::vector<std::string> photos;
    for (int i = 3; i < argc; ++i) photos.push_back(read_file(argv[i]));
    std::vector<Case> cases;
    for (const auto& photo : photos) {
        for (long long cap : stopping_caps(photo)) cases.push_back({&photo, cap});
    }

    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    std::atomic<long> next{0}, over{0}, failed{0};
    std::vector<std::atomic<double>> started(threads);  // seconds since start; < 0 when idle
    std::atomic<double> longest{0};
    const auto t0 = Clock::now();
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        started[t] = -1;
        workers.emplace_back([&, t] {
            for (long run; (run = next++) < total_runs;) {
                const Case& c = cases[static_cast<std::size_t>(run) % cases.size()];
                const double begin = now();
                started[t] = begin;
                try {
                    image::fit_under_cap(*c.photo, c.cap, KEEP);
                } catch (const std::exception& e) {
                    ++failed;
                    std::fprintf(stderr, "run %ld failed: %s\n", run, e.what());
                }
                const double took = now() - begin;
                started[t] = -1;
                if (took > bound) ++over;
                for (double seen = longest;
                     took > seen && !longest.compare_exchange_weak(seen, took);) {
                }
            }
        });
    }
    // Watchdog: a run stuck for good would otherwise keep this benchmark waiting for ever.
    for (bool busy = true; busy;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy = next.load() < total_runs + static_cast<long>(threads);
        for (unsigned t = 0; t < threads; ++t) {
            const double begin = started[t];
            if (begin >= 0 && now() - begin > 3 * bound) {
                std::printf("ladder-stress: a run has not ended after %.0f s: stuck\n",
                            now() - begin);
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    }
    for (auto& w : workers) w.join();
    std::printf(
        "ladder-stress: ours %ld runs over %.0f s, limit 0 (%ld runs on %u threads, %zu "
        "photo/cap cases, %ld failed)\n",
        over.load(), bound, total_runs, threads, cases.size(), failed.load());
    std::printf("ladder-stress-longest: ours %.2f s, limit %.0f s\n", longest.load(), bound);
    std::printf("ladder-stress-total: ours %.1f s wall\n", now());
    return over == 0 && failed == 0 ? 0 : 1;
}
