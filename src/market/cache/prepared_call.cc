/*
 * Turns a call's name and argument text into its call text and, when a cache directory is set, the
 * path of its cache file, logging either one at debug level. It also renders CacheOutcome values
 * as text.
 */
#include "market/cache/prepared_call.h"

#include <algorithm>

#include <fmt/format.h>

#include "logging/subscriber.h"
#include "market/cache/settings.h"
#include "types/siphash.h"

namespace corvane::market::cache {

PreparedCall prepare_call(const Settings& settings, std::string_view name, std::string_view args) {
  PreparedCall prepared;
  prepared.call.reserve(name.size() + args.size() + 2);
  prepared.call.append(name).append("(").append(args).append(")");
  // Line feeds become blanks, so the call text stays on one line of the cache file and of the log.
  std::replace(prepared.call.begin(), prepared.call.end(), '\n', ' ');
  if (!settings.cache_dir) {
    logging::emit(logging::Level::Debug, "kestrix_cache", "CALL " + prepared.call);
    return prepared;
  }
  types::SipHasher13 hasher;
  // Only the arguments are hashed, followed by one 0xFF byte; the name appears readable in the
  // file name instead.
  hasher.write(args.data(), args.size());
  const unsigned char end = 0xFF;
  hasher.write(&end, 1);
  // Example: the name "slot0" gives "slot0-" followed by 16 upper-case hex digits of the hash.
  std::string file = fmt::format("{}-{:016X}", name, hasher.finish());
  const std::string& dir = *settings.cache_dir;
  // An empty directory puts the file in the working directory; a trailing slash is not doubled.
  if (dir.empty()) {
    prepared.path = std::move(file);
  } else if (dir.back() == '/') {
    prepared.path = dir + file;
  } else {
    prepared.path = dir + "/" + file;
  }
  logging::emit(logging::Level::Debug, "kestrix_cache", "CALL " + prepared.call + " -> " + *prepared.path);
  return prepared;
}

std::string mismatch_id_text(std::uint32_t id) { return fmt::format("{:08X}", id); }

std::string to_string(const CacheOutcome& outcome) {
  switch (outcome.kind) {
    case CacheOutcome::Kind::None: return "None";
    case CacheOutcome::Kind::Write: return "Write";
    case CacheOutcome::Kind::Read: return "Read";
    case CacheOutcome::Kind::Mismatch: return "Mismatch(" + mismatch_id_text(outcome.id) + ")";
  }
  // Reached only for a kind value outside the enumerators.
  return "None";
}

}  // namespace corvane::market::cache
