#pragma once

#include <memory>

#include <QString>

namespace kestrova::app {

// Keeps the computer from going to sleep while a long run goes on: a photographer starts a large
// delivery and walks away, and a laptop that sleeps stops it. hold and release come in pairs from
// the UI thread. What the system holds for the program ends with the program too, so a run that
// dies does not keep the computer awake.
class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    virtual void hold(const QString& why) = 0;
    virtual void release() = 0;
};

// The platform's own: the login manager's inhibitor on Linux, power requests on Windows, a power
// assertion on macOS; nothing where none can be had.
std::shared_ptr<KeepAwake> make_keep_awake();

}  // namespace kestrova::app
