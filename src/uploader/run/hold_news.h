#pragma once

#include "uploader/run/delivery.h"
#include "uploader/run/summary.h"
#include "uploader/transfer/failure.h"

namespace kestrova::uploader {

// What a run says about its network hold, from the calling thread while it waits for results:
// one line when a hold starts (and when its reason changes), one when the network is back, one
// when the hold gave up; finish() puts the last of these into the summary.
class HoldNews {
  public:
    void report(const Delivery& delivery, long long still_to_send);
    // Once every result is in: the last news, and the give-up note in the summary.
    void finish(const Delivery& delivery, UploadSummary& summary);

  private:
    bool holding_ = false;
    FailureKind why_ = FailureKind::no_network;
    int holds_ended_ = 0;
    bool gave_up_ = false;
    double gave_up_after_ = 0;
};

}  // namespace kestrova::uploader
