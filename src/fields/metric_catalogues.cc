/*
 * Keeps the registered catalogues in one process-wide map keyed by configuration name, guarded by
 * one mutex that both registration and lookup take.
 */
#include "fields/metric_catalogues.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace corvane::fields {

namespace {

struct Catalogues {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<const ProtocolParserConfig>, std::less<>> by_name;
};

// Being a function-local static, the map is built on first use, whatever order the static
// initialisers of other files run in.
Catalogues& catalogues() {
  static Catalogues instance;
  return instance;
}

ProtocolParserConfig read_catalogue(std::string_view text, std::string_view failure) {
  auto read = protocol_config_from_yaml(text);
  if (!read) throw std::logic_error(std::string(failure) + ": " + read.error().to_string());
  auto checked = std::move(*read).check();
  if (!checked) throw std::logic_error(std::string(failure) + ": " + checked.error().display());
  return std::move(*checked);
}

}  // namespace

const ProtocolParserConfig& register_metric_catalogue(std::string_view text, std::string_view failure) {
  // Reading and checking happen outside the lock, so a broken text throws before the map is
  // touched.
  auto config = std::make_unique<const ProtocolParserConfig>(read_catalogue(text, failure));
  Catalogues& all = catalogues();
  std::lock_guard lock(all.mutex);
  // The null placeholder lets the first catalogue of a name win; a later one is dropped and the
  // kept one returned.
  auto [it, added] = all.by_name.try_emplace(config->name(), nullptr);
  if (added) it->second = std::move(config);
  return *it->second;
}

const ProtocolParserConfig* metric_catalogue(std::string_view name) {
  Catalogues& all = catalogues();
  std::lock_guard lock(all.mutex);
  auto it = all.by_name.find(name);
  return it == all.by_name.end() ? nullptr : it->second.get();
}

}  // namespace corvane::fields
