// Photo preparation under a size cap, ours against a Pillow ladder, over a photo corpus and the
// caps 1, 2 and 3 MB. Run through bench/run ladder, which builds the corpus.
//
//   bench_ladder PEER_SCRIPT PHOTO...        measure and report
//   bench_ladder --worker ORDER PHOTO...     one measured process (ORDER: fast or sequential)
//
// Each worker prints "ITEM photo cap rung width height cpu_s wall_s" per photo and cap; rung is
// -1 when the photo already fit and was not laddered.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "child_process.h"
#include "image/ladder.h"
#include "image/library.h"
#include "uploader/photo_preparation.h"

namespace {

const std::vector<std::pair<std::string, long long>> CAPS = {
    {"1mb", 1048576}, {"2mb", 2097152}, {"3mb", 3145728}};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int worker(const std::string& order_name, const std::vector<std::string>& photos) {
    using namespace kestrova;
    if (!image::library_available()) return 1;
    const auto order =
        order_name == "sequential" ? image::LadderOrder::sequential : image::LadderOrder::fast;
    for (const auto& path : photos) {
        for (const auto& [key, cap] : CAPS) {
            const double cpu0 = bench::self_cpu_seconds();
            const auto wall0 = std::chrono::steady_clock::now();
            // The same two steps as the upload's preparation, with the ladder's choice kept.
            std::string data = read_file(path);
            if (auto upright = uploader::_apply_exif_orientation(data)) data = std::move(*upright);
            int rung = -1, width = 0, height = 0;
            if (static_cast<long long>(data.size()) > cap) {
                const image::LadderResult r = image::fit_under_cap(data, cap, order);
                rung = r.rung;
                width = r.width;
                height = r.height;
            }
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            std::printf("ITEM %s %s %d %d %d %.4f %.4f\n", path.c_str(), key.c_str(), rung, width,
                        height, bench::self_cpu_seconds() - cpu0, wall);
            std::fflush(stdout);
        }
    }
    return 0;
}

struct Item {
    int rung = 0, width = 0, height = 0;
    double cpu = 0, wall = 0;
};
using Items = std::map<std::pair<std::string, std::string>, Item>;

Items parse(const std::string& out) {
    Items items;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string tag, photo, cap;
        Item item;
        if (in >> tag >> photo >> cap >> item.rung >> item.width >> item.height >> item.cpu >>
                item.wall &&
            tag == "ITEM") {
            items[{photo, cap}] = item;
        }
    }
    return items;
}

std::vector<double> column(const Items& items, double Item::*field) {
    std::vector<double> values;
    for (const auto& [key, item] : items) values.push_back(item.*field);
    return values;
}

int report(const std::string& self, const std::string& peer,
           const std::vector<std::string>& photos) {
    std::vector<std::string> ours_argv = {self, "--worker", "fast"};
    std::vector<std::string> plain_argv = {self, "--worker", "sequential"};
    std::vector<std::string> peer_argv = {"/usr/bin/python3", peer};
    for (const auto& p : photos) {
        ours_argv.push_back(p);
        plain_argv.push_back(p);
        peer_argv.push_back(p);
    }
    const bench::ChildRun ours = bench::run_child(ours_argv);
    const bench::ChildRun plain = bench::run_child(plain_argv);
    const bench::ChildRun theirs = bench::run_child(peer_argv);
    const Items a = parse(ours.out), s = parse(plain.out), p = parse(theirs.out);
    if (a.size() != photos.size() * CAPS.size() || a.size() != s.size() || a.size() != p.size()) {
        std::fprintf(stderr, "incomplete results: %zu, %zu, %zu\n", a.size(), s.size(), p.size());
        return 1;
    }

    int plain_differs = 0, peer_differs = 0;
    for (const auto& [key, item] : a) {
        const Item& sq = s.at(key);
        const Item& pe = p.at(key);
        std::printf("  %-40s %s  rung %2d %5dx%-5d  cpu %.2f s (plain order %.2f s, peer %.2f s)\n",
                    key.first.c_str(), key.second.c_str(), item.rung, item.width, item.height,
                    item.cpu, sq.cpu, pe.cpu);
        if (sq.rung != item.rung || sq.width != item.width || sq.height != item.height) {
            ++plain_differs;
            std::printf("  DIFFERS from plain order: %s %s rung %d vs %d\n", key.first.c_str(),
                        key.second.c_str(), item.rung, sq.rung);
        }
        if (pe.rung != item.rung) {
            ++peer_differs;
            std::printf("  differs from peer: %s %s rung %d (%dx%d) vs peer %d (%dx%d)\n",
                        key.first.c_str(), key.second.c_str(), item.rung, item.width, item.height,
                        pe.rung, pe.width, pe.height);
        }
    }
    std::printf(
        "ladder-rungs: %zu photo/cap pairs, %d differ from the plain order, %d from the peer\n",
        a.size(), plain_differs, peer_differs);
    bench::print_cost("ladder-plain-order", bench::median(column(a, &Item::cpu)),
                      bench::median(column(s, &Item::cpu)), "s",
                      "same ladder, every rung in order");
    bench::print_cost("ladder", bench::median(column(a, &Item::cpu)),
                      bench::median(column(p, &Item::cpu)), "s", "Pillow ladder");
    bench::print_cost("ladder-wall", bench::median(column(a, &Item::wall)),
                      bench::median(column(p, &Item::wall)), "s", "Pillow ladder");
    bench::print_cost("ladder-rss", ours.peak_rss_mib, theirs.peak_rss_mib, "MiB", "Pillow ladder",
                      0);
    return plain_differs == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--worker") {
        return worker(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ladder PEER_SCRIPT PHOTO...\n");
        return 2;
    }
    try {
        return report(argv[0], argv[1], std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ladder: %s\n", e.what());
        return 1;
    }
}
