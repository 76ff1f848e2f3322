#pragma once

// The six requests of the event service, answered from the Store.

#include <optional>

#include "answer.h"
#include "incoming.h"
#include "store.h"

namespace stand_in {

class Api {
  public:
    explicit Api(Store& store) : store_(store) {}

    // nullopt when no endpoint has this method and path
    std::optional<Answer> handle(const IncomingRequest& request);

  private:
    Answer health();
    Answer validate_upload(const IncomingRequest& request);
    Answer uploaded_filenames(const IncomingRequest& request);
    Answer drive_scan(const IncomingRequest& request);
    Answer drive_file(const IncomingRequest& request);
    Answer upload_file(const IncomingRequest& request);

    Store& store_;
};

}  // namespace stand_in
