// The run's preparation stage: photos are prepared ahead while the transfer workers send, into a
// bounded set of prepared photos; retries reuse what was prepared.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "upload_fixture.h"
#include "uploader/prepare/photo_preparation.h"
#include "uploader/run/folder_upload.h"
#include "uploader/run/photo_pipeline.h"
#include "uploader/transfer/run_pause.h"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using uploader::PreparationMeter;
using uploader::PreparationState;

// Long enough for a starved machine, never reached when the run behaves.
constexpr auto LATCH = std::chrono::seconds(60);

class PhotoPipelineTest : public UploadServiceTest {
  protected:
    // Sideways photos: each one needs preparation even without a size cap.
    std::vector<fs::path> sideways_photos(int count) {
        std::vector<fs::path> paths;
        for (int i = 1; i <= count; ++i) {
            paths.push_back(folder.path() / ("IMG_" + std::to_string(i) + ".jpg"));
            make_photo(paths.back(), i, 6);
        }
        return paths;
    }

    static std::string prepared_sha(const fs::path& path) {
        return sha256_of_bytes(uploader::prepare_photo(read_bytes(path), "original").bytes);
    }

    std::vector<std::string> upload_shas() {
        std::vector<std::string> shas;
        for (const auto& request : service.requests(UPLOAD_PATH)) {
            shas.push_back(request.parts.back().sha256);
        }
        return shas;
    }

    long long preparing_steps() {
        long long count = 0;
        for (const auto& step : steps) count += step.photo->state == PhotoState::preparing ? 1 : 0;
        return count;
    }

    PreparationMeter meter;
    uploader::Delivery metered(const uploader::Assignment& record = validation(),
                               std::function<void(const ProgressEvent&)> also = {}) {
        uploader::Delivery run = delivery(record, nullptr, std::move(also));
        run.preparation = &meter;
        return run;
    }
};

TEST_F(PhotoPipelineTest, PreparesTheNextPhotoWhileOneIsBeingSent) {
    sideways_photos(2);
    set_workers(1);
    service.script(UPLOAD_PATH, {ScriptedAnswer::held("first upload")});

    uploader::UploadSummary summary;
    std::thread run([&] { summary = uploader::upload_folder(folder.path(), metered()); });
    // The one transfer worker cannot finish IMG_1 until the gate opens, yet IMG_2 gets prepared.
    const bool both_prepared =
        meter.wait_until([](const PreparationState& s) { return s.prepared == 2; }, LATCH);
    EXPECT_TRUE(stored().empty());
    service.release("first upload");
    run.join();

    EXPECT_TRUE(both_prepared);
    EXPECT_EQ(summary.uploaded, 2);
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(stored().at("IMG_2.jpg").sha256, prepared_sha(folder.path() / "IMG_2.jpg"));
}

TEST_F(PhotoPipelineTest, ARetrySendsTheBytesPreparedOnce) {
    const auto photo = sideways_photos(1).front();
    service.script(UPLOAD_PATH, {ScriptedAnswer::detail(503, "busy"), ScriptedAnswer::normal()});

    const auto summary = uploader::upload_folder(folder.path(), metered());
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(upload_shas(), (std::vector<std::string>{prepared_sha(photo), prepared_sha(photo)}));
    EXPECT_EQ(meter.state().prepared, 1);
    EXPECT_EQ(preparing_steps(), 1);
}

TEST_F(PhotoPipelineTest, AFileChangedAfterItsPreparationIsPreparedAgain) {
    const auto photo = sideways_photos(1).front();
    uploader::RunPause pause;
    pause.pause();  // the sender holds the prepared photo but starts no attempt
    uploader::Delivery run_delivery = metered();
    run_delivery.pause = &pause;

    uploader::UploadSummary summary;
    std::thread run([&] { summary = uploader::upload_folder(folder.path(), run_delivery); });
    EXPECT_TRUE(meter.wait_until([](const PreparationState& s) { return s.prepared == 1; }, LATCH));
    make_photo(photo, 7, 8, 120, 80);  // another photo under the same name, another size
    fs::last_write_time(photo, fs::last_write_time(photo) + std::chrono::seconds(5));
    pause.resume();
    run.join();

    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(upload_shas(), std::vector<std::string>{prepared_sha(photo)});
    EXPECT_EQ(preparing_steps(), 2);
}

