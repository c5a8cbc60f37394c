// Date-times of the stored forms (lenient RFC 3339 with offsets) and of the clock (strict
// RFC 3339): read -> canonical text -> read is stable.
#include "clock/date_time.h"
#include "fuzz_support.h"
#include "records/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return corvane::records::parse_datetime(t); },
      [](const corvane::records::DateTime& v) { return corvane::records::datetime_text(v); });
  corvane::fuzz::check_stable(
      text, [](std::string_view t) { return corvane::clock::DateTime::parse_rfc3339(t); },
      [](const corvane::clock::DateTime& v) { return v.to_rfc3339(); });
  return 0;
}
