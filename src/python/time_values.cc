/*
 * Converts between the clock's date-times and durations and Python's `datetime` and `timedelta`
 * objects through the datetime C API, which each converter loads first through datetime_api. Input
 * takes a UTC `datetime` apart into fields for DateTime::from_ymd_hms. Output splits Unix seconds
 * by floor division into a day count and a second of the day, then turns the day count into a
 * calendar date with civil_from_days, so instants before 1970 fall on the correct earlier day.
 */
#include "python/time_values.h"

#include <datetime.h>

#include "python/arguments.h"
#include "python/class_kit.h"
#include "python/panic.h"

namespace corvane::python {

namespace {

// The datetime C API of the running interpreter. The capsule is looked up again when the
// interpreter has been replaced (an embedding program may finalize and start another).
bool datetime_api() {
  static PyInterpreterState* loaded_for = nullptr;
  PyInterpreterState* current = PyInterpreterState_Get();
  // The cached pointer is reused only for the interpreter that loaded it; under a new interpreter
  // the capsule is imported again.
  if (PyDateTimeAPI && loaded_for == current) return true;
  PyDateTime_IMPORT;
  if (!PyDateTimeAPI) return false;
  loaded_for = current;
  return true;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
Civil civil_from_days(std::int64_t z) {
  // Worked example: z = 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so m = 1, d = 1,
  // and the year 1969 becomes 1970 because m <= 2.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(z - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return Civil{m <= 2 ? y + 1 : y, m, d};
}

// Rounds toward negative infinity, unlike `/`: floor_div(-1, 86400) is -1, where plain division
// gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<clock::DateTime> convert_datetime(PyObject* object, const char* argument) {
  if (!datetime_api()) return std::nullopt;
  if (!PyDateTime_Check(object)) {
    raise_cast_error(object, "datetime");
    prefix_argument_error(argument);
    return std::nullopt;
  }
  PyObject* tzinfo = PyDateTime_DATE_GET_TZINFO(object);
  if (tzinfo == Py_None) {
    PyErr_SetString(PyExc_TypeError, "expected a datetime with non-None tzinfo");
    prefix_argument_error(argument);
    return std::nullopt;
  }
  // Compared by identity, so a separate zero-offset `timezone` object is refused.
  if (tzinfo != PyDateTime_TimeZone_UTC) {
    PyErr_SetString(PyExc_ValueError, "expected datetime.timezone.utc");
    return std::nullopt;
  }
  // Python's microseconds are scaled by 1000 to the clock's nanoseconds.
  auto t = clock::DateTime::from_ymd_hms(
      PyDateTime_GET_YEAR(object), static_cast<unsigned>(PyDateTime_GET_MONTH(object)),
      static_cast<unsigned>(PyDateTime_GET_DAY(object)), static_cast<unsigned>(PyDateTime_DATE_GET_HOUR(object)),
      static_cast<unsigned>(PyDateTime_DATE_GET_MINUTE(object)), static_cast<unsigned>(PyDateTime_DATE_GET_SECOND(object)),
      static_cast<std::uint32_t>(PyDateTime_DATE_GET_MICROSECOND(object)) * 1000U);
  if (!t) {  // years 1 to 9999 always fit; kept for safety
    set_error_text(PyExc_ValueError, t.error());
    return std::nullopt;
  }
  return *t;
}

PyObject* datetime_to_python(const clock::DateTime& time) {
  if (!datetime_api()) return nullptr;
  // For unix_seconds -1, days is -1 and second_of_day 86399, which gives 1969-12-31 23:59:59.
  const std::int64_t days = floor_div(time.unix_seconds, 86400);
  const std::int64_t second_of_day = time.unix_seconds - days * 86400;
  const Civil date = civil_from_days(days);
  // Checked before the C API is called, because `datetime` holds only years 1 to 9999.
  if (date.year < 1 || date.year > 9999) {
    PyErr_Format(PyExc_ValueError, "date-time %s cannot be represented as a datetime", time.to_rfc3339().c_str());
    return nullptr;
  }
  return PyDateTimeAPI->DateTime_FromDateAndTime(
      static_cast<int>(date.year), static_cast<int>(date.month), static_cast<int>(date.day),
      static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
      static_cast<int>(second_of_day % 60), static_cast<int>(time.nanos / 1000), PyDateTime_TimeZone_UTC,
      PyDateTimeAPI->DateTimeType);
}

PyObject* duration_to_python(const clock::Duration& duration) {
  if (!datetime_api()) return nullptr;
  // The seconds stay in 0..86399 with the sign carried by days: -1 s becomes days -1 and seconds
  // 86399, the normalized form `timedelta` uses.
  const std::int64_t days = floor_div(duration.seconds, 86400);
  const std::int64_t seconds = duration.seconds - days * 86400;
  // Checked before the narrowing casts below; `timedelta` allows at most 999999999 days in either
  // direction.
  if (days > 999999999 || days < -999999999) {
    PyErr_SetString(PyExc_OverflowError, "duration cannot be represented as a timedelta");
    return nullptr;
  }
  return PyDelta_FromDSU(static_cast<int>(days), static_cast<int>(seconds), static_cast<int>(duration.nanos / 1000));
}

std::optional<clock::DateTime> datetime_from_timestamp(std::int64_t timestamp) {
  if (timestamp < clock::DateTime::kMinUnixSeconds || timestamp > clock::DateTime::kMaxUnixSeconds) return std::nullopt;
  return clock::DateTime{timestamp, 0};
}

}  // namespace corvane::python
