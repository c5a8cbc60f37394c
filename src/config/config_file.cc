// Reading the root of a configuration: the version tag, the four sections and the flattened
// environment, with the messages of a derived reader.

#include "config/config_file.h"

#include <yaml-cpp/yaml.h>

#include <utility>

#include "records/content_reader.h"
#include "records/json.h"
#include "records/yaml.h"

namespace corvane::config {

using records::Content;
using records::Error;

namespace {

// Selects which text form a root came from, because only a YAML tag can be re-read from its raw
// text.
enum class Road : uint8_t { Json, Yaml };

Error positioned(Error e, const Content& at) {
  // Content without a position leaves the error unchanged.
  if (at.position) e.at(*at.position);
  return e;
}

Error invalid_type(const Content& value, std::string_view expected) {
  records::ContentReader cr(value);
  // The message is built from the first token a reader of the value yields, measured against the
  // expected name.
  auto t = cr.next();
  return positioned(cr.invalid_type(*t, expected, records::Want::Other), value);
}

// The text a YAML scalar was written as (`1.0` stays "1.0"): the buffered content only keeps
// what the core schema made of it. `seq` names the tag of a top-level sequence.
std::optional<std::string> yaml_scalar_text(std::string_view text, bool seq) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // A sequence root carries the tag as its first element; a map root carries it under "version".
    const YAML::Node tag = seq ? root[0] : root["version"];
    if (!tag.IsDefined()) return std::nullopt;
    // An empty null scalar is reported as "null"; any other null spelling, such as ~, is kept as
    // written.
    if (tag.IsNull()) return tag.Scalar().empty() ? std::string("null") : tag.Scalar();
    if (tag.IsScalar()) return tag.Scalar();
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The tag value: only "1.0.0" names a version.
records::Status check_tag(const Content& tag, Road road, std::string_view text, bool seq) {
  std::string name;
  if (const auto* s = tag.get<std::string>()) {
    name = *s;
  } else if (road == Road::Yaml && tag.kind() != Content::Kind::Seq && tag.kind() != Content::Kind::Map) {
    auto raw = yaml_scalar_text(text, seq);
    if (!raw) return records::fail(invalid_type(tag, "variant identifier"));
    name = std::move(*raw);
  } else {
    return records::fail(invalid_type(tag, "variant identifier"));
  }
  // The comparison is exact, so " 1.0.0" with a leading space is an unknown variant.
  if (name != kConfigVersion100) {
    const std::string_view names[] = {kConfigVersion100};
    return records::fail(positioned(Error::unknown_variant(name, names, 1), tag));
  }
  return {};
}

// Takes the version tag out of the root and passes the remaining entries, or the remaining
// sequence elements, to ConfigVersion.
records::Result<ConfigFile> read_envelope(const Content& root, Road road, std::string_view text) {
  Content body;
  if (const auto* map = root.get<Content::Map>()) {
    Content::Map rest;
    bool tagged = false;
    for (const auto& [key, value] : *map) {
      const auto* k = key.get<std::string>();
      if (k != nullptr && *k == "version") {
        // The duplicate check comes before the second tag is checked, so a repeated tag is
        // reported as duplicate even when it is valid.
        if (tagged) return records::fail(positioned(Error::duplicate_field("version"), key));
        if (auto st = check_tag(value, road, text, false); !st) return records::fail(std::move(st.error()));
        tagged = true;
        continue;
      }
      rest.emplace_back(key, value);
    }
    // The tag may stand anywhere in the map, so its absence is known only after the whole map has
    // been scanned.
    if (!tagged) return records::fail(positioned(Error::missing_field("version"), root));
    body = Content(std::move(rest));
    body.position = root.position;
  } else if (const auto* seq = root.get<Content::Seq>()) {
    if (seq->empty()) return records::fail(positioned(Error::missing_field("version"), root));
    if (auto st = check_tag(seq->front(), road, text, true); !st) return records::fail(std::move(st.error()));
    // The elements after the tag form the body, which is a sequence and so is rejected by
    // deserialize_content as not a struct.
    body = Content(Content::Seq(seq->begin() + 1, seq->end()));
    body.position = root.position;
  } else {
    return records::fail(invalid_type(root, "internally tagged enum ConfigFile"));
  }
  // The body keeps the root's position, so errors about the body point at the root.
  auto config = ConfigVersion::deserialize_content(body);
  if (!config) return records::fail(std::move(config.error()));
  return ConfigFile{std::move(*config)};
}

// One section read from its value by its reader; the first failure is the reading's.
template <class T, class Read>
records::Status read_section(const Content& value, T& out, Read read) {
  auto got = read(value);
  // The section error is positioned at the value being read.
  if (!got) return records::fail(positioned(std::move(got.error()), value));
  out = std::move(*got);
  return {};
}

}  // namespace

records::Result<ConfigVersion> ConfigVersion::deserialize_content(const Content& entries) {
  const auto* map = entries.get<Content::Map>();
  if (map == nullptr) return records::fail(invalid_type(entries, "struct ConfigVersion"));
  ConfigVersion out;
  bool has_common = false, has_actors = false, has_spot = false;
  // Holds pointers to entries that are not sections: unknown text keys, environment keys and
  // integer keys. Their order is the map's.
  std::vector<const std::pair<Content, Content>*> aside;
  for (const auto& entry : *map) {
    const auto& [key, value] = entry;
    const auto* k = key.get<std::string>();
    if (k == nullptr) {
      // Integer keys are set aside and later reported as "unexpected map key"; any other non-text
      // key fails here as a field identifier.
      if (key.kind() == Content::Kind::U64) {
        aside.push_back(&entry);
        continue;
      }
      return records::fail(invalid_type(key, "field identifier"));
    }
    records::Status st;
    // A repeated section key fails on its second appearance, before that value is read.
    if (*k == "common") {
      if (has_common) return records::fail(positioned(Error::duplicate_field("common"), key));
      has_common = true;
      st = read_section(value, out.common, read_common_config);
    } else if (*k == "actors") {
      if (has_actors) return records::fail(positioned(Error::duplicate_field("actors"), key));
      has_actors = true;
      st = read_section(value, out.actors, read_actor_list);
    } else if (*k == "spot") {
      if (has_spot) return records::fail(positioned(Error::duplicate_field("spot"), key));
      has_spot = true;
      st = read_section(value, out.spot, read_optional_spot_list);
    } else {
      aside.push_back(&entry);
    }
    if (!st) return records::fail(std::move(st.error()));
  }
  // A missing common section is reported before the environment is looked at, so an unknown field
  // placed earlier is only reported after the environment has been read successfully.
  if (!has_common) return records::fail(positioned(Error::missing_field("common"), entries));

  // The environment is flattened: the first member key among the entries set aside.
  bool has_environment = false;
  for (auto it = aside.begin(); it != aside.end(); ++it) {
    const auto* k = (*it)->first.get<std::string>();
    if (k == nullptr || (*k != kSimulationEnvironmentKey && *k != kBacktestEnvironmentKey)) continue;
    records::Status st;
    if (*k == kSimulationEnvironmentKey) {
      SimulationEnv env;
      st = read_section((*it)->second, env, read_simulation_env);
      out.simulation_or_backtest_environment = std::move(env);
    } else {
      BackTestEnv env;
      st = read_section((*it)->second, env, read_backtest_env);
      out.simulation_or_backtest_environment = std::move(env);
    }
    if (!st) return records::fail(std::move(st.error()));
    // The iterator is invalid after erase; the break that follows means it is not used again.
    aside.erase(it);
    has_environment = true;
    break;
  }
  if (!has_environment) {
    return records::fail(positioned(
        Error::custom("no variant of enum SimulationOrBacktestEnvironment found in flattened data"), entries));
  }
  // Whatever is still set aside is reported, first entry first, so an environment key that came
  // later appears as an unknown field.
  if (!aside.empty()) {
    const Content& key = aside.front()->first;
    if (const auto* k = key.get<std::string>()) return records::fail(positioned(Error::unknown_field_bare(*k), key));
    return records::fail(positioned(Error::custom("unexpected map key"), key));
  }
  return out;
}

records::Result<ConfigFile> ConfigFile::deserialize_json(std::string_view text) {
  // Any parse failure, including trailing characters, ends the reading before the envelope is
  // examined.
  auto content = records::from_json<Content>(text);
  if (!content) return records::fail(std::move(content.error()));
  return read_envelope(*content, Road::Json, text);
}

records::Result<ConfigFile> ConfigFile::deserialize_yaml(std::string_view text) {
  // YAML goes into the same content form and through the same envelope as JSON, except on the tag
  // path.
  auto content = records::parse_yaml(text);
  if (!content) return records::fail(std::move(content.error()));
  return read_envelope(*content, Road::Yaml, text);
}

}  // namespace corvane::config
