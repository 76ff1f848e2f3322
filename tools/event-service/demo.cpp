/*
 * Fills the Store with a demo event, makes its photos with external vips processes and maps a
 * local directory as its Drive folder. The photos must be complete before seed_demo reads two of
 * them back as uploads, so make_photos waits for its processes. Running it again on the same data
 * directory reuses what is there: existing photo files, seeded names and uploads already listed
 * are not made twice.
 */
#include "demo.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "util.h"

// POSIX leaves this declaration to the program. It lets vips inherit the full environment.
extern char** environ;

namespace fs = std::filesystem;

namespace stand_in {

namespace {

const DemoData DEMO = {"20260614", "photographer@kestrova.test",
                       "https://drive.google.com/drive/folders/kestrova-demo-folder"};

struct DemoPhoto {
    fs::path path;
    int width;
    int height;
};

// Grey noise photos, made by `vips` processes running side by side; different sizes keep the
// files apart. Photos left by an earlier run are kept.
void make_photos(const std::vector<DemoPhoto>& photos) {
    // Each process id is kept with its path so that a failure can name the photo.
    std::vector<std::pair<pid_t, fs::path>> running;
    for (const auto& photo : photos) {
        if (fs::exists(photo.path)) continue;
        fs::create_directories(photo.path.parent_path());
        std::vector<std::string> args = {"vips",
                                         "gaussnoise",
                                         photo.path.string(),
                                         std::to_string(photo.width),
                                         std::to_string(photo.height),
                                         "--mean",
                                         "128",
                                         "--sigma",
                                         "48"};
        // The pointers lead into the strings of args, so args must not change once they are taken.
        // The list has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // Looks vips up in PATH and returns an error number directly, without setting errno, so
        // anything but 0 means no process was started.
        if (posix_spawnp(&pid, "vips", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("Cannot run vips to make the demo photos");
        }
        running.emplace_back(pid, photo.path);
    }
    std::string failed;
    // Waits for all of them even after a failure, so no finished process is left uncollected. If
    // several fail, the message names the last.
    for (const auto& [pid, path] : running) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A process ended by a signal has no exit code and counts as failed too.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = path.string();
    }
    if (!failed.empty()) throw std::runtime_error("vips could not write " + failed);
}

}  // namespace

DemoData seed_demo(Store& store, const fs::path& data_dir) {
    Event event;
    event.code = DEMO.event_code;
    event.name = "Kestrova Demo Wedding";
    event.photo_quality = "2mb";
    event.photographers = {{DEMO.email, "Demo Photographer"},
                           {"second@kestrova.test", "Second Shooter"}};
    // Keeps names seeded for this event earlier, which the freshly built event lacks.
    if (auto existing = store.find_event(event.code))
        event.seeded_uploads = existing->seeded_uploads;
    store.put_event(event);

    auto drive = data_dir / "drive-demo";
    auto scratch = data_dir / "demo-scratch";
    make_photos({{drive / "IMG_0001.jpg", 640, 426},
                 {drive / "IMG_0003.jpg", 800, 533},
                 {drive / "Ceremony" / "IMG_0101.jpg", 720, 480},
                 {drive / "Ceremony" / "IMG_0102.jpg", 480, 720},
                 {scratch / "IMG_0002.jpg", 480, 320}});

    // Delivered already: one photo that the Drive folder holds too, and one that it does not.
    auto delivered = store.uploaded_names(event.code, DEMO.email);
    for (const auto& photo : {drive / "IMG_0001.jpg", scratch / "IMG_0002.jpg"}) {
        auto name = photo.filename().string();
        // Skips a name the photographer already has, so a second run does not save the same photo
        // again.
        if (std::find(delivered.begin(), delivered.end(), name) == delivered.end()) {
            const std::string bytes = read_file(photo);
            store.save_upload(event.code, DEMO.email, name, bytes, sha256_hex(bytes), "image/jpeg");
        }
    }
    // The service account is left empty, which makes the drive scan answer with the default one.
    store.map_drive_folder({DEMO.drive_folder_url, drive, "Demo Wedding (shared)", ""});
    return DEMO;
}

}  // namespace stand_in
