#pragma once

#include <optional>
#include <set>
#include <string>

#include <QString>

#include "uploader/plan/upload_plan.h"

namespace kestrova::app {

// The texts that ask for and announce a run, made from its plan alone so that they can be tested
// as plain functions.

// How many photos of a plan the run will send, and how many the service already has by the names
// it is known to hold (photo_name_key values).
struct SendCounts {
    std::size_t to_send = 0;
    std::size_t delivered = 0;
    std::size_t not_picked = 0;  // left out by the pick filter
};
SendCounts count_sends(const uploader::UploadPlan& plan, const std::set<std::string>& delivered);

// The bytes a plan's photos to send come to: the files' sizes, or the Drive entries' declared
// ones.
long long bytes_to_send(const uploader::UploadPlan& plan, const std::set<std::string>& delivered);

// "39 photos (1 already delivered)", "240 photos (1,960 not picked)".
QString photos_text(const SendCounts& counts, const char* one, const char* many);

// What the Start upload question is asked about.
struct StartQuestion {
    const uploader::UploadPlan& plan;
    const std::set<std::string>& delivered;  // the names the service is known to hold
    QString event_name;
    QString drive_folder_name;  // a Drive plan's folder
    std::string photo_quality;  // the event's size rule
    bool metered = false;       // the connection is metered (a phone hotspot)
    bool live = false;          // new photos are delivered until Stop
    // The plan's counts, when they were made off the UI thread; else counted here.
    std::optional<SendCounts> counts{};
};
// The question before a run: the import's for a Drive plan, the upload's otherwise, with the
// photos that will not be sent, the size rule, the metered warning and the live promise.
QString start_question(const StartQuestion& question);

// The log line a run starts with: "{heading} — 39 photos from this PC (up to 3 photos at a
// time)".
QString run_started_line(const QString& heading, const SendCounts& counts, const QString& source,
                         long long workers);

}  // namespace kestrova::app
