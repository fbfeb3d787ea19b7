/*
 * Checks that JSON prepared for the screens loses its internal members, at the top level and in
 * objects inside arrays.
 */
#include "access/screen_serialize.hpp"

#include <gtest/gtest.h>

namespace brivel::access {
namespace {

using json = nlohmann::json;

TEST(SerializeForScreens, DropsInternalMembersAndKeepsTheRest) {
  const json record = {{"startDate", "02/09/2024 08:00"},
                       {"cache", {{"x", 1}}},
                       {"possessions", json::array({1})},
                       {"classes", json::array({{{"possessions", 1}, {"kept", nullptr}}})},
                       {"count", 3}};
  // The null member "kept" must survive: members are dropped by name, not for being empty.
  EXPECT_EQ(serializeForScreens(record),
            json({{"startDate", "02/09/2024 08:00"},
                  {"classes", json::array({{{"kept", nullptr}}})},
                  {"count", 3}}));
}

}  // namespace
}  // namespace brivel::access
