#if defined(_WIN32)

#include "app/platform/termination.h"

namespace kestrova::app {

// Windows ends a GUI program by closing its windows, which Qt already turns into a normal close.
void close_on_termination_request(QWidget*) {}

}  // namespace kestrova::app

#endif
