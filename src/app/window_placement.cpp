/*
 * Keeps a window's geometry as base64 text in a small JSON file and reads it back, swallowing
 * standard exceptions both ways.
 */
#include "app/window_placement.h"

#include <QByteArray>
#include <QWidget>
#include <nlohmann/json.hpp>

#include "files/file_io.h"

namespace kestrova::app {

bool WindowPlacement::restore(QWidget* window) const {
    try {
        // A missing file, broken JSON or an absent key throws, and so ends in false.
        const auto kept = nlohmann::json::parse(read_whole_file(file_));
        const std::string geometry = kept.at("geometry").get<std::string>();
        return window->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry)));
    } catch (const std::exception&) {
        return false;
    }
}

void WindowPlacement::remember(const QWidget* window) const {
    try {
        const nlohmann::json kept = {{"geometry", window->saveGeometry().toBase64().toStdString()}};
        write_file_atomically(file_, kept.dump(2));
    } catch (const std::exception&) {
    }
}

}  // namespace kestrova::app
