#pragma once

// The generator extension point: a transaction generator produces each block's requests and
// may report metrics (as an observable) or ask for them (as a consumer). Held as a shared object
// and called through its virtual table.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <tl/expected.hpp>

#include "engine/block_hint.h"
#include "engine/engine_error.h"
#include "engine/fwd.h"
#include "types/identifier.h"

namespace corvane::engine {

class TxGenerator {
 public:
  virtual ~TxGenerator() = default;
  virtual std::unique_ptr<TxGenerator> clone() const = 0;
  virtual Observable* as_observable() noexcept { return nullptr; }
  virtual ObservableConsumer* as_consumer() noexcept { return nullptr; }
  virtual std::string debug() const = 0;
  virtual const types::Identifier& id() const noexcept = 0;
  // Appends this block's requests to `out` (the engine's reused buffer; leave what is already in it
  // alone) and returns the block at which to be called again. `mem_pool` is the (empty) mem-pool.
  virtual tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState& state,
                                                    const std::vector<TxRequest>& mem_pool,
                                                    const ObserverOutputs& metrics, std::vector<TxRequest>& out) = 0;
  // Requests this generator produced for a block whose generation failed, given back because the
  // block will be generated again. A generator that produces its requests afresh drops them (the
  // default); one that took them from a queue puts them back so they are not lost.
  virtual void return_unexecuted(std::vector<TxRequest>&& requests) { (void)requests; }
  virtual std::string_view type_name() const noexcept = 0;
  // The protocols in which this generator's requests act for accounts other than their sender or
  // for addresses without a wallet (a replay of other accounts' calls, trades from an address of
  // the generator's own). The engine grants that right by the generator's id, which it stamps on
  // every request as `origin` and no generator can choose, whenever it assembles a simulator and
  // when it reads one back (`grant_origin_rights`); no source text or sender address grants it.
  virtual std::vector<IdentifierOrAddr> privileged_protocols() const { return {}; }

  template <class T>
  T* downcast() noexcept {
    return typeid(*this) == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

}  // namespace corvane::engine
