// eta: how true the window's time left is on a capped event, where the photos over the cap are
// reduced before they go. Usage: bench_ui_eta API_URL EVENT_CODE EMAIL FOLDER LINK
//
// The folder is uploaded with the program's own folder upload, all its transfers together held
// to LINK bytes/s as a venue's link holds them (the run's own speed limit); once a second the
// window's own estimate (RunRate over the run's TransferMeter, as the run strip reads it) is taken.
// When the run has ended, its length says how much time was really left at each reading; the
// readings nearest 25%, 50% and 75% of the run are held against that, as an error in per cent of
// the time really left.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/run_rate.h"
#include "image/image.h"
#include "settings/config.h"
#include "uploader/run/folder_upload.h"
#include "uploader/service/event_service.h"
#include "uploader/transfer/transfer_meter.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Reading {
    double at;  // seconds into the run
    std::optional<double> left;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s API_URL EVENT_CODE EMAIL FOLDER LINK\n", argv[0]);
        return 2;
    }
    const std::string code = argv[2], email = argv[3];
    const std::filesystem::path folder = argv[4];
    kestrova::image::configure_allocator();  // as the program's start-up does
    try {
        kestrova::config::Settings settings;
        settings.api_base_url = argv[1];
        settings.upload_limit = std::stod(argv[5]);
        kestrova::config::set_settings(settings);
        const auto assignment =
            kestrova::uploader::read_assignment(kestrova::uploader::validate_upload(code, email));
        auto delivery = kestrova::uploader::make_delivery(code, email, assignment);
        kestrova::uploader::TransferMeter meter;
        delivery.meter = &meter;
        std::atomic<long long> photos_done{0};
        delivery.on_event = [&](const kestrova::ProgressEvent& event) {
            if (event.count && event.count->stage == kestrova::ProgressStage::upload) {
                photos_done = event.count->done;
            }
            if (event.is_photo_outcome() && event.photo->state == kestrova::PhotoState::failed) {
                std::fprintf(stderr, "%s\n", event.text.c_str());
            }
        };
        const Clock::time_point start = Clock::now();
        std::atomic<bool> ended{false};
        std::vector<Reading> readings;
        std::thread sampler([&] {
            kestrova::app::RunRate rate(kestrova::app::RunRate::Unit::bytes);
            for (int second = 0; !ended; ++second) {
                std::this_thread::sleep_until(start + std::chrono::seconds(second));
                if (ended) break;
                const Clock::time_point now = Clock::now();
                rate.sample(now, meter.moved(), meter.done(), meter.to_send(), photos_done);
                readings.push_back(
                    {std::chrono::duration<double>(now - start).count(), rate.left_seconds()});
            }
        });
        const auto summary = kestrova::uploader::upload_folder(folder, delivery);
        const double length = std::chrono::duration<double>(Clock::now() - start).count();
        ended = true;
        sampler.join();
        std::printf("eta-run: %lld photos (%lld uploaded, %lld failed) in %.1f s, %.1f MB sent\n",
                    summary.total_files, summary.uploaded, summary.failed, length,
                    static_cast<double>(meter.moved()) / 1e6);
        double worst = 0;
        std::vector<std::string> lines;
        for (const int percent : {25, 50, 75}) {
            const double at = length * percent / 100.0;
            const Reading* nearest = nullptr;
            for (const Reading& reading : readings) {
                if (nearest == nullptr || std::abs(reading.at - at) < std::abs(nearest->at - at)) {
                    nearest = &reading;
                }
            }
            if (nearest == nullptr || !nearest->left) {
                std::printf("eta-%d: no time left shown at %.1f s\n", percent, at);
                return 1;
            }
            const double really = length - nearest->at;
            const double error = 100.0 * std::abs(*nearest->left - really) / really;
            worst = std::max(worst, error);
            char line[160];
            std::snprintf(line, sizeof line,
                          "eta-%d: ours %.0f%% (about %.0f s left shown at %.1f s, %.1f s really "
                          "left), limit 20%%",
                          percent, error, *nearest->left, nearest->at, really);
            lines.push_back(line);
        }
        std::printf("eta: ours %.0f%% (the worst of 25%%, 50%%, 75%% of the run), limit 20%%\n",
                    worst);
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return summary.failed == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ui_eta: %s\n", error.what());
        return 1;
    }
}
