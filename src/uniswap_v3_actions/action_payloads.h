#pragma once

// Pool actions as transaction payloads: the raw and the user form, each registered under its
// type name so that requests carrying them are read and written in every record format.

#include <string>
#include <string_view>
#include <variant>

#include "records/content.h"
#include "records/error.h"
#include "simulator/tx_request.h"
#include "uniswap_v3_actions/raw_action.h"
#include "uniswap_v3_actions/user_action.h"

namespace corvane::uniswap_v3 {

class RawUniswapV3ActionPayload final : public simulator::PayloadImpl<RawUniswapV3ActionPayload> {
 public:
  RawUniswapV3ActionPayload() = default;
  explicit RawUniswapV3ActionPayload(RawUniswapV3Action a) : action(std::move(a)) {}
  std::string debug() const override { return action.debug(); }
  std::string_view type_name() const noexcept override { return RawUniswapV3Action::kPayloadTypeName; }

  RawUniswapV3Action action;
};

class PyUniswapV3ActionPayload final : public simulator::PayloadImpl<PyUniswapV3ActionPayload> {
 public:
  PyUniswapV3ActionPayload() = default;
  explicit PyUniswapV3ActionPayload(PyUniswapV3Action a) : action(std::move(a)) {}
  std::string debug() const override { return action.debug(); }
  std::string_view type_name() const noexcept override { return PyUniswapV3Action::kPayloadTypeName; }

  PyUniswapV3Action action;
};

// Installs the readers of both payload kinds in the engine's payload registry; called once at
// start-up, before any request is read. False when the registry does not list a kind.
bool install_action_payload_readers();

// A pool payload's action: read as a raw action first and, when that fails, as a user action
// (the names of the two forms never coincide); else "data did not match any variant of untagged
// enum UserOrRaw".
using UserOrRaw = std::variant<RawUniswapV3Action, PyUniswapV3Action>;
records::Result<UserOrRaw> read_user_or_raw(const records::Content& payload);

}  // namespace corvane::uniswap_v3

namespace corvane::records {

template <>
struct Codec<uniswap_v3::RawUniswapV3ActionPayload> {
  template <class W>
  static void write(W& w, const uniswap_v3::RawUniswapV3ActionPayload& p) { write_value(w, p.action); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::RawUniswapV3ActionPayload& out) {
    return Codec<uniswap_v3::RawUniswapV3Action>::read(r, t, out.action);
  }
};

template <>
struct Codec<uniswap_v3::PyUniswapV3ActionPayload> {
  template <class W>
  static void write(W& w, const uniswap_v3::PyUniswapV3ActionPayload& p) { write_value(w, p.action); }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::PyUniswapV3ActionPayload& out) {
    return Codec<uniswap_v3::PyUniswapV3Action>::read(r, t, out.action);
  }
};

}  // namespace corvane::records
