#pragma once

#include <filesystem>
#include <string>

namespace kestrova::testing {

// A fresh folder under the system's temporary location, removed with its content when the
// object goes out of scope.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "kestrova-test-");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kestrova::testing
