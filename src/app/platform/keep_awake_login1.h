#pragma once

#include <memory>

#include <QString>

#include "app/keep_awake.h"

namespace kestrova::app {

// The login manager's (org.freedesktop.login1) sleep and idle inhibitor on the bus at
// bus_address; tests start a bus of their own. The inhibitor is a file descriptor that the login
// manager watches: closing it, or the program's end, releases it.
std::shared_ptr<KeepAwake> make_login1_keep_awake(const QString& bus_address);

}  // namespace kestrova::app