TEST_F(PhotoPipelineTest, CancelSendsNoneOfThePreparedPhotosWaiting) {
    sideways_photos(6);
    set_workers(1);
    service.script(UPLOAD_PATH, {ScriptedAnswer::held("first upload")});

    // The run's calling thread tells when IMG_1's transfer starts.
    std::promise<void> first_sending;
    bool told = false;
    const auto also = [&](const ProgressEvent& event) {
        if (!told && event.photo && event.photo->state == PhotoState::sending) {
            told = true;
            first_sending.set_value();
        }
    };
    uploader::UploadSummary summary;
    std::thread run(
        [&] { summary = uploader::upload_folder(folder.path(), metered(validation(), also)); });
    EXPECT_EQ(first_sending.get_future().wait_for(LATCH), std::future_status::ready);
    EXPECT_TRUE(meter.wait_until(
        [](const PreparationState& s) { return s.prepared >= 3 && s.waiting_photos >= 2; }, LATCH));
    cancel_flag = true;
    service.release("first upload");
    run.join();

    // The transfer under way finishes and counts; the photos waiting prepared are not sent.
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.uploaded, 1);
    EXPECT_EQ(summary.not_sent, 5);
    expect_every_photo_accounted_for(summary);
    EXPECT_EQ(service.requests(UPLOAD_PATH).size(), 1u);
    EXPECT_EQ(meter.state().waiting_photos, 0u);
}

TEST_F(PhotoPipelineTest, PhotosThatNeedNoPreparationGoAsTheyAre) {
    make_photo(folder.path() / "upright.jpg", 1);
    make_photo(folder.path() / "sideways.jpg", 2, 6);
    write_bytes(folder.path() / "small.png", encode_as(photo_image(96, 64, 3), ".png"));
    set_workers(2);

    const auto summary = uploader::upload_folder(folder.path(), metered());
    EXPECT_EQ(summary.uploaded, 3);
    EXPECT_EQ(meter.state().prepared, 1);  // the sideways photo alone
    const auto by_name = stored();
    EXPECT_EQ(by_name.at("upright.jpg").sha256, sha256_of_file(folder.path() / "upright.jpg"));
    EXPECT_EQ(by_name.at("small.png").sha256, sha256_of_file(folder.path() / "small.png"));
    EXPECT_EQ(by_name.at("sideways.jpg").sha256, prepared_sha(folder.path() / "sideways.jpg"));
    for (const auto& step : steps) {
        if (step.photo->state == PhotoState::preparing) {
            EXPECT_EQ(step.name, "sideways.jpg");
        }
    }
}

// The photos waiting for a sender stay within the bound: a number of photos whose bytes fit (one
// may always wait). Preparation threads stop and wait; nothing is lost or sent twice.
TEST_F(PhotoPipelineTest, PreparedPhotosWaitingStayWithinTheBound) {
    const auto photos = sideways_photos(8);
    const long long one = static_cast<long long>(
        uploader::prepare_photo(read_bytes(photos[0]), "original").bytes.size());
    const struct {
        const char* label;
        uploader::QueueBound bound;
    } cases[] = {
        {"two photos", {2, 100 * one}},
        {"bytes of about three photos", {100, 3 * one + one / 2}},
    };
    for (const auto& c : cases) {
        PreparationMeter bounded;
        uploader::Delivery run = delivery();
        run.preparation = &bounded;
        std::vector<uploader::PhotoPipeline::Photo> list;
        for (const auto& path : photos) list.push_back({path, path.filename().string()});
        uploader::PhotoPipeline pipeline(list, run, 2, c.bound);

        // Nobody takes a photo: both preparation threads end up held.
        EXPECT_TRUE(bounded.wait_until(
            [](const PreparationState& s) { return s.preparers_held == 2; }, LATCH))
            << c.label;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const uploader::ReadyPhoto ready = pipeline.take(i);
            ASSERT_TRUE(ready.prepared.has_value()) << c.label;
            EXPECT_EQ(sha256_of_bytes(ready.prepared->bytes), prepared_sha(photos[i])) << c.label;
        }
        const PreparationState state = bounded.state();
        EXPECT_EQ(state.prepared, 8) << c.label;
        EXPECT_EQ(state.waiting_photos, 0u) << c.label;
        const bool within = state.most_waiting_photos <= c.bound.photos &&
                            state.most_waiting_bytes <= c.bound.bytes;
        EXPECT_TRUE(within) << c.label << ": " << state.most_waiting_photos << " photos, "
                            << state.most_waiting_bytes << " bytes";
        EXPECT_GE(state.most_waiting_photos, 2u) << c.label;  // the bound was reached
    }
}

}  // namespace
}  // namespace kestrova::testing
