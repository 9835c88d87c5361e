/*
 * Turns time values from JSON into Unix milliseconds, with none as the single answer for anything
 * unusable. A string is trimmed and parsed by position: the fixed 19-character date and time
 * first, then an optional fraction, then the zone, with nothing allowed after it. The checked
 * fields become a day count, then seconds, then milliseconds, with the zone offset taken off. A
 * number passes through unchanged if it is whole and not negative.
 */
#include "commands/chat/rfc3339_time.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace qm::commands::chat {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long days_from_civil(int year, int month, int day) {
  // January and February count as the end of the year before, so a leap day falls last. 1970-01-01
  // becomes month index 10 of 1969: era 4, year_of_era 369, day_of_year 306, day_of_era 135080,
  // and 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  long long era = (year >= 0 ? year : year - 399) / 400;
  long long year_of_era = year - era * 400;
  long long day_of_year = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

}  // namespace

std::optional<std::uint64_t> parse_rfc3339_ms(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // read_digits checks its own bounds, so a short text fails there or at the size test before
  // text[4] is indexed; 20 is the 19 fixed characters plus at least one for the zone.
  if (!read_digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' ||
      !read_digits(text, 5, 2, month) || text[7] != '-' || !read_digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !read_digits(text, 11, 2, hour) || text[13] != ':' ||
      !read_digits(text, 14, 2, minute) || text[16] != ':' || !read_digits(text, 17, 2, second))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nullopt;
  int month_days = kMonthDays[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
  // Second 60 is a leap second; it counts as the first of the next minute.
  if (day < 1 || day > month_days || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  std::size_t at = 19;
  long long millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t first = at;
    while (at < text.size() && is_digit(text[at])) {
      // Later digits are still checked but add nothing, so a long fraction cannot overflow:
      // ".123456" gives 123. The padding below turns ".5" into 500.
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    for (std::size_t kept = std::min<std::size_t>(at - first, 3); kept < 3; ++kept) millis *= 10;
  }
  if (at >= text.size()) return std::nullopt;
  long long offset_minutes = 0;
  char zone = text[at];
  if (zone == 'Z' || zone == 'z') {
    ++at;
  } else if (zone == '+' || zone == '-') {
    int offset_hour = 0, offset_minute = 0;
    if (!read_digits(text, at + 1, 2, offset_hour) || at + 3 >= text.size() ||
        text[at + 3] != ':' || !read_digits(text, at + 4, 2, offset_minute) || offset_hour > 23 ||
        offset_minute > 59)
      return std::nullopt;
    // The offset is subtracted further down: 12:00+02:00 gives 120 minutes and so 10:00 UTC.
    offset_minutes = (offset_hour * 60LL + offset_minute) * (zone == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  long long seconds = days_from_civil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL +
                      second - offset_minutes * 60;
  long long instant = seconds * 1000 + millis;
  // 1970-01-01T00:00:00+01:00 comes to -3600 seconds, which the cast would turn into a huge time.
  if (instant < 0) return std::nullopt;
  return static_cast<std::uint64_t>(instant);
}

std::optional<std::uint64_t> json_whole_ms(const Json* value) {
  if (!value) return std::nullopt;
  // Asked first because a value above the int64 maximum would not survive the signed read below.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> json_time_ms(const Json* value) {
  if (value && value->is_string())
    return parse_rfc3339_ms(trim(value->get_ref<const std::string&>()));
  return json_whole_ms(value);
}

}  // namespace qm::commands::chat
