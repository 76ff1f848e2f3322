#pragma once

class QWidget;

namespace kestrova::app {

// Closes the window, as its close button would, when the session asks the program to end
// (SIGTERM or SIGINT where those exist), so the program leaves through its normal path.
void close_on_termination_request(QWidget* window);

}  // namespace kestrova::app
