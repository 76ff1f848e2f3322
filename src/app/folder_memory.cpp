/*
 * Keeps a small JSON object on disk that holds the last folder chosen with each chooser and, under
 * one further key, a list of recent folders per event code. No contents are held between calls: a
 * method reads the file when it needs it, and the two that change something write the whole object
 * back. Missing or misshapen data counts as nothing remembered, so reading falls back to a default
 * folder or an empty list.
 */
#include "app/folder_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "files/file_io.h"

namespace kestrova::app {

namespace {

// Sits beside the chooser names at the top level of the file, so no chooser may be given this
// name.
constexpr char RECENT_KEY[] = "recent_photo_folders";  // by event code

// The file's object, or an empty one when it is missing or not a JSON object.
nlohmann::ordered_json read_memory(const std::filesystem::path& file) {
    try {
        auto memory = nlohmann::ordered_json::parse(read_whole_file(file));
        if (memory.is_object()) return memory;
    } catch (const std::exception&) {
    }
    return nlohmann::ordered_json::object();
}

// Failing to write costs only a convenience, so a failure is ignored.
void write_memory(const std::filesystem::path& file, const nlohmann::ordered_json& memory) {
    try {
        write_file_atomically(file, memory.dump(2, ' ', true));
    } catch (const std::exception&) {
    }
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
    write_memory(file_, memory);
}

std::vector<QString> FolderMemory::recent_folders(const QString& event_code) const {
    std::vector<QString> folders;
    const auto memory = read_memory(file_);
    const auto recent = memory.find(RECENT_KEY);
    if (recent == memory.end() || !recent->is_object()) return folders;
    const auto of_event = recent->find(event_code.toStdString());
    if (of_event == recent->end() || !of_event->is_array()) return folders;
    for (const auto& folder : *of_event) {
        if (!folder.is_string() || folders.size() == RECENT_FOLDERS) continue;
        folders.push_back(QString::fromStdString(folder.get<std::string>()));
    }
    return folders;
}

void FolderMemory::remember_recent(const QString& event_code, const QString& folder) const {
    if (event_code.isEmpty() || folder.isEmpty()) return;
    std::vector<QString> folders = recent_folders(event_code);
    // Taking the folder out before putting it in front keeps it single: A, B, C, D, E with C
    // chosen becomes C, A, B, D, E, while a new F gives F, A, B, C, D.
    std::erase(folders, folder);
    folders.insert(folders.begin(), folder);
    if (folders.size() > RECENT_FOLDERS) folders.resize(RECENT_FOLDERS);
    auto memory = read_memory(file_);
    // A missing key reads as null here and gets an object; a value of another type is replaced,
    // since indexing it by event code would throw.
    if (!memory[RECENT_KEY].is_object()) memory[RECENT_KEY] = nlohmann::ordered_json::object();
    auto& list = memory[RECENT_KEY][event_code.toStdString()] = nlohmann::ordered_json::array();
    for (const QString& kept : folders) list.push_back(kept.toStdString());
    write_memory(file_, memory);
}

}  // namespace kestrova::app
