// The readers and writers of the configuration records: every codec template of this component
// is instantiated here, once.

#include <array>
#include <string>

#include "config/common.h"
#include "config/distribution.h"
#include "config/spot.h"
#include "logging/subscriber.h"
#include "records/content_reader.h"
#include "records/json.h"
#include "records/yaml.h"

namespace corvane::config {

namespace {

// The two stages of every configuration text: the whole text into content, then the record.
template <class T>
records::Result<T> from_yaml_text(std::string_view text) {
  // A text that does not parse returns the parse error as is; the record is read only from fully
  // parsed content.
  auto content = records::parse_yaml(text);
  if (!content) return records::fail(std::move(content.error()));
  return records::from_content<T>(*content);
}
template <class T>
records::Result<T> from_json_text(std::string_view text) {
  // JSON is first read into generic content, so both text forms meet the same record reader in
  // `from_content`.
  auto content = records::from_json<records::Content>(text);
  if (!content) return records::fail(std::move(content.error()));
  return records::from_content<T>(*content);
}

}  // namespace

// ---- common ------------------------------------------------------------------------------------

records::Result<CommonConfig> read_common_config(const records::Content& value) {
  // The `read_*` functions take content that is already buffered, such as a section cut out of a
  // larger document, and return the reader's error on failure.
  return records::from_content<CommonConfig>(value);
}
records::Result<CommonConfig> common_config_from_yaml(std::string_view text) { return from_yaml_text<CommonConfig>(text); }
records::Result<CommonConfig> common_config_from_json(std::string_view text) { return from_json_text<CommonConfig>(text); }

records::Result<std::vector<TimestampConfig>> read_timestamp_list(const records::Content& value) {
  return records::from_content<std::vector<TimestampConfig>>(value);
}

// Each `*_to_json` writes the record in the same codec form that its reader accepts.
std::string uint64_config_to_json(const UInt64Config& v) { return records::to_json(v); }
std::string timestamp_config_to_json(const TimestampConfig& v) { return records::to_json(v); }

// ---- spot --------------------------------------------------------------------------------------

records::Result<SpotList> read_spot_list(const records::Content& value) { return records::from_content<SpotList>(value); }
records::Result<SpotList> spot_list_from_yaml(std::string_view text) { return from_yaml_text<SpotList>(text); }
records::Result<SpotList> spot_list_from_json(std::string_view text) { return from_json_text<SpotList>(text); }

records::Result<WhiteGaussianNoise> read_white_gaussian_noise(const records::Content& value) {
  return records::from_content<WhiteGaussianNoise>(value);
}
records::Result<SpotMuProps> read_spot_mu_props(const records::Content& value) {
  return records::from_content<SpotMuProps>(value);
}
records::Result<HistoricalSpot> read_historical_spot(const records::Content& value) {
  return records::from_content<HistoricalSpot>(value);
}
records::Result<CustomSpotConfig> read_custom_spot_config(const records::Content& value) {
  return records::from_content<CustomSpotConfig>(value);
}

std::string custom_spot_config_to_json(const CustomSpotConfig& c) { return records::to_json(c); }

// ---- transaction generation ----------------------------------------------------------------------

records::Result<TransactionGenerationParams> read_transaction_generation_params(const records::Content& value) {
  return records::from_content<TransactionGenerationParams>(value);
}
records::Result<TransactionGenerationParams> transaction_generation_params_from_yaml(std::string_view text) {
  return from_yaml_text<TransactionGenerationParams>(text);
}
records::Result<TransactionGenerationParams> transaction_generation_params_from_json(std::string_view text) {
  return from_json_text<TransactionGenerationParams>(text);
}
records::Result<FrequencyDistribution> read_frequency_distribution(const records::Content& value) {
  return records::from_content<FrequencyDistribution>(value);
}
records::Result<ValueDistribution> read_value_distribution(const records::Content& value) {
  return records::from_content<ValueDistribution>(value);
}

}  // namespace corvane::config

namespace corvane::records {

namespace {

// Log target of every spot warning below.
constexpr std::string_view kSpotTarget = "config::spot";

// The kind field of each entry kind, with its second spelling where it has one.
struct KindKeys {
  std::string_view variant;
  std::string_view key;
  std::string_view alias;
};
// Indexed by `config::Spot::index()`, so the rows must follow the variant order. An empty alias
// means the kind has only its lower-case key.
constexpr std::array<KindKeys, 5> kKinds = {{{"Wgn", "wgn", "WGN"},
                                             {"Gbm", "gbm", "GBM"},
                                             {"Ou", "ou", "OU"},
                                             {"Custom", "custom", ""},
                                             {"Historical", "historical", ""}}};

}  // namespace

// An entry reads as the first kind whose keys read and ignores every other key: a misspelt kind
// key, or parameters that do not read, leave a historical source that fetches market data. The
// reading stays as it is; the user is told what was passed over.
void Codec<config::Spot>::warn_passed_over(const Content& entry, const config::Spot& read) {
  // Only a map entry has keys to report; any other form produces no warning.
  const auto* map = entry.get<Content::Map>();
  if (map == nullptr) return;
  // The kind that was actually read gives the keys that count as consumed, along with `name`. The
  // pair's display text tags each warning.
  const KindKeys& kind = kKinds[read.index()];
  const std::string pair = config::pair_of(read).display();
  for (const auto& [key, value] : *map) {
    std::string text;
    if (const auto* s = key.get<std::string>()) {
      // Skips `name`, the kind key and its alias; every other text key is reported. For an entry
      // read as Ou, for example, a `gbm` key is reported.
      if (*s == "name" || *s == kind.key || (!kind.alias.empty() && *s == kind.alias)) continue;
      text = *s;
    } else if (const auto* b = key.get<Content::Bytes>()) {
      if (b->data == "name" || b->data == kind.key || (!kind.alias.empty() && b->data == kind.alias)) continue;
      text = b->data;
    } else if (const auto* u = key.get<uint64_t>()) {
      // Unsigned keys 0 and 1 are never reported; larger ones are, shown in decimal. Keys of any
      // other kind are skipped without a warning.
      if (*u <= 1) continue;
      text = std::to_string(*u);
    } else {
      continue;
    }
    CORVANE_WARN(kSpotTarget, "spot entry read as " + std::string(kind.variant) + ": key `" + text + "` passed over",
                 {logging::Field{"pair", pair}, logging::Field{"key", text}});
  }
  // A white-noise entry written with `calibrate: false` is still read as the calibrated form, so
  // the user is warned once, after the key warnings.
  if (const auto* wgn = std::get_if<config::WgnSpot>(&read)) {
    const auto* calibrated = std::get_if<config::WgnCalibrated>(&wgn->wgn);
    if (calibrated != nullptr && !calibrated->calibrate) {
      CORVANE_WARN(kSpotTarget, "spot entry with `calibrate: false` is calibrated all the same",
                   {logging::Field{"pair", pair}, logging::Field{"calibrate", "false"}});
    }
  }
}

}  // namespace corvane::records
