#pragma once

// Date-times and durations between the clock's values and Python's `datetime` objects.
//
// Python sees UTC-aware `datetime.datetime` values (microseconds; finer parts are dropped) and
// `datetime.timedelta` durations. On input, `tzinfo` must be `datetime.timezone.utc` itself: a
// naive date-time, or another zone, is refused even when its offset is zero.

#include <Python.h>

#include <cstdint>
#include <optional>

#include "clock/date_time.h"

namespace corvane::python {

// The argument as a UTC date-time: an object that is no `datetime` fails with the cast TypeError,
// a naive one with TypeError "expected a datetime with non-None tzinfo" and another zone with
// ValueError "expected datetime.timezone.utc"; the TypeErrors carry the "argument '{name}': "
// prefix.
std::optional<clock::DateTime> convert_datetime(PyObject* object, const char* argument);

// A new UTC-aware `datetime` (microseconds); ValueError when the date lies outside the years that
// a `datetime` can hold.
PyObject* datetime_to_python(const clock::DateTime& time);

// A new `timedelta` of whole days, seconds and microseconds (sub-microsecond parts dropped).
PyObject* duration_to_python(const clock::Duration& duration);

// Whole seconds since 1970-01-01T00:00:00Z as a date-time, or nothing when the date falls outside
// the years the clock's date-times cover (0 to 9999).
std::optional<clock::DateTime> datetime_from_timestamp(std::int64_t timestamp);

}  // namespace corvane::python
