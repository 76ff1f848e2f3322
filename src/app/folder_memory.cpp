#include "app/folder_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "files/file_io.h"

namespace kestrova::app {

namespace {

// The file's object, or an empty one when it is missing or not a JSON object.
nlohmann::ordered_json read_memory(const std::filesystem::path& file) {
    try {
        auto memory = nlohmann::ordered_json::parse(read_whole_file(file));
        if (memory.is_object()) return memory;
    } catch (const std::exception&) {
    }
    return nlohmann::ordered_json::object();
}

bool is_folder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QString FolderMemory::start_folder(const char* chooser) const {
    const auto memory = read_memory(file_);
    if (const auto found = memory.find(chooser); found != memory.end() && found->is_string()) {
        const QString remembered = QString::fromStdString(found->get<std::string>());
        if (is_folder(remembered)) return remembered;
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return is_folder(pictures) ? pictures : QDir::homePath();
}

void FolderMemory::remember(const char* chooser, const QString& folder) const {
    auto memory = read_memory(file_);
    memory[chooser] = folder.toStdString();
    try {
        write_file_atomically(file_, memory.dump(2, ' ', true));
    } catch (const std::exception&) {
    }
}

}  // namespace kestrova::app
