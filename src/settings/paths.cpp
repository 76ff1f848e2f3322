/*
 * Works out the directories the program reads from and writes to. The packaged flag decides the
 * application directory, which in turn anchors the resource directory, and asset lookups try the
 * resource directory before the application directory. The data directory takes a separate route,
 * from platform, environment and home, and is created on the way. Nothing is cached here, so each
 * lookup asks the file system again.
 */
#include "settings/paths.h"

#include <cctype>
#include <system_error>

#include "platform/system.h"
#include "settings/build_mode.h"
#include "settings/config.h"
#include "text/utf8_path.h"

namespace fs = std::filesystem;

namespace kestrova::paths {

namespace {

std::string upper(std::string text) {
    // A byte above 0x7F is negative where char is signed, and toupper is undefined for such
    // values, hence the cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Windows treats variable names without regard to case.
std::optional<std::string> windows_variable(const std::map<std::string, std::string>& environment,
                                            const std::string& name) {
    // A direct find would miss a key spelled "LocalAppData". Only the key is folded, so name must
    // be passed in upper case.
    for (const auto& [key, value] : environment) {
        if (upper(key) == name) return value;
    }
    return std::nullopt;
}

fs::path base_dir(Platform platform, const std::map<std::string, std::string>& environment,
                  const fs::path& home) {
    switch (platform) {
        case Platform::windows: {
            // An empty LOCALAPPDATA would put the data directory under the working directory.
            auto local = windows_variable(environment, "LOCALAPPDATA");
            if (local && !local->empty()) return path_from_utf8(*local);
            return home / "AppData" / "Local";
        }
        case Platform::macos:
            return home / "Library" / "Application Support";
        case Platform::other:
            break;
    }
    return home / ".local" / "share";
}

}  // namespace

bool is_frozen() {
    return build_mode::packaged();
}

fs::path get_app_dir() {
    // Links are resolved before the parent is taken: a link /usr/local/bin/tool to
    // /opt/app/bin/tool gives /opt/app/bin. canonical throws when the path does not exist.
    if (is_frozen()) return fs::canonical(platform::executable_path()).parent_path();
    return fs::canonical(fs::path(KESTROVA_SOURCE_DIR));
}

fs::path get_data_dir(Platform platform) {
    return get_data_dir(platform, config::process_environment(), platform::home_dir());
}

fs::path get_data_dir(Platform platform, const std::map<std::string, std::string>& environment,
                      const fs::path& home) {
    const fs::path dir = base_dir(platform, environment, home) / "Kestrova" / "ZadevuvavadaDuzadi";
    fs::create_directories(dir);
    // create_directories reports nothing when a file of that name is in the way.
    if (!fs::is_directory(dir)) {
        throw fs::filesystem_error("Cannot create the data directory", dir,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    return dir;
}

fs::path get_prefs_file() {
    return get_data_dir() / "upload_prefs.json";
}

std::optional<fs::path> get_resource_dir() {
    if (!is_frozen()) return std::nullopt;
    std::error_code error;
    // From /usr/bin, "../share/kestrova" becomes /usr/share/kestrova. Folding ".." as text is
    // correct because get_app_dir has already resolved symbolic links.
    const fs::path dir =
        (get_app_dir() / build_mode::resource_dir_from_executable()).lexically_normal();
    if (fs::is_directory(dir, error)) return dir;
    return std::nullopt;
}

std::vector<fs::path> asset_search_dirs(bool frozen, const fs::path& app_dir,
                                        const std::optional<fs::path>& resource_dir) {
    std::vector<fs::path> dirs;
    if (frozen && resource_dir) dirs.push_back(*resource_dir);
    dirs.push_back(app_dir);
    return dirs;
}

std::optional<fs::path> find_asset(const std::vector<fs::path>& search_dirs,
                                   std::initializer_list<std::string> parts) {
    for (const fs::path& dir : search_dirs) {
        fs::path candidate = dir;
        // Parts must be relative, since appending an absolute path replaces the directory.
        for (const std::string& part : parts) candidate /= part;
        std::error_code error;
        // With an error code a failed check counts as false, so the search moves on to the next
        // directory instead of throwing.
        if (fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> get_asset_path(std::initializer_list<std::string> parts) {
    return find_asset(asset_search_dirs(is_frozen(), get_app_dir(), get_resource_dir()), parts);
}

}  // namespace kestrova::paths
