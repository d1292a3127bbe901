// Retention buckets are taken in local time: two versions on one UTC day
// fall on two local days nine hours east.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "CliProcessSupport.h"
#include "Retention.h"

namespace zelkdb::cli {
namespace {

TEST(Retention, BucketsAreLocalDays) {
  const std::optional<std::string> previous = testing::environmentValue("TZ");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  // 2025-01-06 20:00 UTC is 01-07 05:00 in UTC+9; 10:00 UTC is 01-06 19:00.
  const std::vector<RetentionVersion> versions = {{2, 1736193600000}, {1, 1736157600000}};
  RetentionPolicy daily;
  daily.daily = 2;
  const std::size_t local = applyRetention(versions, daily).kept.size();
  const std::size_t utc = applyRetention(versions, daily, /*utc=*/true).kept.size();
  testing::setEnvironmentValue("TZ", previous);
  ::tzset();
  EXPECT_EQ(local, 2u);
  EXPECT_EQ(utc, 1u);
}

}  // namespace
}  // namespace zelkdb::cli
