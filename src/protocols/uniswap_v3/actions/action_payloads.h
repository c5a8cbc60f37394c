#pragma once

// Pool actions as transaction payloads: the raw and the user form, each registered under its
// type name so that requests carrying them are read and written in every record format.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>
#include <string_view>
#include <variant>

#include "records/content.h"
#include "records/error.h"
#include "ledger/tx_request.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "protocols/uniswap_v3/actions/payload_readers.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "protocols/uniswap_v3/actions/user_action.h"

namespace corvane::uniswap_v3::actions {

class RawUniswapV3ActionPayload final : public ledger::PayloadImpl<RawUniswapV3ActionPayload> {
 public:
  RawUniswapV3ActionPayload() = default;
  explicit RawUniswapV3ActionPayload(RawUniswapV3Action a) : action(std::move(a)) {}
  std::string debug() const override { return action.debug(); }
  std::string_view type_name() const noexcept override { return RawUniswapV3Action::kPayloadTypeName; }

  RawUniswapV3Action action;
};

class PyUniswapV3ActionPayload final : public ledger::PayloadImpl<PyUniswapV3ActionPayload> {
 public:
  PyUniswapV3ActionPayload() = default;
  explicit PyUniswapV3ActionPayload(PyUniswapV3Action a) : action(std::move(a)) {}
  std::string debug() const override { return action.debug(); }
  std::string_view type_name() const noexcept override { return PyUniswapV3Action::kPayloadTypeName; }

  PyUniswapV3Action action;
};

// A pool payload's action: read as a raw action first and, when that fails, as a user action
// (the names of the two forms never coincide); else "data did not match any variant of untagged
// enum UserOrRaw".
using UserOrRaw = std::variant<RawUniswapV3Action, PyUniswapV3Action>;
records::Result<UserOrRaw> read_user_or_raw(const records::Content& payload);

// What the requests of one batch of generated actions share: the target protocol, the source
// text, and optionally the sender and the order (set per action by the caller when they vary).
struct RequestTemplate {
  types::IdentifierOrAddr protocol;
  types::SharedStr source;
  std::optional<types::AddressBytes> sender;
  std::optional<double> order;
};

// A request carrying the raw action: sender from the template, else the address that an actor
// named like the source text has; order from the template, else 0.0.
ledger::TxRequest to_request(const RequestTemplate& request_template, RawUniswapV3Action action);

// Maps rows to requests in row order, stopping at the first row whose mapping fails (the requests
// built so far are dropped). `map` returns tl::expected<ledger::TxRequest, E>.
template <class Rows, class Map>
auto collect_requests(const Rows& rows, Map&& map)
    -> tl::expected<std::vector<ledger::TxRequest>,
                    typename std::invoke_result_t<Map&, decltype(*std::begin(rows))>::error_type> {
  std::vector<ledger::TxRequest> out;
  for (const auto& row : rows) {
    auto request = map(row);
    if (!request) return tl::unexpected(std::move(request.error()));
    out.push_back(std::move(*request));
  }
  return out;
}

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::RawUniswapV3ActionPayload> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::RawUniswapV3ActionPayload& p) { write_value(w, p.action); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::RawUniswapV3ActionPayload& out) {
    return Codec<uniswap_v3::actions::RawUniswapV3Action>::read(r, t, out.action);
  }
};

template <>
struct Codec<uniswap_v3::actions::PyUniswapV3ActionPayload> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::PyUniswapV3ActionPayload& p) { write_value(w, p.action); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::PyUniswapV3ActionPayload& out) {
    return Codec<uniswap_v3::actions::PyUniswapV3Action>::read(r, t, out.action);
  }
};

}  // namespace corvane::records
