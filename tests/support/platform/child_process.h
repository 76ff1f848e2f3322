#pragma once

#include <string>
#include <vector>

// Starting the programs the tests need (the stand-in, openssl); POSIX only, like those tests.
namespace kestrova::testing {

// Runs a program (no shell, looked up on PATH) with its output discarded; throws when it cannot
// start or does not exit with status 0.
void run_quietly(std::vector<std::string> args);

// A program started with its standard output readable line by line; killed when the object goes.
class ChildProcess {
  public:
    explicit ChildProcess(std::vector<std::string> args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its output, without the newline; throws at the end of the output.
    std::string read_line();
    // Stops reading: the program's later output goes nowhere.
    void close_output();

  private:
    int pid_ = -1;
    void* output_ = nullptr;  // FILE*
};

}  // namespace kestrova::testing
