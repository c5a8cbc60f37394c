#pragma once

// TxRequest: the unit of work of the engine. Generators return requests for a block; the engine
// sorts them into the mem-pool by `order` and hands each to the protocol it names, which executes
// the payload on behalf of the sender's wallet. The payload is an open interface: each protocol
// model (and the Python layer) brings its own action types, registered under a fixed type name
// that tags the payload in every record format.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>

#include "records/codec.h"
#include "records/compiled_codec.h"
#include "records/content.h"
#include "records/content_reader.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "ledger/eth_addr.h"
#include "ledger/value_codecs.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace corvane::ledger {

class TxRequestPayload {
 public:
  virtual ~TxRequestPayload() = default;

  // Type inspection: protocols test whether a payload is one of their own action types.
  virtual const std::type_info& type() const noexcept = 0;
  virtual const void* as_any() const noexcept = 0;
  virtual void* as_any_mut() noexcept = 0;
  template <class T>
  const T* downcast() const noexcept {
    return type() == typeid(T) ? static_cast<const T*>(as_any()) : nullptr;
  }
  template <class T>
  T* downcast_mut() noexcept {
    return type() == typeid(T) ? static_cast<T*>(as_any_mut()) : nullptr;
  }

  virtual std::string debug() const = 0;
  virtual std::unique_ptr<TxRequestPayload> clone() const = 0;

  // The implementation's own record, through each record writer.
  virtual void write(records::JsonWriter& w) const = 0;
  virtual void write(records::MsgpackWriter& w) const = 0;

  // The payload as a JSON value; null when its record has no JSON form.
  virtual records::Content to_json_value() const = 0;
  // The registered type name: the tag of the written form.
  virtual std::string_view type_name() const noexcept = 0;
};

using BoxedPayload = std::unique_ptr<TxRequestPayload>;

