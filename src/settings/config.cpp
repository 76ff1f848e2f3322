#include "settings/config.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/system.h"
#include "text/ascii_text.h"
#include "text/byte_sizes.h"
#include "text/utf8_path.h"

namespace kestrova::config {

namespace {

Settings loaded_settings;

// One NAME=value line of a .env file: blank lines and "#" comments are skipped, an optional
// "export " prefix is allowed, a value may be wrapped in matching quotes, and an unquoted value
// ends at a " #" comment. Lines without "=" carry nothing.
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trim_ascii_space(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    if (line.rfind("export ", 0) == 0) line = trim_ascii_space(line.substr(7));
    const auto equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string name = trim_ascii_space(line.substr(0, equals));
    std::string value = trim_ascii_space(line.substr(equals + 1));
    if (name.empty()) return std::nullopt;
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const auto closing = value.find(value.front(), 1);
        if (closing != std::string::npos) return std::pair{name, value.substr(1, closing - 1)};
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '#' && i > 0 && std::isspace(static_cast<unsigned char>(value[i - 1]))) {
            value = trim_ascii_space(value.substr(0, i));
            break;
        }
    }
    return std::pair{name, value};
}

// Names folded to lower case; a later line wins over an earlier one.
std::map<std::string, std::string> read_env_file(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return values;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the settings file " + utf8_of(file));
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        first = false;
        if (auto entry = parse_env_line(line)) values[ascii_lower(entry->first)] = entry->second;
    }
    return values;
}

// The environment's value for a setting, its name matched without regard to case; the exact
// lower-case spelling wins when several spellings are present.
std::optional<std::string> find_in_environment(
    const std::map<std::string, std::string>& environment, const std::string& field) {
    if (auto exact = environment.find(field); exact != environment.end()) return exact->second;
    for (const auto& [name, value] : environment) {
        if (ascii_lower(name) == field) return value;
    }
    return std::nullopt;
}

long long to_whole_number(const std::string& field, const std::string& value) {
    if (const auto number = parse_whole_number(value)) return *number;
    throw std::runtime_error("Invalid value for " + field + ": '" + value +
                             "' (expected a whole number)");
}

}  // namespace

const Settings& settings() {
    return loaded_settings;
}

void set_settings(const Settings& value) {
    loaded_settings = value;
}

Settings load_settings(const std::map<std::string, std::string>& environment) {
    const auto dotenv = read_env_file(std::filesystem::path(".env"));
    auto value_of = [&](const std::string& field) -> std::optional<std::string> {
        if (auto from_environment = find_in_environment(environment, field))
            return from_environment;
        if (auto it = dotenv.find(field); it != dotenv.end()) return it->second;
        return std::nullopt;
    };
    Settings result;
    if (auto value = value_of("api_base_url")) result.api_base_url = *value;
    const std::pair<const char*, long long Settings::*> numbers[] = {
        {"upload_workers", &Settings::upload_workers},
        {"upload_retries", &Settings::upload_retries},
        {"upload_timeout_seconds", &Settings::upload_timeout_seconds},
        {"offline_wait_minutes", &Settings::offline_wait_minutes},
    };
    for (const auto& [field, member] : numbers) {
        if (auto value = value_of(field)) result.*member = to_whole_number(field, *value);
    }
    if (result.offline_wait_minutes < 0) {
        throw std::runtime_error("Invalid value for offline_wait_minutes: '" +
                                 std::to_string(result.offline_wait_minutes) +
                                 "' (expected 0 or more minutes)");
    }
    if (auto value = value_of("upload_limit")) {
        const auto rate = parse_rate(*value);
        if (!rate) {
            throw std::runtime_error("Invalid value for upload_limit: '" + *value +
                                     "' (expected 0 for none, or a rate such as 2.5MB/s or "
                                     "20Mbit/s)");
        }
        result.upload_limit = *rate;
    }
    return result;
}

std::map<std::string, std::string> process_environment() {
    return platform::environment();
}

}  // namespace kestrova::config
