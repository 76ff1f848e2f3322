// Uploads one folder with the program's own folder upload and prints what the benchmark scripts
// need, one "key=value" per line: elapsed seconds, counts, bytes of the files sent, bytes that
// went over the wire, peak RSS, the transfers at once the run ended with and the most it had.
// Settings not given here come from the environment, as the program's own start-up reads them.
//
//   bench_upload_folder BASE_URL EVENT_CODE EMAIL FOLDER WORKERS

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "files/image_files.h"
#include "image/image.h"
#include "settings/config.h"
#include "uploader/run/folder_upload.h"
#include "uploader/service/event_service.h"
#include "uploader/transfer/transfer_meter.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: bench_upload_folder BASE_URL EVENT_CODE EMAIL FOLDER WORKERS\n";
        return 2;
    }
    const std::string base_url = argv[1], code = argv[2], email = argv[3];
    const std::filesystem::path folder = argv[4];
    kestrova::image::configure_allocator();  // as the program's start-up does
    try {
        // The process's settings (upload_workers_max, upload_congestion_control, ...) with the
        // service and the workers given here.
        kestrova::config::Settings settings =
            kestrova::config::load_settings(kestrova::config::process_environment());
        settings.api_base_url = base_url;
        settings.upload_workers = std::stoll(argv[5]);
        kestrova::config::set_settings(settings);

        unsigned long long bytes = 0;
        for (const auto& file : kestrova::collect_image_files(folder)) {
            bytes += std::filesystem::file_size(file);
        }
        const auto assignment =
            kestrova::uploader::read_assignment(kestrova::uploader::validate_upload(code, email));
        auto delivery = kestrova::uploader::make_delivery(code, email, assignment);
        kestrova::uploader::TransferMeter meter;
        delivery.meter = &meter;
        delivery.on_event = [](const kestrova::ProgressEvent& event) {
            if (event.is_photo_outcome() && event.photo->state == kestrova::PhotoState::failed) {
                std::cerr << event.text << "\n";
            } else if (event.text.starts_with("Connections use ")) {
                std::cerr << event.text << "\n";
            }
        };
        const auto summary = kestrova::uploader::upload_folder(folder, delivery);

        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::cout << "elapsed=" << summary.elapsed_seconds << "\n"
                  << "uploaded=" << summary.uploaded << "\n"
                  << "failed=" << summary.failed << "\n"
                  << "skipped=" << summary.skipped << "\n"
                  << "bytes=" << bytes << "\n"
                  << "sent=" << meter.moved() << "\n"
                  << "rss_mib=" << usage.ru_maxrss / 1024.0 << "\n"
                  << "transfers=" << meter.transfers() << "\n"
                  << "most_transfers=" << meter.most_transfers() << "\n";
        return summary.failed == 0 && summary.skipped == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "bench_upload_folder: " << error.what() << "\n";
        return 1;
    }
}
