#include "access/screen_serialize.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace brivel::access {
namespace {

using json = nlohmann::json;

// Runs the body with the process time zone set to `tz`, then restores it.
class MachineTimeZone {
 public:
  explicit MachineTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~MachineTimeZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

class SerializeForScreens : public ::testing::TestWithParam<const char*> {};

TEST_P(SerializeForScreens, DatesReadAsParisWallClockTime) {
  MachineTimeZone zone(GetParam());
  const json record = {
      {"startDate", "2024-09-01T22:00:00.000Z"},                         // summer time: +2
      {"endDate", "2025-01-15T07:05:59.999Z"},                           // winter time: +1
      {"classes", json::array({{{"at", "2025-03-30T01:30:00.000Z"}}})},  // after the change
      {"label", "2024-09-01"},                                           // not a record date
      {"cache", {{"x", 1}}},
      {"possessions", json::array({1})},
      {"nested", {{"possessions", 1}, {"kept", nullptr}}},
      {"count", 3}};
  const json out = serializeForScreens(record);
  EXPECT_EQ(out["startDate"], "02/09/2024 00:00");
  EXPECT_EQ(out["endDate"], "15/01/2025 08:05");
  EXPECT_EQ(out["classes"][0]["at"], "30/03/2025 03:30");
  EXPECT_EQ(out["label"], "2024-09-01");
  EXPECT_FALSE(out.contains("cache"));
  EXPECT_FALSE(out.contains("possessions"));
  EXPECT_EQ(out["nested"], json({{"kept", nullptr}}));
  EXPECT_EQ(out["count"], 3);
}

INSTANTIATE_TEST_SUITE_P(MachineZones, SerializeForScreens,
                         ::testing::Values("UTC", "America/New_York", "Asia/Tokyo"));

}  // namespace
}  // namespace brivel::access
