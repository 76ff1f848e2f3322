#include <gtest/gtest.h>

#include "support/event_service.h"

using namespace kestrova::testing;

TEST(EventServiceStandIn, Starts) {
    EventServiceStandIn service;
    EXPECT_EQ(service.base_url().rfind("http://127.0.0.1:", 0), 0u);
}
