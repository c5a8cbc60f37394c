#pragma once

// The stored form of a look-ahead cache: its settings, how far it has loaded, and its loader in
// the loader's own stored form. The chunk in flight is never stored; a cache read back starts
// its next chunk from `cached_up_to`.
//
//   {"ignore_past": true, "chunk_size": 50000, "max_cache": 1000000, "cached_up_to": n, "gen": <loader>}
//
// `Gen` is the loader's form (or a reference to the live loader, for writing), `GenCodec` its
// codec, `BlockCodec` the codec of the loaded frontier.

#include <cstdint>
#include <memory>
#include <utility>

#include "records/codec.h"
#include "records/record.h"

namespace corvane::market::history {

template <class G>
class Cache;  // cache.h; `of` and `build` are used where the cache is known

template <class Gen, class GenCodec = records::Codec<Gen>, class BlockCodec = records::Codec<std::uint64_t>>
struct CacheForm {
  bool ignore_past = true;
  std::uint64_t chunk_size = 50000;
  std::uint64_t max_cache = 1000000;
  std::uint64_t cached_up_to = 0;
  Gen gen{};

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<CacheForm>("Cache", field("ignore_past", &CacheForm::ignore_past),
                             field("chunk_size", &CacheForm::chunk_size), field("max_cache", &CacheForm::max_cache),
                             field_with<BlockCodec>("cached_up_to", &CacheForm::cached_up_to),
                             field_with<GenCodec>("gen", &CacheForm::gen));
  }

  // The form of a live cache, with its loader given as `gen`.
  template <class G>
  static CacheForm of(const Cache<G>& cache, Gen gen) {
    return CacheForm{cache.ignore_past(), cache.chunk_size(), cache.max_cache(), cache.cached_up_to(), std::move(gen)};
  }

  // The cache this form describes, loading with `loader`.
  template <class G>
  Cache<G> build(std::shared_ptr<const G> loader) const {
    return Cache<G>(ignore_past, chunk_size, max_cache, cached_up_to, std::move(loader));
  }
};

}  // namespace corvane::market::history
