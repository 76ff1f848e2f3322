#include "uploader/run/delivery.h"

#include <limits>
#include <utility>

#include "uploader/plan/name_clashes.h"
#include "uploader/service/event_service.h"

namespace kestrova::uploader {

Delivery make_delivery(std::string event_code, std::string email, Assignment assignment) {
    Delivery delivery;
    delivery.event_code = std::move(event_code);
    delivery.email = std::move(email);
    delivery.assignment = std::move(assignment);
    delivery.settings = config::settings();
    return delivery;
}

namespace {

// The hold's probe: the names query, the one request every run already makes. Any answer from
// the service, even a refusal, means the network is back; only no answer, or the network's own
// page, keeps the hold on.
NetworkHold::Probe probe_service(const ServiceTarget& service) {
    try {
        std::set<std::string> keys;
        for (const auto& name : fetch_uploaded_filenames_or_fail(service)) {
            keys.insert(photo_name_key(name));
        }
        return {std::move(keys), FailureKind::other};
    } catch (const TransferFailure& failure) {
        if (NetworkHold::may_hold(failure.kind)) return {std::nullopt, failure.kind};
        return {std::set<std::string>{}, failure.kind};
    } catch (const std::exception&) {
        return {std::set<std::string>{}, FailureKind::other};
    }
}

}  // namespace

RunNetwork::RunNetwork(const Delivery& given, std::optional<double> max_wait_seconds)
    : delivery_(given) {
    if (delivery_.hold == nullptr) {
        const double bound = max_wait_seconds.value_or(
            60.0 * static_cast<double>(given.settings.offline_wait_minutes));
        hold_ = std::make_unique<NetworkHold>(NetworkHold::Options{
            .max_wait_seconds = bound,
            .probe = [service = given.service()] { return probe_service(service); },
            .sleeper = given.sleeper,
            .clock = given.clock,
            .cancel_check = given.cancel_check});
        delivery_.hold = hold_.get();
    }
    if (delivery_.steps == nullptr) {
        steps_ = std::make_unique<StepQueue>();
        delivery_.steps = steps_.get();
    }
    // The number of transfers adapts to the rate the meter sees.
    if (delivery_.meter == nullptr) {
        own_meter_ = std::make_unique<TransferMeter>();
        delivery_.meter = own_meter_.get();
    }
    if (given.limit != nullptr) {
        delivery_.meter->limit_to(given.limit);
    } else if (given.settings.upload_limit > 0) {
        // The limit paces real bytes on a real link, so it sleeps for real whatever the run's
        // sleeper; its clock is the run's.
        limit_ = std::make_unique<SharedRateLimit>(given.settings.upload_limit, sleep_seconds,
                                                   given.clock);
        delivery_.meter->limit_to(limit_.get());
    }
}

RunNetwork::~RunNetwork() {
    if (delivery_.limit != nullptr || limit_) delivery_.meter->limit_to(nullptr);
}

}  // namespace kestrova::uploader
