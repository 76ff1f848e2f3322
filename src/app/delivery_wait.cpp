/*
 * Keeps this window from sending an event's photos while another delivery for the same event and
 * email does. The question is asked first and only tries the lock, so the answer can be out of
 * date by the time the run's worker takes it. The worker therefore handles a busy lock itself,
 * reporting the wait and then blocking until the lock is free.
 */
#include "app/delivery_wait.h"

#include "app/dialogs.h"

namespace kestrova::app {

bool agree_to_wait_for_other_delivery(Dialogs& dialogs, const std::filesystem::path& data_dir,
                                      const std::string& event_code, const std::string& email) {
    try {
        uploader::DeliveryLock::take(data_dir, event_code, email, WINDOW_HOLDER);
        return true;  // free: let go at once, the run's worker takes it for the run
    } catch (const uploader::DeliveryBusy& busy) {
        return dialogs.ask_yes_no(
            QStringLiteral("Upload"),
            QString::fromStdString(busy.what()) +
                QStringLiteral(".\n\nSending the same photos twice at once would store them "
                               "twice. Wait for it to finish, then start this one?"),
            Dialogs::DefaultAnswer::yes);
    }
}

uploader::DeliveryLock window_delivery_lock(const uploader::Delivery& delivery,
                                            const std::filesystem::path& data_dir) {
    try {
        return uploader::DeliveryLock::take(data_dir, delivery.event_code, delivery.email,
                                            WINDOW_HOLDER);
    } catch (const uploader::DeliveryBusy& busy) {
        delivery.report(progress_message(std::string(busy.what()) +
                                         " — this one starts when it has finished."));
        // A DeliveryBusy thrown from here reaches the caller, because a handler is not covered by
        // its own try block.
        return uploader::DeliveryLock::wait_and_take(data_dir, delivery.event_code, delivery.email,
                                                     WINDOW_HOLDER, delivery.cancel_check,
                                                     delivery.sleeper);
    }
}

}  // namespace kestrova::app
