#include "settings/config.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/system.h"
#include "text/ascii_text.h"
#include "text/byte_sizes.h"
#include "text/unicode_text.h"
#include "text/utf8_path.h"

namespace kestrova::config {

namespace {

Settings loaded_settings;

// One NAME=value line of a .env file: blank lines and "#" comments are skipped, an optional
// "export " prefix is allowed, a value may be wrapped in matching quotes, and an unquoted value
// ends at a " #" comment. Lines without "=" carry nothing.
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string line) {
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

// UTF-8 without NUL bytes. A file saved as UTF-16 (with or without its byte order mark) fails
// this, where reading it byte by byte would find no setting and quietly use the defaults.
bool is_utf8_text(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const uploader::CodePoint point = uploader::next_code_point(bytes, at);
        if (!point.value || *point.value == 0) return false;
        at += point.length;
    }
    return true;
}

// The lines of a text, each ended by CR LF, LF or a lone CR (as old Mac editors save).
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

// Names folded to lower case; a later line wins over an earlier one.
std::map<std::string, std::string> read_env_file(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return values;
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) throw std::runtime_error("Cannot read the settings file " + utf8_of(file));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!is_utf8_text(text)) {
        throw std::runtime_error("The settings file " +
                                 utf8_of(std::filesystem::absolute(file, error)) +
                                 " is not UTF-8 text; save it as UTF-8");
    }
    for (const std::string& line : text_lines(text)) {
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

// The event service's address, trimmed: only an http:// or https:// address can be meant, and
// anything else (a host without a scheme, a stray quote) would otherwise reach the HTTP client
// and fail every request with a message that names no setting.
std::string to_base_url(const std::string& value) {
    std::string url = uploader::trim_white_space(value);
    const std::string lower = ascii_lower(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) {
        throw std::runtime_error("Invalid value for api_base_url: '" + value +
                                 "' (expected an address that starts with https:// or http://)");
    }
    return url;
}

// The host of an http(s) address in lower case, without user, port or IPv6 brackets.
std::string host_of(const std::string& url) {
    const std::size_t start = url.find("://") + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.starts_with('['))
        return ascii_lower(authority.substr(1, authority.find(']') - 1));
    return ascii_lower(authority.substr(0, authority.find(':')));
}

bool is_loopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

// Plain http to this computer is a local test service; to anywhere else every photo, event code
// and email would travel readable by the network.
void warn_if_unencrypted(const std::string& url, const SettingsWarning& warn) {
    if (!warn || !ascii_lower(url).starts_with("http://") || is_loopback(host_of(url))) return;
    warn("Warning: api_base_url " + url +
         " is plain http: photos, event codes and emails travel unencrypted.");
}

struct LowerBound {
    const char* field;
    long long Settings::*member;
    long long least;
    const char* expected;
};

}  // namespace

void warn_on_stderr(const std::string& line) {
    std::cerr << line << std::endl;
}

const Settings& settings() {
    return loaded_settings;
}

void set_settings(const Settings& value) {
    loaded_settings = value;
}

Settings load_settings(const std::map<std::string, std::string>& environment,
                       const SettingsWarning& warn) {
    const auto dotenv = read_env_file(std::filesystem::path(".env"));
    auto value_of = [&](const std::string& field) -> std::optional<std::string> {
        if (auto from_environment = find_in_environment(environment, field))
            return from_environment;
        if (auto it = dotenv.find(field); it != dotenv.end()) return it->second;
        return std::nullopt;
    };
    Settings result;
    if (auto value = value_of("api_base_url")) result.api_base_url = to_base_url(*value);
    const std::pair<const char*, long long Settings::*> numbers[] = {
        {"upload_workers", &Settings::upload_workers},
        {"upload_retries", &Settings::upload_retries},
        {"upload_timeout_seconds", &Settings::upload_timeout_seconds},
        {"offline_wait_minutes", &Settings::offline_wait_minutes},
        {"upload_workers_max", &Settings::upload_workers_max},
    };
    for (const auto& [field, member] : numbers) {
        if (auto value = value_of(field)) result.*member = to_whole_number(field, *value);
    }
    // A negative count of retries or a time-out under a second would be clamped out of sight
    // later; saying so at start-up names the setting the photographer has to fix.
    const LowerBound bounds[] = {
        {"upload_retries", &Settings::upload_retries, 0, "0 or more retries"},
        {"upload_timeout_seconds", &Settings::upload_timeout_seconds, 1, "1 or more seconds"},
        {"offline_wait_minutes", &Settings::offline_wait_minutes, 0, "0 or more minutes"},
    };
    for (const LowerBound& bound : bounds) {
        if (result.*bound.member >= bound.least) continue;
        throw std::runtime_error("Invalid value for " + std::string(bound.field) + ": '" +
                                 std::to_string(result.*bound.member) + "' (expected " +
                                 bound.expected + ")");
    }
    if (result.upload_workers_max < 0) {
        throw std::runtime_error("Invalid value for upload_workers_max: '" +
                                 std::to_string(result.upload_workers_max) +
                                 "' (expected 0 for no growing, or the most transfers at once)");
    }
    if (auto value = value_of("upload_congestion_control")) {
        const std::string name = ascii_lower(trim_ascii_space(*value));
        if (name != "bbr" && name != SYSTEM_CONGESTION_CONTROL) {
            throw std::runtime_error("Invalid value for upload_congestion_control: '" + *value +
                                     "' (expected bbr or system)");
        }
        result.upload_congestion_control = name;
    }
    if (auto value = value_of("name_rule")) {
        const std::string word = ascii_lower(trim_ascii_space(*value));
        if (word != "as-is" && word != "folder" && word != "camera") {
            throw std::runtime_error("Invalid value for name_rule: '" + *value +
                                     "' (expected as-is, folder or camera)");
        }
        result.name_rule = word;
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
    warn_if_unencrypted(result.api_base_url, warn);
    return result;
}

std::map<std::string, std::string> process_environment() {
    return platform::environment();
}

}  // namespace kestrova::config