// Implements the mechanical part of the interface for a payload type that the record framework
// can write (a described record): type inspection, copy, writing and the JSON value.
template <class Derived>
class PayloadImpl : public TxRequestPayload {
 public:
  const std::type_info& type() const noexcept override { return typeid(Derived); }
  const void* as_any() const noexcept override { return static_cast<const Derived*>(this); }
  void* as_any_mut() noexcept override { return static_cast<Derived*>(this); }
  BoxedPayload clone() const override { return std::make_unique<Derived>(self()); }
  void write(records::JsonWriter& w) const override { records::write_value(w, self()); }
  void write(records::MsgpackWriter& w) const override { records::write_value(w, self()); }
  records::Content to_json_value() const override {
    // Through the JSON text, so the value is exactly what the JSON writer gives.
    auto content = records::from_json<records::Content>(records::to_json(self()));
    return content ? std::move(*content) : records::Content();
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// ---- the payload registry -----------------------------------------------------------------------

template <class R>
using PayloadReader = records::Result<BoxedPayload> (*)(R& reader, records::Token& value);

// One registered payload kind: its name and its readers. Kinds whose implementation lives in
// another component are listed with their names from the start and get their readers when that
// component installs them.
struct PayloadKind {
  std::string_view name;
  PayloadReader<records::JsonReader> read_json = nullptr;
  PayloadReader<records::MsgpackReader> read_msgpack = nullptr;
  PayloadReader<records::ContentReader> read_content = nullptr;
};

inline constexpr std::string_view kPayloadInterface = "TxRequestPayload";

// The registered kinds, in byte order of their names: "GenericPayload", "PyObject",
// "PyUniswapV3Action", "RawUniswapV3Action".
std::span<const PayloadKind> payload_kinds();
// Installs the readers of a registered kind (called once at start-up by the component that owns
// it); false when the name is not registered.
bool install_payload_readers(const PayloadKind& readers);

// Reads the reader's record of a payload type T (any type with a record codec).
template <class T, class R>
records::Result<BoxedPayload> read_payload_as(R& r, records::Token& t) {
  auto value = std::make_unique<T>();
  if (auto st = records::Codec<T>::read(r, t, *value); !st) return records::fail(std::move(st.error()));
  return BoxedPayload(std::move(value));
}

// ---- GenericPayload ---------------------------------------------------------------------------

using GenericArgs = records::OrderedMap<types::Identifier, records::Content>;

// A named action with named JSON arguments: what configured generators produce and any protocol
// can read.
class GenericPayload final : public PayloadImpl<GenericPayload> {
 public:
  static constexpr std::string_view kTypeName = "GenericPayload";

  types::Identifier name = placeholder_name();
  GenericArgs args;

  GenericPayload() = default;
  GenericPayload(types::Identifier n, GenericArgs a) : name(std::move(n)), args(std::move(a)) {}

  static types::Identifier placeholder_name();
  std::string debug() const override;
  std::string_view type_name() const noexcept override { return kTypeName; }
  friend bool operator==(const GenericPayload& a, const GenericPayload& b);
};

// Debug text of a JSON value: Null, Bool(true), Number(1), String("a"), Array [..], Object {..}.
std::string json_value_debug(const records::Content& value);

// ---- TxRequest ------------------------------------------------------------------------------------

struct TxRequest {
  types::IdentifierOrAddr protocol = placeholder_protocol();
  types::SharedStr source;
  EthAddr sender;
  double order = 0.0;
  BoxedPayload payload;
  // The id of the generator whose step produced the request, stamped by the engine when it
  // collects a block's requests; empty for a request that reaches a protocol any other way. It is
  // in neither the stored nor the debug form: a generator cannot choose it, so protocols may grant
  // rights by it (a replay generator acting for other accounts), unlike `source`.
  types::SharedStr origin;

  TxRequest() = default;
  TxRequest(types::IdentifierOrAddr p, types::SharedStr s, EthAddr from, double o, BoxedPayload pl)
      : protocol(std::move(p)), source(std::move(s)), sender(from), order(o), payload(std::move(pl)) {}
  // A copy shares the texts and copies the payload.
  TxRequest(const TxRequest& other);
  TxRequest& operator=(const TxRequest& other);
  TxRequest(TxRequest&&) noexcept = default;
  TxRequest& operator=(TxRequest&&) noexcept = default;

  static types::IdentifierOrAddr placeholder_protocol();
  // TxRequest { protocol: .., source: .., sender: EthAddr(0x..), order: 1.0, payload: .. }
  std::string debug() const;
};

// Record texts of a request (compact JSON) and their readers.
std::string tx_request_to_json(const TxRequest& request);
// Our own files write a non-finite `order` as null: read them with `null_float_as_nan` set.
records::Result<TxRequest> tx_request_from_json(std::string_view text, records::ReadOptions options = {});
records::Result<std::vector<TxRequest>> tx_requests_from_json(std::string_view text,
                                                             records::ReadOptions options = {});

namespace codecs {
struct BoxedPayloadCodec;  // the payloads' tagged form, in tx_request.cc
}  // namespace codecs

}  // namespace corvane::ledger

namespace corvane::records {

// The tagged form: a record with one key, the registered type name, whose value is the payload's
// own record. Compiled once, in tx_request.cc.
template <>
struct Codec<ledger::BoxedPayload> : CompiledCodec<ledger::BoxedPayload, ledger::codecs::BoxedPayloadCodec> {};

template <>
struct Describe<ledger::GenericPayload> {
  // Argument names read leniently, into a valid placeholder first; a repeated name replaces the value.
  struct ArgNameKey : ledger::codecs::LenientText<types::Identifier> {
    static types::Identifier initial_key() { return ledger::GenericPayload::placeholder_name(); }
  };
  using ArgsCodec = KeyedMapCodec<ledger::GenericArgs, ArgNameKey>;
  static constexpr auto describe() {
    using T = ledger::GenericPayload;
    return record<T>("GenericPayload", field("name", &T::name), field_with<ArgsCodec>("args", &T::args));
  }
};

template <>
struct Describe<ledger::TxRequest> {
  static constexpr auto describe() {
    using T = ledger::TxRequest;
    return record<T>("TxRequest", field("protocol", &T::protocol), field("source", &T::source),
                     field("sender", &T::sender), field("order", &T::order), field("payload", &T::payload));
  }
};
// Compiled once, in tx_request.cc.
template <>
struct Codec<ledger::TxRequest, void> : CompiledCodec<ledger::TxRequest> {};

}  // namespace corvane::records
