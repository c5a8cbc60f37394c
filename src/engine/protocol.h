#pragma once

// The protocol extension point: a protocol executes requests against its own state and the
// wallets, through the revertible context, and may report metrics as an observable. Held as a
// shared object and called through its virtual table.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include <tl/expected.hpp>

#include "engine/fwd.h"
#include "engine/state_views.h"

namespace corvane::engine {

class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual std::unique_ptr<Protocol> clone() const = 0;
  virtual Observable* as_observable() noexcept { return nullptr; }
  virtual std::string debug() const = 0;
  // Stable for the life of the object and unique among the simulator's protocols.
  virtual const IdentifierOrAddr& id() const noexcept = 0;
  virtual BoxedState initial_state() const = 0;
  // Changes the state only through `ctx`; on error the caller undoes what was recorded. The request
  // is the caller's, handed over (a protocol may move from it): taken by reference, a request costs
  // no move and no destruction on the way in.
  virtual tl::expected<void, ChainedError> execute_tx(const SimulationClock& clock, SharedStateCtx& ctx,
                                                      TxRequest&& request) = 0;
  virtual std::string_view type_name() const noexcept = 0;
  // Lets the requests whose `origin` is the generator `generator_id` act for other accounts and for
  // addresses without a wallet; true when that changed anything. A protocol without such a right
  // ignores it (the default).
  virtual bool grant_origin(std::string_view generator_id) {
    (void)generator_id;
    return false;
  }

  template <class T>
  T* downcast() noexcept {
    return typeid(*this) == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

}  // namespace corvane::engine
