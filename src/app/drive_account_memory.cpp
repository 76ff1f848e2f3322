/*
 * Keeps one account address in a small JSON file, where reading and writing both swallow
 * exceptions, so a missing or damaged file just reads as empty.
 */
#include "app/drive_account_memory.h"

#include <nlohmann/json.hpp>

#include "files/file_io.h"

namespace kestrova::app {

namespace {

constexpr char KEY[] = "service_account_email";

}  // namespace

QString DriveAccountMemory::account() const {
    try {
        const auto memory = nlohmann::json::parse(read_whole_file(file_));
        // The type is tested before get(), so a number or null under the key also reads as empty.
        if (memory.is_object() && memory.contains(KEY) && memory[KEY].is_string()) {
            return QString::fromStdString(memory[KEY].get<std::string>()).trimmed();
        }
    } catch (const std::exception&) {
    }
    return {};
}

void DriveAccountMemory::remember(const QString& account) const {
    // Starts from a new object, so whatever else the file held is replaced.
    nlohmann::ordered_json memory = nlohmann::ordered_json::object();
    memory[KEY] = account.toStdString();
    try {
        write_file_atomically(file_, memory.dump(2, ' ', true));
    } catch (const std::exception&) {
    }
}

}  // namespace kestrova::app
