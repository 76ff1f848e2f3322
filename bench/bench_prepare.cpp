// Prepares every photo of a folder for an event's size rule as an upload would, on every core at
// once and without sending anything: the processor's share of a capped upload run. Prints
// "key=value" lines: elapsed seconds, photos, bytes read, bytes prepared, peak RSS.
//
//   bench_prepare FOLDER QUALITY [THREADS]

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "files/file_io.h"
#include "files/image_files.h"
#include "image/image.h"
#include "platform/cores.h"
#include "platform/system.h"
#include "uploader/prepare/photo_preparation.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: bench_prepare FOLDER QUALITY [THREADS]\n";
        return 2;
    }
    const std::string quality = argv[2];
    kestrova::image::configure_allocator();  // as the program's start-up does
    // One thread per core this process may use, as a run's preparation does.
    const int threads = argc == 4 ? std::stoi(argv[3]) : kestrova::platform::usable_cores();
    try {
        const auto files = kestrova::collect_image_files(argv[1]);
        std::atomic<std::size_t> next{0};
        std::atomic<long long> read{0};
        std::atomic<long long> prepared{0};
        std::atomic<bool> failed{false};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                // At the priority a run's preparation threads have, so that on a busy machine
                // the reference gets no more of the processor than they do.
                kestrova::platform::lower_thread_priority();
                std::string buffer;
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    try {
                        kestrova::read_whole_file(files[i], buffer);
                        read += static_cast<long long>(buffer.size());
                        const auto photo = kestrova::uploader::prepare_from_buffer(buffer, quality);
                        prepared += static_cast<long long>(photo.bytes.size());
                    } catch (const std::exception& error) {
                        std::cerr << "bench_prepare: " << error.what() << "\n";
                        failed = true;
                    }
                }
            });
        }
        for (auto& thread : pool) thread.join();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::cout << "elapsed=" << elapsed << "\n"
                  << "photos=" << files.size() << "\n"
                  << "threads=" << threads << "\n"
                  << "bytes_read=" << read << "\n"
                  << "bytes_prepared=" << prepared << "\n"
                  << "rss_mib=" << usage.ru_maxrss / 1024.0 << "\n";
        return failed ? 1 : 0;
    } catch (const std::exception& error) {
        std::cerr << "bench_prepare: " << error.what() << "\n";
        return 1;
    }
}
