/*
 * Checks that only one delivery at a time runs for an event code and email. The test holds a lock
 * in an inner scope and uses refusal() to try again meanwhile: a match is told the running
 * delivery's label and start time, while another event or email goes through. Leaving the scope
 * frees the lock for the final attempt.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/system.h"
#include "support/temp_dir.h"
#include "uploader/run/delivery_lock.h"

using kestrova::testing::TempDir;
using kestrova::uploader::DeliveryBusy;
using kestrova::uploader::DeliveryLock;

namespace {

const std::string CODE = "12345678";
const std::string EMAIL = "ana@example.com";

// What a second start is told while the lock is held, or nothing when it gets the lock.
std::optional<std::string> refusal(const TempDir& data, const std::string& code,
                                   const std::string& email) {
    try {
        // The returned lock is dropped at once, so a successful try does not block the next one.
        DeliveryLock::take(data.path(), code, email, "kestrova-cli upload");
        return std::nullopt;
    } catch (const DeliveryBusy& busy) {
        return busy.what();
    }
}

}  // namespace

TEST(DeliveryLock, OnePerEventAndPhotographerUntilItsHolderLetsGo) {
    TempDir data;
    std::tm started{};
    started.tm_year = 2027 - 1900;
    started.tm_mon = 0;
    started.tm_mday = 2;
    started.tm_hour = 14;
    started.tm_min = 2;
    // -1 lets mktime work out daylight saving itself, so 14:02 stays local wall-clock time.
    started.tm_isdst = -1;
    {
        const DeliveryLock held = DeliveryLock::take(data.path(), CODE, EMAIL, "kestrova-cli watch",
                                                     std::mktime(&started));
        const std::string busy =
            "A delivery for this event is already running (kestrova-cli watch, started 14:02)";
        EXPECT_EQ(refusal(data, CODE, EMAIL), busy);
        EXPECT_EQ(refusal(data, " " + CODE, "Ana@Example.com "), busy);  // the same photographer
        EXPECT_EQ(refusal(data, "87654321", EMAIL), std::nullopt);       // another event
        EXPECT_EQ(refusal(data, CODE, "ben@example.com"), std::nullopt);

        // Waiting gives up when the run is cancelled, after asking once a second.
        int pauses = 0;
        // The cancel check turns true at three pauses, so the wait has to sleep exactly three
        // times before it throws.
        EXPECT_THROW(
            DeliveryLock::wait_and_take(
                data.path(), CODE, EMAIL, "the Kestrova window", [&] { return pauses == 3; },
                [&](double seconds) {
                    EXPECT_EQ(seconds, 1);
                    ++pauses;
                }),
            DeliveryBusy);
        EXPECT_EQ(pauses, 3);
    }
    EXPECT_EQ(refusal(data, CODE, EMAIL), std::nullopt);
}
