#include <unistd.h>

#include "market/cache/cached_io.h"
#include "market/cache/prepared_call.h"

namespace corvane::market::cache {
namespace {

// An identifier whose dump names are taken is drawn again, so that the two dumps of an identifier
// always belong to one mismatch; after this many draws the dumps are given up.
constexpr int kDraws = 16;

thread_local std::vector<std::uint32_t>* scripted_ids = nullptr;

}  // namespace

std::uint32_t draw_mismatch_id() {
  if (scripted_ids != nullptr && !scripted_ids->empty()) {
    const std::uint32_t id = scripted_ids->front();
    scripted_ids->erase(scripted_ids->begin());
    return id;
  }
  return random_u32();
}

ScopedMismatchIds::ScopedMismatchIds(std::vector<std::uint32_t> ids) {
  scripted_ids = new std::vector<std::uint32_t>(std::move(ids));
}
ScopedMismatchIds::~ScopedMismatchIds() {
  delete scripted_ids;
  scripted_ids = nullptr;
}

std::uint32_t write_mismatch_dumps(std::string_view call, const std::string& path, std::string_view cached_json,
                                   std::string_view live_json) {
  std::uint32_t id = draw_mismatch_id();
  for (int draw = 0; draw < kDraws; ++draw, id = draw_mismatch_id()) {
    const std::string base = append_to_extension(path, "mismatch_" + mismatch_id_text(id));
    const std::string ref = append_to_extension(base, ".ref.json");
    const auto ref_kind = write_cache_file(call, ref, 0, cached_json, CacheFormat::JSON);
    if (ref_kind == WriteOutcome::Kind::Exists) continue;
    const std::string live = append_to_extension(base, ".call.json");
    if (write_cache_file(call, live, 0, live_json, CacheFormat::JSON) == WriteOutcome::Kind::Exists) {
      if (ref_kind == WriteOutcome::Kind::Published) ::unlink(ref.c_str());
      continue;
    }
    return id;
  }
  return id;
}

}  // namespace corvane::market::cache
