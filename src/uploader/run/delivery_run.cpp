/*
 * Keeps the books of one delivery run: the photos expected, what became of each, and the counts
 * and failures of the summary. A source announces photos with expect, then settle sorts a marked
 * plan into photos to send, skips and refusals. Outcomes are counted by take and then reported by
 * report_outcome, which also stores them in last_, where forget and close look them up. close
 * compares expected_ with last_ to find photos left without an outcome, and adds the delivery
 * check unless the run was cancelled.
 */
#include "uploader/run/delivery_run.h"

#include <algorithm>
#include <utility>

#include "uploader/plan/name_clashes.h"
#include "uploader/service/event_service.h"

namespace kestrova::uploader {

namespace {

constexpr char CHECKING_NAMES[] = "Checking already-uploaded photos (skip duplicates on retry)...";
constexpr char CANCELLED[] = "Cancelled";

}  // namespace

// The plan's reason becomes the error text. Decisions not listed fall to a plain failure, so
// callers must keep photos marked send or already_uploaded away from here, as settle does.
PhotoNews refusal_outcome(const PlannedPhoto& photo) {
    PhotoNews news{.error = photo.reason, .sent_name = photo.file_name};
    switch (photo.decision) {
        case PlanDecision::same_name:
        case PlanDecision::not_photo_type:
        case PlanDecision::entry_refused:
            news.state = PhotoState::refused;
            break;
        case PlanDecision::different_photo:
            // A failure of its own kind: sending again never makes it "already there".
            news.state = PhotoState::failed;
            news.kind = FailureKind::different_photo;
            break;
        default:
            news.state = PhotoState::failed;
    }
    return news;
}

std::set<std::string> names_already_uploaded(const ServiceTarget& service,
                                             const Assignment& assignment) {
    std::set<std::string> names = fetch_uploaded_filenames(service);
    names.insert(assignment.uploaded_filenames.begin(), assignment.uploaded_filenames.end());
    std::set<std::string> keys;
    // Two spellings that give the same key collapse into one entry, so look a name up by its
    // photo_name_key, not as written.
    for (const auto& name : names) keys.insert(photo_name_key(name));
    return keys;
}

// The count goes up before the place is returned: with 10 photos and 3 skipped, the first line is
// 4 of 10. Any state other than delivered or already_there counts as failed here.
StageCount UploadLines::next(PhotoState outcome) {
    ++done_;
    if (outcome == PhotoState::delivered) {
        ++counts_.uploaded;
    } else if (outcome == PhotoState::already_there) {
        ++counts_.skipped;
    } else {
        ++counts_.failed;
    }
    return {ProgressStage::upload, done_, total_, counts_};
}

// The run keeps a reference to delivery, which must outlive it. Its time starts here, so work done
// before construction is not in elapsed_seconds.
DeliveryRun::DeliveryRun(const Delivery& delivery, std::string source, long long total)
    : delivery_(delivery), start_(delivery.clock()) {
    summary_.event_name = delivery.assignment.event_name.value_or("");
    summary_.photographer_name = delivery.assignment.photographer_name.value_or("");
    summary_.folder = std::move(source);
    summary_.total_files = total;
}

void DeliveryRun::expect(const std::string& name) {
    // A name expected twice keeps its first place. The number is used up even then, which leaves a
    // harmless gap, since close compares the numbers for order alone.
    expected_.try_emplace(name, next_expected_++);
}

void DeliveryRun::expect_as(const std::string& old_name, const std::string& name) {
    if (old_name == name) return;
    // Moving the map node keeps the photo's place in the order under its new name. If the new name
    // is already expected, the insert does nothing and that entry keeps its own place.
    auto node = expected_.extract(old_name);
    if (node.empty()) return;
    node.key() = name;
    expected_.insert(std::move(node));
}

const std::set<std::string>& DeliveryRun::check_names() {
    delivery_.report(progress_message(CHECKING_NAMES));
    // An empty optional means the service was not asked yet; an empty set is a real answer and is
    // not asked for again.
    if (!names_) {
        names_ = names_already_uploaded(delivery_.service(), delivery_.assignment);
    }
    return *names_;
}

// The returned pointers point into marked.photos, so the plan must outlive the result and its
// photo list must not change meanwhile. With 10 photos, 3 already uploaded and 2 refused on
// counted lines, the refusals take places 4 and 5, and the photos sent follow from 6.
DeliveryRun::Settled DeliveryRun::settle(const UploadPlan& marked, bool counted_refusals) {
    std::vector<const PlannedPhoto*> to_send;
    std::vector<const PlannedPhoto*> refused;
    long long skipped = 0;
    for (const PlannedPhoto& photo : marked.photos) {
        if (photo.decision == PlanDecision::send) {
            to_send.push_back(&photo);
        } else if (photo.decision == PlanDecision::already_uploaded) {
            ++skipped;
            outcome(photo.name, {.state = PhotoState::already_there, .sent_name = photo.file_name});
        } else {
            refused.push_back(&photo);
        }
    }
    if (skipped > 0) {
        delivery_.report(progress_message("Skipping " + std::to_string(skipped) +
                                          " already-uploaded file(s); " +
                                          std::to_string(to_send.size()) + " remaining."));
    }
    Settled settled{std::move(to_send),
                    UploadLines(static_cast<long long>(marked.photos.size()), skipped),
                    !refused.empty()};
    // Refusals wait until the loop has finished because their counted lines start after the final
    // number of skipped photos.
    for (const PlannedPhoto* photo : refused) {
        outcome(photo->name, refusal_outcome(*photo), counted_refusals ? &settled.lines : nullptr);
    }
    return settled;
}

// A sign of +1 adds an outcome to the summary and -1 takes the same one back, so forget must pass
// the state that was counted.
void DeliveryRun::count(const std::string& name, const PhotoNews& news, int sign) {
    switch (news.state) {
        case PhotoState::delivered:
            summary_.uploaded += sign;
            return;
        case PhotoState::already_there:
            summary_.skipped += sign;
            return;
        case PhotoState::not_sent:
            // A run that stopped leaves its photos not sent; only the watch, which always ends
            // so, names them among its failures (close).
            return;
        default:
            break;
    }
    summary_.failed += sign;
    if (sign > 0) {
        summary_.failures.push_back(
            {name, news.error.empty() ? "Failed" : news.error, news.kind, news.state});
        return;
    }
    // The search runs from the end, so with several failures under one name the latest goes. A
    // reverse iterator's base is one element further on, hence the std::next before erase.
    const auto it =
        std::find_if(summary_.failures.rbegin(), summary_.failures.rend(),
                     [&](const UploadFailure& failure) { return failure.filename == name; });
    if (it != summary_.failures.rend()) summary_.failures.erase(std::next(it).base());
}

// Stores the outcome without touching the counts, so close can report failures that are already in
// the summary. The event must carry a photo, as it is dereferenced here.
void DeliveryRun::report_outcome(const ProgressEvent& event) {
    last_[event.name] = *event.photo;
    delivery_.report(event);
}

// Counts a photo's outcome. Two photos of a plan may share a name (a refused clash), so an
// earlier outcome under the name stays counted: a source that tries a photo again forgets its
// earlier outcome first.
void DeliveryRun::take(const std::string& name, const PhotoNews& news) {
    count(name, news, +1);
    if (news.state == PhotoState::delivered) delivered_.push_back({name, news.sent_name});
}

void DeliveryRun::outcome(const std::string& name, PhotoNews news, UploadLines* lines) {
    // Counting comes before the report because news is moved into the event below.
    take(name, news);
    if (lines == nullptr) {
        report_outcome(photo_outcome(name, std::move(news)));
        return;
    }
    const StageCount place = lines->next(news.state);
    report_outcome(upload_line(place.done, place.total, name, std::move(news), *place.counts));
}

// The place is the sum of the counts after this outcome was taken: 5 uploaded, 1 skipped and 1
// failed give place 7 of seen.
void DeliveryRun::running_outcome(const std::string& name, PhotoNews news, long long seen) {
    take(name, news);
    report_outcome(upload_line(summary_.uploaded + summary_.skipped + summary_.failed, seen, name,
                               std::move(news),
                               {summary_.uploaded, summary_.failed, summary_.skipped}));
}

void DeliveryRun::download_outcome(long long done, long long total, const std::string& name,
                                   PhotoNews news) {
    // A waiting photo must not reach take, where count would make it a failure. It also stays out
    // of last_, so close still finds it if no later stage settles it.
    if (news.state == PhotoState::waiting) {
        delivery_.report(download_line(done, total, name, std::move(news)));
        return;
    }
    take(name, news);
    report_outcome(download_line(done, total, name, std::move(news)));
}

// Undoes the last outcome recorded under the name, and does nothing when there is none. The name
// stays in expected_, so close will want a new outcome for it.
void DeliveryRun::forget(const std::string& name) {
    const auto known = last_.find(name);
    if (known == last_.end()) return;
    count(name, known->second, -1);
    if (known->second.state == PhotoState::delivered) {
        std::erase_if(delivered_, [&](const DeliveredFile& file) { return file.name == name; });
    }
    last_.erase(known);
}

void DeliveryRun::drop(const std::string& name) {
    forget(name);
    expected_.erase(name);
}

UploadSummary DeliveryRun::close(std::optional<std::string> unsent_reason) {
    // expected_ is sorted by name, so the missing photos are sorted again by their number to be
    // reported in the order they were expected.
    std::vector<std::pair<std::size_t, std::string>> waiting;
    for (const auto& [name, order] : expected_) {
        if (!last_.contains(name)) waiting.emplace_back(order, name);
    }
    std::sort(waiting.begin(), waiting.end());
    std::vector<std::string> without_outcome;
    for (auto& [order, name] : waiting) without_outcome.push_back(std::move(name));
    // A given reason takes precedence over cancellation. The failure is added by hand because
    // count ignores not_sent.
    if (unsent_reason) {
        for (const std::string& name : without_outcome) {
            summary_.failures.push_back(
                {name, *unsent_reason, FailureKind::other, PhotoState::not_sent});
            ++summary_.failed;
            report_outcome(photo_outcome(name, {.state = PhotoState::not_sent,
                                                .kind = FailureKind::cancelled,
                                                .error = *unsent_reason}));
        }
    } else if (summary_.cancelled) {
        for (const std::string& name : without_outcome) {
            report_outcome(photo_outcome(name, {.state = PhotoState::not_sent,
                                                .kind = FailureKind::cancelled,
                                                .error = CANCELLED}));
        }
        account_for_every_photo(summary_, {});
    } else {
        for (const UploadFailure& failure : account_for_every_photo(summary_, without_outcome)) {
            report_outcome(photo_outcome(
                failure.filename,
                {.state = PhotoState::failed, .kind = failure.kind, .error = failure.error}));
        }
    }
    if (!summary_.cancelled) {
        // Failures from this index on are taken as the check's own, which relies on it adding them
        // at the end of the list.
        const std::size_t before = summary_.failures.size();
        check_delivery(summary_, delivered_, delivery_.service());
        for (std::size_t i = before; i < summary_.failures.size(); ++i) {
            const UploadFailure& failure = summary_.failures[i];
            // Counted by the check itself; what the photo's outcome became is told here.
            report_outcome(photo_outcome(
                failure.filename,
                {.state = PhotoState::failed, .kind = failure.kind, .error = failure.error}));
        }
    }
    summary_.elapsed_seconds = std::chrono::duration<double>(delivery_.clock() - start_).count();
    return summary_;
}

}  // namespace kestrova::uploader
