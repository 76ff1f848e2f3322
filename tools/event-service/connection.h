#pragma once

// Ways to end a connection that an HTTP server library never offers, for fault injection.

#include <httplib.h>

namespace stand_in {

// The descriptor of the connection that carried `request`; -1 when it cannot be found.
int connection_socket(const httplib::Request& request);

// Ends the connection under the server's feet: with `reset` the peer gets a TCP RST, otherwise
// a plain FIN. The descriptor number stays valid (it now holds an unconnected socket), so the
// server's own later writes fail and its close does no harm.
void drop_connection(int socket, bool reset);

}  // namespace stand_in
