#pragma once

// The loader that the historical replay generator gives its look-ahead cache: which real pool to
// replay, for which protocol, through which market-data client, with the scale factors derived
// from the pool's token decimals. Written into the simulator's JSON with the generator's cache.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "market/history/cache_form.h"
#include "records/codec.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

// A decimal of any size: value = ±digits × 10^-scale. The loader's factors are whole powers of ten
// of scale 0; a factor read back from edited text keeps the digits and scale it was read with.
class BigDecimal {
 public:
  BigDecimal() = default;
  // 10^n, scale 0.
  static BigDecimal pow10(unsigned n);
  // Exponents have at most 18 digits, in the text read and in the text written.
  static constexpr std::int64_t kMaxExponent = 999'999'999'999'999'999;
  // An integer with an optional sign, an optional fraction and an optional exponent ("1.5e-3");
  // none for any other text, and none for a value whose written exponent would exceed
  // kMaxExponent (so that every value read writes a text that reads back).
  static std::optional<BigDecimal> parse(std::string_view text);

  bool negative() const { return negative_; }
  // The magnitude's decimal digits without leading zeros ("0" for zero).
  const std::string& digits() const { return digits_; }
  std::int64_t scale() const { return scale_; }

  // Plain notation (a point `scale` digits from the right, or -scale zeros appended); exponent
  // notation ("1.5E-7") when more than five zeros would stand between the point and the first
  // significant digit, or when the scale is below -15.
  std::string to_string() const;

  friend bool operator==(const BigDecimal&, const BigDecimal&) = default;

 private:
  bool negative_ = false;
  std::string digits_ = "0";
  std::int64_t scale_ = 0;
};

struct HistoricalLoader {
  // The market-data client the prefetch tasks query; only its kind is ever written.
  std::shared_ptr<const void> source;
  types::IdentifierOrAddr name;
  types::AddressBytes pool_address{};
  BigDecimal factor;   // 10^floor((d0 + d1) / 2)
  BigDecimal factor0;  // 10^d0
  BigDecimal factor1;  // 10^d1

  static HistoricalLoader create(std::shared_ptr<const void> source, types::IdentifierOrAddr name,
                                 const types::AddressBytes& pool_address, std::uint8_t token0_decimals,
                                 std::uint8_t token1_decimals);
};

// Writes the live loader a cache holds (null when it holds none).
struct LoaderRefCodec {
  template <class W>
  static void write(W& w, const std::shared_ptr<const HistoricalLoader>& loader);
};

// The written state of the generator's look-ahead cache; the running prefetch task is never
// written.
using HistoricalLoaderCache = market::history::CacheForm<std::shared_ptr<const HistoricalLoader>, LoaderRefCodec>;

std::string loader_cache_to_json(const HistoricalLoaderCache& cache);

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::HistoricalLoader> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::HistoricalLoader& l) {
    w.begin_record("HistoricalLoader", 6);
    w.field("source", 0);
    w.str("KestrixDataSource");
    w.field("name", 1);
    w.str(l.name.as_str());
    w.field("pool_address", 2);
    w.str(uniswap_v3::actions::address_text(l.pool_address));
    w.field("factor", 3);
    w.str(l.factor.to_string());
    w.field("factor0", 4);
    w.str(l.factor0.to_string());
    w.field("factor1", 5);
    w.str(l.factor1.to_string());
    w.end_record();
  }
};

}  // namespace corvane::records

namespace corvane::uniswap_v3::actions {

template <class W>
void LoaderRefCodec::write(W& w, const std::shared_ptr<const HistoricalLoader>& loader) {
  if (loader) records::Codec<HistoricalLoader>::write(w, *loader);
  else w.null();
}

}  // namespace corvane::uniswap_v3::actions

