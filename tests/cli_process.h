#pragma once

// Runs the real kestrova-cli binary for the command-line tests: a clean environment of the test's
// choosing, stdout captured through a pipe and stderr through a pipe or a terminal of its own,
// and signals sent while it runs.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::testing {

struct CliResult {
    int status = -1;  // exit status; 128 + signal when killed by one
    std::string out;
    std::string err;
};

// Where the program's stderr goes: a pipe, or a terminal as wide as `columns` whose bytes reach
// the test exactly as written (no newline translation).
enum class Stderr { pipe, terminal };

class CliProcess {
  public:
    CliProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               Stderr stderr_kind = Stderr::pipe, unsigned short columns = 200) {
        int out_pipe[2], err_pipe[2];
        if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
        if (stderr_kind == Stderr::pipe) {
            if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
        } else {
            termios mode{};
            cfmakeraw(&mode);
            winsize size{};
            size.ws_row = 24;
            size.ws_col = columns;
            // err_pipe[0] is the terminal's master side, err_pipe[1] the program's side.
            if (openpty(&err_pipe[0], &err_pipe[1], nullptr, &mode, &size) != 0) {
                throw std::runtime_error("openpty failed");
            }
        }
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out_pipe[1], 1);
            dup2(err_pipe[1], 2);
            for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
            std::vector<char*> argv{const_cast<char*>(KESTROVA_CLI_BIN)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (auto& e : env_text) envp.push_back(e.data());
            envp.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out_pipe[1]);
        close(err_pipe[1]);
        out_fd_ = out_pipe[0];
        err_fd_ = err_pipe[0];
    }

    ~CliProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_fd_ >= 0) close(out_fd_);
        if (err_fd_ >= 0) close(err_fd_);
    }

    void signal(int number) { kill(pid_, number); }

    // Waits until the process has stopped (after SIGTSTP or SIGSTOP); false when it ended instead.
    bool wait_until_stopped() {
        int status = 0;
        if (waitpid(pid_, &status, WUNTRACED) != pid_) return false;
        if (WIFSTOPPED(status)) return true;
        reaped_ = true;
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

    // Reads output until stderr holds `text` or the deadline passes; true when it appeared.
    bool wait_for_stderr(const std::string& text, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (result_.err.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
        }
        return true;
    }

    // Reads everything until the process ends, then reaps it.
    CliResult finish() {
        while (read_some(1000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result_;
    }

    const std::string& err_so_far() const { return result_.err; }

  private:
    // One poll over both pipes; false once both are closed.
    bool read_some(int timeout_ms) {
        pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (out_fd_ < 0 && err_fd_ < 0) return false;
        if (poll(fds, 2, timeout_ms) < 0) return false;
        for (auto [fd, text] :
             {std::pair{&out_fd_, &result_.out}, std::pair{&err_fd_, &result_.err}}) {
            pollfd& p = fds[fd == &out_fd_ ? 0 : 1];
            if (*fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(*fd, buffer, sizeof buffer);
            if (n > 0) {
                text->append(buffer, static_cast<std::size_t>(n));
            } else {
                // A terminal's master side answers EIO, not end of file, once the program is gone.
                close(*fd);
                *fd = -1;
            }
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    bool reaped_ = false;
    CliResult result_;
};

inline CliResult run_cli(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    return CliProcess(args, env).finish();
}

}  // namespace kestrova::testing
