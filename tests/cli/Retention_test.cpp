// The retention policy of forget, against tables of version dates whose
// expected kept sets are written from the documented rules: a
// version stays when any rule keeps it; a bucket rule keeps the newest
// version of each of the newest N buckets that hold versions; within keeps
// what is newer than the newest version minus the duration. In UTC here.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Retention.h"

namespace zelkdb::cli {
namespace {

// ms since 1970 of a UTC date and time.
std::int64_t utcMs(int y, int mo, int d, int h, int mi) {
  // Days from civil (proleptic Gregorian), as the test's own arithmetic.
  const int yy = mo <= 2 ? y - 1 : y;
  const int era = (yy >= 0 ? yy : yy - 399) / 400;
  const int yoe = yy - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
  return ((days * 24 + h) * 60 + mi) * 60 * 1000;
}

std::set<int> keptSet(const RetentionResult& r) {
  std::set<int> kept;
  for (const auto& [number, reasons] : r.kept) kept.insert(number);
  return kept;
}

// Ten versions around a turn of the year. 2024-12-31 is a Tuesday of ISO
// week 2025-W01; 2024-12-15 a Sunday of 2024-W50.
const std::vector<RetentionVersion> kVersions = {
    {1, utcMs(2024, 11, 30, 10, 0)}, {2, utcMs(2024, 12, 15, 9, 0)},
    {3, utcMs(2024, 12, 31, 23, 0)}, {4, utcMs(2025, 1, 1, 8, 0)},
    {5, utcMs(2025, 1, 5, 12, 0)},   {6, utcMs(2025, 1, 6, 7, 0)},
    {7, utcMs(2025, 1, 6, 7, 30)},   {8, utcMs(2025, 1, 6, 18, 0)},
    {9, utcMs(2025, 1, 7, 9, 0)},    {10, utcMs(2025, 1, 7, 9, 45)},
};

RetentionPolicy policyOf(int last, int hourly, int daily, int weekly, int monthly, int yearly,
                         RetentionDuration within = {}) {
  RetentionPolicy p;
  p.last = last;
  p.hourly = hourly;
  p.daily = daily;
  p.weekly = weekly;
  p.monthly = monthly;
  p.yearly = yearly;
  p.within = within;
  return p;
}

TEST(Retention, PoliciesAgainstATableOfVersionDates) {
  static const struct {
    const char* name;
    RetentionPolicy policy;
    std::set<int> kept;
  } kCases[] = {
      {"no rule keeps nothing", policyOf(0, 0, 0, 0, 0, 0), {}},
      {"last 3", policyOf(3, 0, 0, 0, 0, 0), {10, 9, 8}},
      {"last beyond the count", policyOf(20, 0, 0, 0, 0, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // 10 and 9 share an hour, so do 7 and 6.
      {"hourly 3", policyOf(0, 3, 0, 0, 0, 0), {10, 8, 7}},
      {"daily 3", policyOf(0, 0, 3, 0, 0, 0), {10, 8, 5}},
      {"weekly 2", policyOf(0, 0, 0, 2, 0, 0), {10, 5}},
      // 4 and 3 lie in 5's ISO week although 3 is in 2024.
      {"weekly 3: ISO weeks over the year's end", policyOf(0, 0, 0, 3, 0, 0), {10, 5, 2}},
      {"monthly 2", policyOf(0, 0, 0, 0, 2, 0), {10, 3}},
      {"monthly beyond the months", policyOf(0, 0, 0, 0, 10, 0), {10, 3, 1}},
      {"yearly 5", policyOf(0, 0, 0, 0, 0, 5), {10, 3}},
      {"within 1d", policyOf(0, 0, 0, 0, 0, 0, {0, 0, 1, 0}), {10, 9, 8}},
      {"within 2h", policyOf(0, 0, 0, 0, 0, 0, {0, 0, 0, 2}), {10, 9}},
      {"within 1m", policyOf(0, 0, 0, 0, 0, 0, {0, 1, 0, 0}), {2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"last 1, daily 2, monthly 3", policyOf(1, 0, 2, 0, 3, 0), {10, 8, 3, 1}},
      {"hourly 1 and weekly 2", policyOf(0, 1, 0, 2, 0, 0), {10, 5}},
  };
  for (const auto& c : kCases) {
    const RetentionResult r = applyRetention(kVersions, c.policy, /*utc=*/true);
    EXPECT_EQ(keptSet(r), c.kept) << c.name;
    EXPECT_EQ(r.kept.size() + r.removed.size(), kVersions.size()) << c.name;
    for (std::size_t i = 1; i < r.removed.size(); ++i) {
      EXPECT_GT(r.removed[i - 1], r.removed[i]) << c.name << ": removed newest first";
    }
  }
}

TEST(Retention, EachKeptVersionNamesTheRulesThatKeepIt) {
  const RetentionResult r = applyRetention(
      kVersions, policyOf(1, 0, 2, 0, 3, 0, {0, 0, 0, 1}), /*utc=*/true);
  using Reasons = std::vector<std::string>;
  EXPECT_EQ(r.kept.at(10), (Reasons{"last", "daily", "monthly", "within 1h"}));
  EXPECT_EQ(r.kept.at(9), (Reasons{"within 1h"}));
  EXPECT_EQ(r.kept.at(8), (Reasons{"daily"}));
  EXPECT_EQ(r.kept.at(3), (Reasons{"monthly"}));
  EXPECT_EQ(r.kept.at(1), (Reasons{"monthly"}));
  EXPECT_EQ(r.removed, (std::vector<int>{7, 6, 5, 4, 2}));
}

// Months and years are counted back on the calendar, a day past a month's
// end carried into the next month: 31 March less a month is 3 March (of a
// year without 29 February), 29 February less a year is 1 March. Only what
// is strictly newer stays.
TEST(Retention, WithinCountsBackOnTheCalendar) {
  static const struct {
    const char* name;
    std::vector<RetentionVersion> versions;
    RetentionDuration within;
    std::set<int> kept;
  } kCases[] = {
      {"31 March less a month",
       {{4, utcMs(2025, 3, 31, 12, 0)},
        {3, utcMs(2025, 3, 3, 13, 0)},
        {2, utcMs(2025, 3, 3, 12, 0)},
        {1, utcMs(2025, 3, 2, 12, 0)}},
       {0, 1, 0, 0},
       {4, 3}},
      {"29 February less a year",
       {{4, utcMs(2024, 2, 29, 10, 0)},
        {3, utcMs(2023, 3, 1, 11, 0)},
        {2, utcMs(2023, 3, 1, 9, 0)},
        {1, utcMs(2023, 2, 28, 23, 0)}},
       {1, 0, 0, 0},
       {4, 3}},
      {"every part",
       {{3, utcMs(2025, 6, 10, 12, 0)},
        {2, utcMs(2024, 4, 7, 8, 1)},
        {1, utcMs(2024, 4, 7, 7, 59)}},
       {1, 2, 3, 4},
       {3, 2}},
      {"a version alone", {{7, utcMs(2020, 1, 1, 0, 0)}}, {0, 0, 0, 1}, {7}},
  };
  for (const auto& c : kCases) {
    RetentionPolicy p;
    p.within = c.within;
    EXPECT_EQ(keptSet(applyRetention(c.versions, p, /*utc=*/true)), c.kept) << c.name;
  }
}

TEST(Retention, VersionsAreOrderedByTimeThenNumber) {
  // Numbers out of time order (a clock set back) and two equal times.
  const std::vector<RetentionVersion> versions = {
      {1, utcMs(2025, 1, 3, 0, 0)}, {2, utcMs(2025, 1, 1, 0, 0)}, {3, utcMs(2025, 1, 2, 0, 0)},
      {4, utcMs(2025, 1, 2, 0, 0)}};
  EXPECT_EQ(keptSet(applyRetention(versions, policyOf(2, 0, 0, 0, 0, 0), true)),
            (std::set<int>{1, 4}));
  EXPECT_EQ(keptSet(applyRetention(versions, policyOf(0, 0, 2, 0, 0, 0), true)),
            (std::set<int>{1, 4}));
  EXPECT_TRUE(applyRetention({}, policyOf(3, 1, 1, 1, 1, 1, {1, 0, 0, 0}), true).kept.empty());
}

TEST(Retention, DurationsAreParsedInTheirOrder) {
  static const struct {
    const char* text;
    bool ok;
    RetentionDuration value;
  } kCases[] = {
      {"1y2m3d4h", true, {1, 2, 3, 4}}, {"2d", true, {0, 0, 2, 0}},
      {"36h", true, {0, 0, 0, 36}},     {"1y4h", true, {1, 0, 0, 4}},
      {"0d", true, {0, 0, 0, 0}},       {"", false, {}},
      {"h", false, {}},                 {"3", false, {}},
      {"1x", false, {}},                {"1d1y", false, {}},
      {"1d2d", false, {}},              {"-1d", false, {}},
      {"1.5d", false, {}},              {"1d ", false, {}},
      {"99999999d", false, {}},
  };
  for (const auto& c : kCases) {
    RetentionDuration d;
    EXPECT_EQ(parseRetentionDuration(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d.years, c.value.years) << c.text;
      EXPECT_EQ(d.months, c.value.months) << c.text;
      EXPECT_EQ(d.days, c.value.days) << c.text;
      EXPECT_EQ(d.hours, c.value.hours) << c.text;
    }
  }
  EXPECT_EQ((RetentionDuration{1, 0, 3, 0}).text(), "1y3d");
}

}  // namespace
}  // namespace zelkdb::cli
