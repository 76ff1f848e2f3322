/*
 * Supplies the benchmarks with a way to run a program and collect its costs, and with the
 * statistics and output lines to compare two programs. run_child returns a ChildRun; a caller can
 * pass its figures to PeerFigures, which keeps one entry per pair in four parallel vectors and
 * prints their medians through print_cost.
 */
#pragma once
// Runs a benchmark child and measures it the way the report needs: its own CPU time (user +
// system), wall time and peak RSS, from wait4's rusage, so nothing of the parent is counted.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
    std::string out;
    double cpu_seconds = 0;
    double wall_seconds = 0;
    double peak_rss_mib = 0;
};

inline double seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec / 1e6;
}

// argv must not be empty, and argv[0] must be a path, since execv does not search PATH. Only
// stdout is captured; the child's stderr stays the parent's. Throws when the child is killed by a
// signal or exits with a status other than 0, which covers a failed exec (127).
inline ChildRun run_child(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        perror(args[0]);
        _exit(127);
    }
    // Without this the parent would hold a write end itself and the read loop would never reach
    // end of file.
    close(pipe_fds[1]);
    ChildRun run;
    char buffer[4096];
    // The output is drained before waiting; the other way round, a child that fills the pipe would
    // block and never exit.
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(argv[0] + std::string(" failed"));
    }
    run.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peak_rss_mib = usage.ru_maxrss / 1024.0;
    return run;
}

inline double self_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "NAME: ours 0.52 s, peer 1.57 s (PEER), ratio 3.02x", ratio peer / ours for costs.
inline void print_cost(const std::string& name, double ours, double peer, const std::string& unit,
                       const std::string& peer_name, int decimals = 2) {
    std::printf("%s: ours %.*f %s, peer %.*f %s (%s), ratio %.2fx\n", name.c_str(), decimals, ours,
                unit.c_str(), decimals, peer, unit.c_str(), peer_name.c_str(),
                ours > 0 ? peer / ours : 0.0);
}

// Costs of ours and the peer over photo/cap pairs, printed as medians.
struct PeerFigures {
    std::vector<double> ours_cpu, peer_cpu, ours_rss, peer_rss;
    // The only place that appends, one value to each vector, so they stay equally long and pairs()
    // can read any of them.
    void add(double ours_cpu_s, double peer_cpu_s, double ours_rss_mib, double peer_rss_mib) {
        ours_cpu.push_back(ours_cpu_s);
        peer_cpu.push_back(peer_cpu_s);
        ours_rss.push_back(ours_rss_mib);
        peer_rss.push_back(peer_rss_mib);
    }
    size_t pairs() const { return ours_cpu.size(); }
    void print(const std::string& name, const std::string& peer_name) const {
        // Each column gets its own median, so the two medians may come from different pairs, and
        // the ratio is that of the medians, not a median of ratios.
        print_cost(name, median(ours_cpu), median(peer_cpu), "s", peer_name);
        print_cost(name + "-rss", median(ours_rss), median(peer_rss), "MiB", peer_name, 0);
    }
};

}  // namespace bench
