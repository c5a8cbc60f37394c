#pragma once

// The `common` section of a simulation configuration: the simulated period, as a range of
// timestamps or of block numbers, and beside the two range keys, in the same map, the run-wide
// parameters.
//
//   common:
//     block_number_start: 1_000
//     block_number_end: 2e3
//     numeraire: USDC
//     use_arbitrageur: true
//
// A section that reads as neither range form fails with the one message
// "data did not match any variant of untagged enum CommonConfig": the readers' own reasons
// (a misspelt key, a null, both ranges, ...) are dropped.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/value_forms.h"
#include "records/content.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/token_symbol.h"

namespace corvane::config {

struct CommonConfigParams {
  types::TokenSymbol numeraire;
  std::optional<UInt64Config> block_step_metrics;
  std::optional<bool> collect_all_observables;
  bool use_arbitrageur = false;
  UInt64Config arbitrage_block_frequency;
  std::vector<types::TokenSymbol> mandatory_tokens;
  bool plot_output = false;
  bool save_metrics = false;
  std::optional<types::TokenSymbol> gas_fee_ccy;
  AmountConfig gas_fee;  // zero

  friend bool operator==(const CommonConfigParams&, const CommonConfigParams&) = default;

  static constexpr auto describe() {
    using namespace corvane::records;
    using P = CommonConfigParams;
    return record<P>("CommonConfigParams", field("numeraire", &P::numeraire),
                     field("block_step_metrics", &P::block_step_metrics),
                     field("collect_all_observables", &P::collect_all_observables),
                     field("use_arbitrageur", &P::use_arbitrageur).defaulted(),
                     field("arbitrage_block_frequency", &P::arbitrage_block_frequency).defaulted(),
                     field("mandatory_tokens", &P::mandatory_tokens).defaulted(),
                     field("plot_output", &P::plot_output).defaulted(),
                     field("save_metrics", &P::save_metrics).defaulted(),
                     field("gas_fee_ccy", &P::gas_fee_ccy), field("gas_fee", &P::gas_fee).defaulted());
  }
};

// The variant `Timestamp`.
struct TimestampRange {
  TimestampConfig timestamp_start;
  TimestampConfig timestamp_end;
  CommonConfigParams common;

  friend bool operator==(const TimestampRange&, const TimestampRange&) = default;

  static constexpr auto describe() {
    using namespace corvane::records;
    using T = TimestampRange;
    return record<T>("Timestamp", field("timestamp_start", &T::timestamp_start),
                     field("timestamp_end", &T::timestamp_end), field("common", &T::common).flatten())
        .deny_unknown_fields();
  }
};

// The variant `BlockNumber`.
struct BlockNumberRange {
  UInt64Config block_number_start;
  UInt64Config block_number_end;
  CommonConfigParams common;

  friend bool operator==(const BlockNumberRange&, const BlockNumberRange&) = default;

  static constexpr auto describe() {
    using namespace corvane::records;
    using B = BlockNumberRange;
    return record<B>("BlockNumber", field("block_number_start", &B::block_number_start),
                     field("block_number_end", &B::block_number_end), field("common", &B::common).flatten())
        .deny_unknown_fields();
  }
};

// Tried in this order; no order between start and end is required here.
using CommonConfig = std::variant<TimestampRange, BlockNumberRange>;

const CommonConfigParams& params_of(const CommonConfig& c);

// Readers: buffered content (the value of the key `common`), and a YAML or JSON text holding
// the section alone (read in two stages, so both behave alike).
records::Result<CommonConfig> read_common_config(const records::Content& value);
records::Result<CommonConfig> common_config_from_yaml(std::string_view text);
records::Result<CommonConfig> common_config_from_json(std::string_view text);

// Read a list of timestamps (the instants of a custom price path); the first failing element
// fails the list.
records::Result<std::vector<TimestampConfig>> read_timestamp_list(const records::Content& value);

// Written forms: the integer itself and the signed count of seconds.
std::string uint64_config_to_json(const UInt64Config& v);
std::string timestamp_config_to_json(const TimestampConfig& v);

// `BlockNumber { block_number_start: UInt64Config(UInt64(1)), ..., common: CommonConfigParams { ... } }`
std::string debug_string(const CommonConfigParams& p);
std::string debug_string(const CommonConfig& c);

}  // namespace corvane::config

namespace corvane::records {

template <>
struct Describe<config::CommonConfig> {
  static constexpr auto describe() {
    return untagged<config::CommonConfig>("CommonConfig", alternative<0>("Timestamp"), alternative<1>("BlockNumber"));
  }
};

}  // namespace corvane::records
