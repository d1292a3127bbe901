#include "Retention.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "SystemCalls.h"

namespace zelkdb::cli {
namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Civil date of days since 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

struct Calendar {
  std::int64_t year = 0;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  std::int64_t days = 0;  // days since 1970 of the (local) date
  std::int64_t offsetS = 0;  // local time minus UTC, seconds
};

Calendar calendarOf(std::int64_t ms, bool utc) {
  const std::int64_t seconds = floorDiv(ms, 1000);
  Calendar c;
  if (!utc) {
    std::tm parts{};
    if (sys::localTime(seconds, parts)) {
      const std::int64_t localDays =
          daysFromCivil(parts.tm_year + 1900, static_cast<unsigned>(parts.tm_mon + 1),
                        static_cast<unsigned>(parts.tm_mday));
      const std::int64_t localSeconds =
          localDays * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
      c.offsetS = localSeconds - seconds;
    }
  }
  const std::int64_t local = seconds + c.offsetS;
  c.days = floorDiv(local, 86400);
  c.hour = static_cast<int>((local - c.days * 86400) / 3600);
  unsigned m = 0;
  unsigned d = 0;
  civilFromDays(c.days, &c.year, &m, &d);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  return c;
}

// ISO 8601 week: year * 100 + week (weeks start on Monday; week 1 holds the
// year's first Thursday).
std::int64_t isoWeek(const Calendar& c) {
  // 1970-01-01 was a Thursday; 0 is Monday.
  const std::int64_t weekday = (c.days + 3) - floorDiv(c.days + 3, 7) * 7;
  const std::int64_t thursday = c.days - weekday + 3;
  std::int64_t year = 0;
  unsigned m = 0;
  unsigned d = 0;
  civilFromDays(thursday, &year, &m, &d);
  const std::int64_t week = (thursday - daysFromCivil(year, 1, 1)) / 7 + 1;
  return year * 100 + week;
}

// The newest time minus the duration, stepping the calendar of the newest
// version's (local) date: months and years first, then days and hours, with
// a day past the month's end carried into the next month.
std::int64_t withinThresholdMs(std::int64_t newestMs, const RetentionDuration& d, bool utc) {
  const Calendar c = calendarOf(newestMs, utc);
  std::int64_t monthIndex = c.year * 12 + (c.month - 1) - d.years * 12 - d.months;
  const std::int64_t year = floorDiv(monthIndex, 12);
  const auto month = static_cast<unsigned>(monthIndex - year * 12 + 1);
  // Day c.day of that month, counted from its first day (so 31 in a month
  // of 30 days is the 1st of the next), then the days back.
  const std::int64_t days = daysFromCivil(year, month, 1) + (c.day - 1) - d.days;
  const std::int64_t newestSeconds = floorDiv(newestMs, 1000);
  const std::int64_t secondOfDay = newestSeconds + c.offsetS - c.days * 86400;
  const std::int64_t local = days * 86400 + secondOfDay - std::int64_t{d.hours} * 3600;
  // Back to a point in time with the newest version's offset; a change of
  // daylight saving time in between moves it by at most that hour.
  return (local - c.offsetS) * 1000 + (newestMs - newestSeconds * 1000);
}

}  // namespace

std::string RetentionDuration::text() const {
  std::string out;
  if (years != 0) out += std::to_string(years) + "y";
  if (months != 0) out += std::to_string(months) + "m";
  if (days != 0) out += std::to_string(days) + "d";
  if (hours != 0) out += std::to_string(hours) + "h";
  return out.empty() ? "0h" : out;
}

bool parseRetentionDuration(const std::string& text, RetentionDuration& out) {
  static constexpr char kUnits[] = {'y', 'm', 'd', 'h'};
  RetentionDuration result;
  int* fields[] = {&result.years, &result.months, &result.days, &result.hours};
  std::size_t next = 0;  // the first unit still allowed
  std::size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    std::size_t digits = i;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
      ++digits;
    }
    if (digits == i || digits == text.size() || digits - i > 6) return false;
    const int value = std::stoi(text.substr(i, digits - i));
    std::size_t unit = next;
    while (unit < 4 && kUnits[unit] != text[digits]) ++unit;
    if (unit == 4) return false;
    *fields[unit] = value;
    next = unit + 1;
    i = digits + 1;
    any = true;
  }
  if (!any) return false;
  out = result;
  return true;
}

RetentionResult applyRetention(std::vector<RetentionVersion> versions,
                               const RetentionPolicy& policy, bool utc) {
  std::sort(versions.begin(), versions.end(), [](const auto& a, const auto& b) {
    return a.timeMs != b.timeMs ? a.timeMs > b.timeMs : a.number > b.number;
  });
  struct Bucket {
    int left;
    const char* reason;
    std::int64_t (*key)(const Calendar&, std::int64_t index);
    std::int64_t lastKey = -1;
  };
  Bucket buckets[] = {
      {policy.last, "last", [](const Calendar&, std::int64_t index) { return index; }},
      {policy.hourly, "hourly",
       [](const Calendar& c, std::int64_t) {
         return ((c.year * 100 + c.month) * 100 + c.day) * 100 + c.hour;
       }},
      {policy.daily, "daily",
       [](const Calendar& c, std::int64_t) { return (c.year * 100 + c.month) * 100 + c.day; }},
      {policy.weekly, "weekly", [](const Calendar& c, std::int64_t) { return isoWeek(c); }},
      {policy.monthly, "monthly",
       [](const Calendar& c, std::int64_t) { return c.year * 100 + c.month; }},
      {policy.yearly, "yearly", [](const Calendar& c, std::int64_t) { return c.year; }},
  };
  const bool useWithin = !policy.within.zero();
  const std::int64_t threshold =
      useWithin && !versions.empty()
          ? withinThresholdMs(versions.front().timeMs, policy.within, utc)
          : 0;

  RetentionResult result;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const RetentionVersion& v = versions[i];
    const Calendar c = calendarOf(v.timeMs, utc);
    std::vector<std::string> reasons;
    for (Bucket& b : buckets) {
      if (b.left <= 0) continue;
      const std::int64_t key = b.key(c, static_cast<std::int64_t>(i));
      if (key != b.lastKey) {
        b.lastKey = key;
        --b.left;
        reasons.emplace_back(b.reason);
      }
    }
    if (useWithin && v.timeMs > threshold) reasons.push_back("within " + policy.within.text());
    if (reasons.empty()) {
      result.removed.push_back(v.number);
    } else {
      result.kept[v.number] = std::move(reasons);
    }
  }
  return result;
}

}  // namespace zelkdb::cli
