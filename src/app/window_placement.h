#pragma once

#include <filesystem>

class QWidget;

namespace kestrova::app {

// Where the window was and how large, kept in a file of its own beside the preferences file (so
// that file keeps its format), so that the next start opens it there. A place that is off every
// screen now is moved onto one by the toolkit.
class WindowPlacement {
  public:
    explicit WindowPlacement(std::filesystem::path file) : file_(std::move(file)) {}

    // Puts the window back where it was; false when nothing was kept (or it cannot be read).
    bool restore(QWidget* window) const;
    // Keeps the window's place. Failing to write it costs only that convenience, so a failure is
    // ignored.
    void remember(const QWidget* window) const;

  private:
    std::filesystem::path file_;
};

}  // namespace kestrova::app
