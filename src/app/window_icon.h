#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

class QWidget;

namespace kestrova::app {

// Where an asset file is found; the window asks paths::get_asset_path, tests a folder of their own.
using AssetLookup = std::function<std::optional<std::filesystem::path>(const std::string& name)>;

// Sets the window icon from the first PNG that loads (64 px, 32 px, full size), else on Windows
// from the ICO; otherwise the toolkit's default icon stays. Returns the file used, if any.
std::optional<std::filesystem::path> apply_window_icon(QWidget* root,
                                                       Platform platform = current_platform(),
                                                       const AssetLookup& lookup = {});

}  // namespace kestrova::app
