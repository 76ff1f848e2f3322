/*
 * Looks for the program's icon among several asset names and applies the first file that exists
 * and loads, both to the application and to the given window. A candidate that is missing or
 * unreadable only moves the search on to the next.
 */
#include "app/window_icon.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "app/path_text.h"
#include "settings/paths.h"

namespace kestrova::app {

namespace {

std::optional<std::filesystem::path> default_lookup(const std::string& name) {
    return paths::get_asset_path({"assets", name});
}

// The icon becomes the default of every window of the program, this one included.
bool set_icon(QWidget* root, const std::filesystem::path& file, const char* format) {
    QPixmap image;
    // A failed load returns before either icon is touched, so the caller can go on to the next
    // candidate.
    if (!image.load(qstring_from_path(file), format)) return false;
    const QIcon icon(image);
    QApplication::setWindowIcon(icon);
    root->setWindowIcon(icon);
    return true;
}

}  // namespace

std::optional<std::filesystem::path> apply_window_icon(QWidget* root, Platform platform,
                                                       const AssetLookup& lookup) {
    // Both outcomes yield a temporary, which the const reference keeps alive until the function
    // returns.
    const AssetLookup& find = lookup ? lookup : AssetLookup(default_lookup);
    for (const char* name : {"app-icon-64.png", "app-icon-32.png", "app-icon.png"}) {
        const auto candidate = find(name);
        // With an error code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code ec;
        if (!candidate || !std::filesystem::is_regular_file(*candidate, ec)) continue;
        if (set_icon(root, *candidate, "PNG")) return candidate;
    }
    const auto ico = find("app-icon.ico");
    std::error_code ec;
    if (ico && platform == Platform::windows && std::filesystem::is_regular_file(*ico, ec) &&
        set_icon(root, *ico, "ICO")) {
        return ico;
    }
    return std::nullopt;
}

}  // namespace kestrova::app
