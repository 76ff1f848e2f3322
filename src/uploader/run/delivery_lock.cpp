/*
 * Keeps two deliveries for the same event and email from running at once, through a lock file in
 * the data directory. The event code and email are hashed into the file's name, and whoever gets
 * the lock writes its name and start time inside. A caller that finds the lock held reads that
 * text back for the DeliveryBusy message, or, through wait_and_take, keeps trying until it is free
 * or cancelled.
 */
#include "uploader/run/delivery_lock.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

#include "files/file_io.h"
#include "platform/system.h"
#include "text/ascii_text.h"
#include "text/json_input.h"
#include "text/unicode_text.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr double WAIT_STEP_SECONDS = 1;

// A stable name for any event code and email, whatever characters they hold.
std::string fnv1a_hex(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast, bytes above 0x7F would be sign-extended where char is signed, and the
        // same text would give another file name there.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // 16 digits, zero-padded, and the terminating null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

// busy_message reads these same two keys, so they must change together.
std::string holder_text(const std::string& holder, std::time_t now) {
    return nlohmann::json{{"holder", holder}, {"started", static_cast<long long>(now)}}.dump();
}

// "… (kestrova-cli watch, started 14:02)" from what the holder wrote; the plain sentence when it
// wrote nothing readable yet.
std::string busy_message(const fs::path& file) {
    std::string said = "A delivery for this event is already running";
    // A value of the wrong type also throws and ends in the plain sentence, because said is
    // extended only after every part has been read.
    try {
        const nlohmann::json held = parse_json_input(read_whole_file(file));
        if (!held.is_object()) return said;
        const std::string holder = held.value("holder", "");
        const auto started = static_cast<std::time_t>(held.value("started", 0LL));
        if (!holder.empty() && started > 0) {
            const std::tm local = platform::local_time(started);
            char clock[8];
            std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour, local.tm_min);
            said += " (" + holder + ", started " + clock + ")";
        }
    } catch (const std::exception&) {
        // The holder has not written its name yet, or the text is not ours: the plain sentence.
    }
    return said;
}

std::unique_ptr<platform::FileLock> try_take(const fs::path& file) {
    // A failure to make the folder is not thrown here; the lock attempt that follows decides. A
    // null result means the lock was not obtained.
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    return platform::FileLock::try_lock(file);
}

}  // namespace

fs::path delivery_lock_path(const fs::path& data_dir, const std::string& event_code,
                            const std::string& email) {
    // The line break keeps the two parts apart, so ab with c and a with bc give different keys.
    // Letter case is ignored in the email but counts in the event code.
    const std::string key =
        trim_white_space(event_code) + "\n" + ascii_lower(trim_white_space(email));
    return data_dir / "deliveries" / (fnv1a_hex(key) + ".lock");
}

DeliveryLock DeliveryLock::take(const fs::path& data_dir, const std::string& event_code,
                                const std::string& email, const std::string& holder,
                                std::time_t now) {
    const fs::path file = delivery_lock_path(data_dir, event_code, email);
    // The lock comes before the write, so a caller that is refused never overwrites the holder's
    // text.
    auto lock = try_take(file);
    if (!lock) throw DeliveryBusy(busy_message(file));
    lock->write(holder_text(holder, now));
    return DeliveryLock(std::move(lock));
}

DeliveryLock DeliveryLock::wait_and_take(const fs::path& data_dir, const std::string& event_code,
                                         const std::string& email, const std::string& holder,
                                         const CancelCheck& cancel_check, const Sleeper& sleeper) {
    // The first attempt comes before any sleep, so a free lock is taken at once. Cancelling is
    // looked at only after a refused attempt and reaches the caller as that attempt's
    // DeliveryBusy; with no cancel_check the wait has no limit.
    for (;;) {
        try {
            return take(data_dir, event_code, email, holder);
        } catch (const DeliveryBusy&) {
            if (cancel_check && cancel_check()) throw;
        }
        sleeper(WAIT_STEP_SECONDS);
    }
}

}  // namespace kestrova::uploader
