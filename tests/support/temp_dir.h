#pragma once

#include <filesystem>
#include <string>

#include "files/file_io.h"

namespace kestrova::testing {

// A fresh folder under the system's temporary location, removed with its content when the
// object goes out of scope.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "kestrova-test-") : folder_(prefix) {}

    const std::filesystem::path& path() const { return folder_.path(); }

  private:
    TemporaryFolder folder_;
};

}  // namespace kestrova::testing
