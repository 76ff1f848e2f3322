// watch benchmark: photos arrive in a watched folder over time, as at a live event; measures the
// delay from "photo completely written" to "delivered" (kestrova-cli's OK line) and the watch's
// memory, open files and CPU after 1,000 and after all photos.
//
//   bench_watch CLI SERVICE_URL EVENT_CODE EMAIL CORPUS_DIR WORK_DIR COUNT PER_SECOND
//
// Each photo is a copy of one file of CORPUS_DIR written in four pieces into WORK_DIR/cardN/,
// a new card folder every 500 photos (created after the watch started).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the CLI's watch command as a child, feeds its folder at a fixed rate and matches two sets
// of timestamps: when each photo was closed here, and when its OK line was read from the child's
// stderr. Two threads drain the child's pipes from the start, while the main thread writes photos
// and samples the child through /proc. The threads share a Delivery, whose atomic count lets the
// main thread wait without taking the lock. Sampling has to happen before SIGINT, while the child
// still runs; after it come the joins, waitpid and the printed figures.
constexpr int PHOTOS_PER_CARD = 500;
// Only used for the printed limit. The child gets no settle option, so this has to agree with the
// delay the watch uses by default.
constexpr double SETTLE_SECONDS = 2.0;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// VmRSS of a process in MiB.
double rss_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The kernel gives the value in kB, and stod skips the leading blanks and stops before the
        // unit: "VmRSS:  51200 kB" gives 50 MiB.
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    // Reached when the process has gone or has no VmRSS line; the figure then prints as 0.
    return 0;
}

// CPU time a process has used so far (user and system), in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which ends with the last ')': state is field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    if (values.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // values[0] is field 3, so field n is at n - 3: utime, field 14, is at 11 and stime, field 15,
    // at 12. Both are in clock ticks; at 100 ticks a second, 150 + 50 ticks are 2 s.
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;  // utime, stime
}

long open_files(pid_t pid) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        ++count;
    }
    return count;
}

// Picks the nearest rank and does not interpolate. For ten values a share of 0.95 gives 0.95 * 9 +
// 0.5 = 9.05, so index 9, the largest; for four values a share of 0.5 gives index 2, the upper of
// the middle two. The vector is taken by value because it is sorted here.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Filled by the two reader threads and read by main. The mutex guards the map; summary_json has no
// lock, so it may be read only after its thread has been joined.
struct Delivery {
    std::mutex mutex;
    std::map<std::string, Clock::time_point> delivered;  // by name as the OK lines show it
    std::atomic<long> count{0};
    std::string summary_json;
};

