#pragma once

// The control API under /_control/ with which tests seed data, script faults and read the log.
//
//   POST /_control/events          {"code", "name", "photo_quality",
//                                   "photographers": [{"email", "name"}]}
//   POST /_control/uploaded        {"event_code", "email", "names": [...]}
//   POST /_control/unlisted        {"names": [...], "all": false}    stored but never listed
//   POST /_control/drive_folders   {"folder_url", "local_dir", "service_account_email"?,
//                                   "folder_name"?}
//   GET  /_control/uploads?event_code=...&email=...
//   POST /_control/faults          {"path", "answers": [scripted answer, ...]}   (appends)
//   POST /_control/missing         {"path", "missing": true|false}
//   POST /_control/bandwidth       {"bytes_per_second", "link_bytes_per_second"?}  (0 = unlimited)
//                                  each body on its own; link: every request body together
//   POST /_control/delay           {"ms"}
//   POST /_control/login_page      {"from_request": N, "redirect": false, "seconds": 0}
//                                  (from_request 0 = off; seconds > 0: gone that long after
//                                  it first showed)
//   POST /_control/outage          {"seconds"}   off the network: the listening socket closed,
//                                  new connections refused, for that long
//   POST /_control/reset_faults
//   GET  /_control/requests?path=...     each entry names its "connection", numbered from 1
//                                        in the order the connections were accepted
//   POST /_control/clear_log

#include <functional>

#include "answer.h"
#include "faults.h"
#include "incoming.h"
#include "request_log.h"
#include "store.h"

namespace stand_in {

class Control {
  public:
    Control(Store& store, FaultBook& faults, RequestLog& log)
        : store_(store), faults_(faults), log_(log) {}

    static bool is_control_path(const std::string& path) { return path.starts_with("/_control/"); }
    Answer handle(const IncomingRequest& request);

    // Takes the stand-in off the network for the given seconds (the server's own business).
    void set_outage_hook(std::function<void(double seconds)> hook) { outage_ = std::move(hook); }

  private:
    Answer dispatch(const IncomingRequest& request, const nlohmann::json& body);

    Store& store_;
    FaultBook& faults_;
    RequestLog& log_;
    std::function<void(double)> outage_;
};

}  // namespace stand_in
