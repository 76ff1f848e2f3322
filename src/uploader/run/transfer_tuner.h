#pragma once

#include "uploader/run/delivery.h"
#include "uploader/run/pool_tasks.h"
#include "uploader/transfer/transfer_count.h"
#include "uploader/transfer/worker_pool.h"

namespace kestrova::uploader {

// Applies the transfer count rule to a run's pool: each look, from the run's calling thread,
// samples the run's meter, pause and hold and sets how many of the pool's threads may send.
// The pool must have range.most threads at least; it starts at range.start.
class TransferTuner {
  public:
    TransferTuner(TransferRange range, const Delivery& delivery, WorkerPool<TaskResult>& pool);

    void look();

  private:
    TransferCount state_;
    const Delivery& delivery_;
    WorkerPool<TaskResult>& pool_;
};

}  // namespace kestrova::uploader