// Reads the watch's stderr, noting when each OK line arrives.
void read_progress(int fd, Delivery& delivery) {
    std::string pending;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        // Taken once per read, before any parsing, so all lines that arrive in one chunk share the
        // same arrival time.
        const auto now = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read can end in the middle of a line; the rest stays in pending until its newline
        // arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::string ok = "] OK — ";
            const std::size_t at = line.find(ok);
            if (at == std::string::npos) continue;
            // The last " (" ends the name, so a name that itself contains parentheses stays whole.
            // The name starts ok.size() bytes after the match; that counts bytes, which matters
            // because the dash takes more than one in UTF-8.
            const std::size_t name_end = line.rfind(" (");
            std::lock_guard lock(delivery.mutex);
            // emplace keeps the first arrival time if a name comes up again, while count goes up
            // for each OK line.
            delivery.delivered.emplace(line.substr(at + ok.size(), name_end - at - ok.size()), now);
            ++delivery.count;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s CLI URL CODE EMAIL CORPUS WORK COUNT PER_SECOND\n",
                     argv[0]);
        return 2;
    }
    const std::string cli = argv[1], url = argv[2], code = argv[3], email = argv[4];
    const fs::path corpus_dir = argv[5], work = argv[6];
    const int count = std::stoi(argv[7]);
    const double per_second = std::stod(argv[8]);

    std::vector<std::string> corpus;
    double corpus_bytes = 0;
    for (const auto& entry : fs::directory_iterator(corpus_dir)) {
        corpus.push_back(read_file(entry.path()));
        corpus_bytes += static_cast<double>(corpus.back().size());
    }
    // Directory order is unspecified. Sorting by content gives photo i the same bytes in every run
    // over the same corpus.
    std::sort(corpus.begin(), corpus.end());
    const fs::path watched = work / "watched";
    fs::create_directories(watched);

    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err_pipe[1], 2);
        dup2(out_pipe[1], 1);
        // The originals are closed once stdout and stderr point at the pipes; a leftover write end
        // would keep the readers from seeing end of file.
        for (int fd : {err_pipe[0], err_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        setenv("API_BASE_URL", url.c_str(), 1);
        setenv("HOME", work.c_str(), 1);
        unsetenv("TERM");
        execl(cli.c_str(), cli.c_str(), "watch", watched.c_str(), "--event-code", code.c_str(),
              "--email", email.c_str(), "--json", static_cast<char*>(nullptr));
        // Reached only if execl failed. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent has to drop its write ends too, or the reader threads would never see end of file
    // and the joins below would hang.
    close(err_pipe[1]);
    close(out_pipe[1]);
    Delivery delivery;
    // Draining starts before the first photo, so the child cannot block on a full pipe, which
    // would show up as delivery delay.
    std::thread reader([&] { read_progress(err_pipe[0], delivery); });
    std::thread summary_reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(out_pipe[0], buffer, sizeof buffer)) > 0;) {
            delivery.summary_json.append(buffer, static_cast<std::size_t>(n));
        }
    });

    // The watch is up once it has looked at the (empty) folder.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::map<std::string, Clock::time_point> completed;
    double rss_1000 = 0;
    long files_1000 = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Each photo has an absolute due time, so time spent writing does not add up: at 10 photos
        // a second, i = 25 is due 2.5 s after start. When the loop is behind, it writes without
        // sleeping until it has caught up.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(i / per_second)));
        // With 500 photos per card, i = 499 still goes to card1 and i = 500 opens card2.
        const std::string card = "card" + std::to_string(i / PHOTOS_PER_CARD + 1);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i + 1);
        const fs::path path = watched / card / name;
        fs::create_directories(path.parent_path());
        const std::string& bytes = corpus[static_cast<std::size_t>(i) % corpus.size()];
        {
            std::ofstream out(path, std::ios::binary);
            // Rounded up so that at most four pieces are written: 10 bytes give a piece of 3 and
            // writes of 3, 3, 3 and 1. The flush after each one makes the file grow in steps that
            // the watch can observe.
            const std::size_t piece = bytes.size() / 4 + 1;
            for (std::size_t at = 0; at < bytes.size(); at += piece) {
                out.write(bytes.data() + at,
                          static_cast<std::streamsize>(std::min(piece, bytes.size() - at)));
                out.flush();
            }
        }
        // Taken after the inner block has closed the stream, so the delay starts at a complete
        // file. The key has to match the name in the OK line, card folder included.
        completed.emplace(card + "/" + name, Clock::now());
        // With fewer than 1000 photos this never runs, and both figures for 1000 stay 0.
        if (i + 1 == 1000) {
            // After the first thousand have been delivered.
            while (delivery.count < 1000 && Clock::now() - start < std::chrono::minutes(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            rss_1000 = rss_mib(pid);
            files_1000 = open_files(pid);
        }
    }
    const auto wait_deadline = Clock::now() + std::chrono::minutes(5);
    while (delivery.count < count && Clock::now() < wait_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double rss_all = rss_mib(pid);
    const long files_all = open_files(pid);
    const double cpu_all = cpu_seconds(pid);
    // Then idle over the whole tree: what the looks alone cost.
    constexpr int IDLE_SECONDS = 10;
    std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
    // CPU used during the idle stretch alone: 0.05 s over 10 s is printed as 5 ms per second.
    const double idle_cpu = cpu_seconds(pid) - cpu_all;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // SIGINT makes the watch finish and print its summary. Its exit closes the pipes, which ends
    // both readers, so they are joined before the child is reaped.
    kill(pid, SIGINT);
    reader.join();
    summary_reader.join();
    int status = 0;
    waitpid(pid, &status, 0);

    std::vector<double> delays;
    {
        std::lock_guard lock(delivery.mutex);
        for (const auto& [name, done] : completed) {
            const auto it = delivery.delivered.find(name);
            // A photo with no OK line adds no delay; it shows up as a lower delivered count and in
            // the exit status.
            if (it != delivery.delivered.end()) {
                delays.push_back(std::chrono::duration<double>(it->second - done).count());
            }
        }
    }
    const double limit = SETTLE_SECONDS + 2;
    std::printf("watch-delay: ours %.2f s median, limit %.1f s (settle %.0f s + 2 s)\n",
                percentile(delays, 0.5), limit, SETTLE_SECONDS);
    std::printf("watch-delay-p95: ours %.2f s, limit %.1f s\n", percentile(delays, 0.95), limit);
    std::printf("watch-delay-max: ours %.2f s, limit %.1f s\n", percentile(delays, 1.0), limit);
    std::printf(
        "watch-rss: ours %.1f MiB after %d photos, %.1f MiB after 1000 (held against the "
        "1000-photo figure)\n",
        rss_all, count, rss_1000);
    std::printf("watch-open-files: ours %ld after %d photos, %ld after 1000\n", files_all, count,
                files_1000);
    std::printf("watch-cpu: ours %.1f s CPU in %.0f s, %.1f ms per photo\n", cpu_all, elapsed,
                1000.0 * cpu_all / count);
    std::printf("watch-idle-cpu: ours %.1f ms CPU per second, watching %d delivered photos\n",
                1000.0 * idle_cpu / IDLE_SECONDS, count);
    std::printf(
        "watch-setup: %d photos at %.0f/s (%.1f MB/s) in %d-photo card folders, %zu corpus "
        "files of %.2f MB on average, delivered %zu, %.0f s, exit status %d\n",
        count, per_second, per_second * corpus_bytes / double(corpus.size()) / 1e6, PHOTOS_PER_CARD,
        corpus.size(), corpus_bytes / double(corpus.size()) / 1e6, delays.size(), elapsed,
        WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("watch-summary: %s", delivery.summary_json.c_str());
    // Success means each photo was matched to an OK line. The delay limits are printed for the
    // reader and do not affect the status.
    return delays.size() == static_cast<std::size_t>(count) ? 0 : 1;
}
