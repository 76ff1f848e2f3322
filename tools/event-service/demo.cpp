#include "demo.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace stand_in {

namespace {

const DemoData DEMO = {"20260614", "photographer@kestrova.test",
                       "https://drive.google.com/drive/folders/kestrova-demo-folder"};

// A grey noise photo; different sizes keep the files apart.
void make_photo(const fs::path& path, int width, int height) {
    if (fs::exists(path)) return;
    fs::create_directories(path.parent_path());
    std::vector<std::string> args = {"vips",
                                     "gaussnoise",
                                     path.string(),
                                     std::to_string(width),
                                     std::to_string(height),
                                     "--mean",
                                     "128",
                                     "--sigma",
                                     "48"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "vips", nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("Cannot run vips to make the demo photos");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("vips could not write " + path.string());
    }
}

}  // namespace

DemoData seed_demo(Store& store, const fs::path& data_dir) {
    Event event;
    event.code = DEMO.event_code;
    event.name = "Kestrova Demo Wedding";
    event.photo_quality = "2mb";
    event.photographers = {{DEMO.email, "Demo Photographer"},
                           {"second@kestrova.test", "Second Shooter"}};
    if (auto existing = store.find_event(event.code))
        event.seeded_uploads = existing->seeded_uploads;
    store.put_event(event);

    auto scratch = data_dir / "demo-scratch";
    for (auto [name, width] : {std::pair{"IMG_0001.jpg", 640}, std::pair{"IMG_0002.jpg", 480}}) {
        auto photo = scratch / name;
        make_photo(photo, width, width * 2 / 3);
        auto delivered = store.uploaded_names(event.code, DEMO.email);
        if (std::find(delivered.begin(), delivered.end(), name) == delivered.end()) {
            store.save_upload(event.code, DEMO.email, name, read_file(photo), "image/jpeg");
        }
    }

    auto drive = data_dir / "drive-demo";
    make_photo(drive / "IMG_0001.jpg", 640, 426);
    make_photo(drive / "IMG_0003.jpg", 800, 533);
    make_photo(drive / "Ceremony" / "IMG_0101.jpg", 720, 480);
    make_photo(drive / "Ceremony" / "IMG_0102.jpg", 480, 720);
    store.map_drive_folder({DEMO.drive_folder_url, drive, "Demo Wedding (shared)", ""});
    return DEMO;
}

}  // namespace stand_in
