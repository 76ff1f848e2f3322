/*
 * Remembers deliveries across runs in a JSON-lines file chosen by event code and email. The
 * constructor replays the file into a map keyed by wire_name_key; afterwards find answers from the
 * map alone, while remember updates the map and appends one line. One mutex covers both the map
 * and the appends, so threads can share an object.
 */
#include "uploader/plan/delivery_memory.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/system.h"
#include "text/ascii_text.h"
#include "text/utf8_path.h"
#include "uploader/plan/name_clashes.h"

namespace kestrova::uploader {

namespace fs = std::filesystem;

namespace {

constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Zero-padded to 16 digits plus the terminator, so 255 gives "00000000000000ff"; parse_line reads
// it back in base 16.
std::string hex64(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// "2027-01-02" as "2 Jan 2027"; any other text as it is.
std::string spoken_date(const std::string& date) {
    // The month is checked because it indexes MONTHS: "2027-13-02" comes back unchanged.
    int year = 0, month = 0, day = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || month < 1 ||
        month > 12)
        return date;
    return std::to_string(day) + " " + MONTHS[month - 1] + " " + std::to_string(year);
}

std::optional<RememberedDelivery> parse_line(const std::string& line) {
    // With exceptions off, malformed text gives a discarded value, which is not an object; a
    // missing or mistyped field throws below instead. Either way only that line is dropped.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    try {
        RememberedDelivery d;
        d.name = json.at("name").get<std::string>();
        d.source = json.at("source").get<std::string>();
        d.fingerprint.size = json.at("size").get<long long>();
        d.fingerprint.modified = json.at("modified").get<long long>();
        d.fingerprint.hash = std::stoull(json.at("hash").get<std::string>(), nullptr, 16);
        d.date = json.at("date").get<std::string>();
        return d;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

DeliveryMemory::DeliveryMemory(fs::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Lines are in the order they were appended, so the last one for a key wins. A file that
        // does not exist yet leaves the map empty.
        if (auto delivery = parse_line(line)) by_key_[wire_name_key(delivery->name)] = *delivery;
    }
}

fs::path DeliveryMemory::file_for(const fs::path& data_dir, const std::string& event_code,
                                  const std::string& email) {
    // The code goes into a file name: only its letters and digits do. The email only as a hash,
    // which keeps the name short and valid on every system.
    std::string code;
    for (const char c : event_code) {
        // The cast matters because isalnum is undefined for negative char values. "AB-12" becomes
        // "AB12".
        if (std::isalnum(static_cast<unsigned char>(c))) code += c;
    }
    // Trimmed and lowercased first, so the same email typed with other capitals or outer spaces
    // finds the same file.
    const std::string who = hex64(fingerprint_hash(0, ascii_lower(trim_ascii_space(email)), ""));
    return data_dir / "deliveries" / (code + "-" + who + ".jsonl");
}

std::optional<RememberedDelivery> DeliveryMemory::find(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto it = by_key_.find(wire_name_key(name));
    if (it == by_key_.end()) return std::nullopt;
    // Returns a copy, which stays valid after the lock is released even if remember replaces the
    // entry.
    return it->second;
}

void DeliveryMemory::remember(const RememberedDelivery& delivery) {
    const nlohmann::json line = {
        {"name", delivery.name},
        {"source", delivery.source},
        {"size", delivery.fingerprint.size},
        {"modified", delivery.fingerprint.modified},
        {"hash", hex64(delivery.fingerprint.hash)},
        {"date", delivery.date},
    };
    const std::lock_guard lock(mutex_);
    // The map is updated before the file, so find knows the delivery in this run even when the
    // write below throws.
    by_key_[wire_name_key(delivery.name)] = delivery;
    std::error_code error;
    // The error is not read here: without the directory the open fails, and the stream check below
    // reports it.
    fs::create_directories(file_.parent_path(), error);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    // Invalid UTF-8 in a name must not stop the delivery being remembered.
    out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Flushed before the check, since a write error may only show once the buffered line reaches
    // the file.
    out.flush();
    if (!out) {
        throw std::runtime_error("Could not remember the delivery of " + delivery.name + ": '" +
                                 utf8_of(file_) + "'");
    }
}

std::string different_photo_error(const RememberedDelivery& earlier) {
    return "the service already has a different photo under this name (sent from " +
           earlier.source + " on " + spoken_date(earlier.date) +
           "). Choose a naming rule that keeps cameras apart to send it.";
}

std::string local_date_today() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm local = platform::local_time(now);
    // Ten characters and the terminator fill the buffer exactly; spoken_date parses this same
    // year-month-day form.
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace kestrova::uploader
