#include "support/platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace kestrova::testing {

namespace {

std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

void run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv = argv_of(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("Cannot run " + args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const auto& arg : args) command += arg + " ";
        throw std::runtime_error("Command failed: " + command);
    }
}

ChildProcess::ChildProcess(std::vector<std::string> args) {
    // out: the child's standard output; exec_failed: closed by a successful exec, written to
    // when the program cannot start.
    int out[2];
    int exec_failed[2];
    if (pipe(out) != 0) throw std::runtime_error("Cannot make a pipe");
    if (pipe(exec_failed) != 0 || fcntl(exec_failed[1], F_SETFD, FD_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("Cannot make a pipe");
    }
    std::vector<char*> argv = argv_of(args);
    [[maybe_unused]] pid_t parent = getpid();
    // fork + exec rather than posix_spawn: the child must ask to die with us before it runs, or a
    // test process that crashes leaves the stand-in holding ctest's output pipe until the
    // time-out. Between fork and exec only async-signal-safe calls.
    pid_t pid = fork();
    if (pid == 0) {
#if defined(__linux__)
        // The signal follows the thread that forked; every test starts its children from the
        // thread that runs the test. A parent that died before the call is caught by getppid.
        bool orphan = prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent;
#else
        bool orphan = false;
#endif
        if (!orphan) {
            dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::close(exec_failed[0]);
            execv(argv[0], argv.data());
        }
        char failed = 1;
        (void)!write(exec_failed[1], &failed, 1);
        _exit(127);
    }
    ::close(out[1]);
    ::close(exec_failed[1]);
    ssize_t failed_bytes = -1;
    char failed = 0;
    while (pid > 0 && (failed_bytes = read(exec_failed[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    bool started = failed_bytes == 0;
    ::close(exec_failed[0]);
    if (!started) {
        ::close(out[0]);
        if (pid > 0) waitpid(pid, nullptr, 0);
        throw std::runtime_error("Cannot start " + args[0]);
    }
    pid_ = pid;
    output_ = fdopen(out[0], "r");
}

ChildProcess::~ChildProcess() {
    close_output();
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string ChildProcess::read_line() {
    auto* in = static_cast<FILE*>(output_);
    std::string line;
    int c = EOF;
    while (in && (c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) throw std::runtime_error("The program ended its output");
    return line;
}

void ChildProcess::close_output() {
    if (output_) std::fclose(static_cast<FILE*>(output_));
    output_ = nullptr;
}

}  // namespace kestrova::testing
