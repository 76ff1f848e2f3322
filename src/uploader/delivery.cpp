#include "uploader/delivery.h"

#include <utility>

namespace kestrova::uploader {

Delivery make_delivery(std::string event_code, std::string email, Assignment assignment) {
    Delivery delivery;
    delivery.event_code = std::move(event_code);
    delivery.email = std::move(email);
    delivery.assignment = std::move(assignment);
    delivery.settings = config::settings();
    return delivery;
}

}  // namespace kestrova::uploader
