/*
 * Holds the payload-kind registry, the debug text of JSON values and the out-of-line members of
 * GenericPayload and TxRequest. It also defines the tagged record codec for boxed payloads. On
 * write, a payload becomes a one-key map from its type name to its own record. On read, the key is
 * looked up in the registry and the value goes to that kind's reader for the current format. Kinds
 * whose readers are still null fail with an error.
 */
#include "ledger/tx_request.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "records/compiled_codec_impl.h"
#include "ledger/wallet.h"
#include "types/debug_text.h"

namespace corvane::ledger {

namespace {

// The registry: a fixed table in byte order of the names. Readers of kinds owned by other
// components are installed at start-up, before any request is read.
std::array<PayloadKind, 4>& registry() {
  // Only GenericPayload has readers from the start; the other three names keep null readers until
  // install_payload_readers fills them.
  static std::array<PayloadKind, 4> kinds = {
      PayloadKind{GenericPayload::kTypeName, &read_payload_as<GenericPayload, records::JsonReader>,
                  &read_payload_as<GenericPayload, records::MsgpackReader>,
                  &read_payload_as<GenericPayload, records::ContentReader>},
      PayloadKind{"PyObject"},
      PayloadKind{"PyUniswapV3Action"},
      PayloadKind{"RawUniswapV3Action"},
  };
  return kinds;
}

std::mutex& registry_mutex() {
  // Serialises installs into the shared table.
  static std::mutex m;
  return m;
}

// Appends to out recursively, so nested arrays and objects are written into one buffer.
void append_json_debug(std::string& out, const records::Content& v) {
  using K = records::Content::Kind;
  switch (v.kind()) {
    case K::Null: out += "Null"; return;
    case K::Bool: out += *v.get<bool>() ? "Bool(true)" : "Bool(false)"; return;
    case K::U64: out += fmt::format("Number({})", *v.get<std::uint64_t>()); return;
    case K::I64: out += fmt::format("Number({})", *v.get<std::int64_t>()); return;
    case K::F64: out += "Number(" + float_debug(*v.get<double>()) + ")"; return;
    case K::String: out += "String(" + types::debug_quoted(*v.get<std::string>()) + ")"; return;
    // Bytes print like an array of numbers: bytes {1, 255} give "Array [Number(1), Number(255)]".
    case K::Bytes: {
      out += "Array [";
      const auto& data = v.get<records::Content::Bytes>()->data;
      for (std::size_t i = 0; i < data.size(); ++i) {
        out += i == 0 ? "" : ", ";
        // The cast to unsigned char keeps byte 0xff at 255 on platforms where char is signed.
        out += fmt::format("Number({})", static_cast<unsigned char>(data[i]));
      }
      out += "]";
      return;
    }
    case K::Seq: {
      out += "Array [";
      const auto& seq = *v.get<records::Content::Seq>();
      for (std::size_t i = 0; i < seq.size(); ++i) {
        out += i == 0 ? "" : ", ";
        append_json_debug(out, seq[i]);
      }
      out += "]";
      return;
    }
    case K::Map: {
      out += "Object {";
      const auto& map = *v.get<records::Content::Map>();
      for (std::size_t i = 0; i < map.size(); ++i) {
        out += i == 0 ? "" : ", ";
        // String keys are quoted bare; any other key prints in its value form, such as Number(1).
        if (const auto* key = map[i].first.get<std::string>()) {
          out += types::debug_quoted(*key);
        } else {
          append_json_debug(out, map[i].first);
        }
        out += ": ";
        append_json_debug(out, map[i].second);
      }
      out += "}";
      return;
    }
  }
}

}  // namespace

// A view over the static table, valid for the whole program.
std::span<const PayloadKind> payload_kinds() { return registry(); }

// Matches by name and copies all three reader pointers, null ones included, into the first entry
// with that name; an unknown name leaves the table as it was.
bool install_payload_readers(const PayloadKind& readers) {
  std::lock_guard lock(registry_mutex());
  for (auto& kind : registry()) {
    if (kind.name != readers.name) continue;
    kind.read_json = readers.read_json;
    kind.read_msgpack = readers.read_msgpack;
    kind.read_content = readers.read_content;
    return true;
  }
  return false;
}

std::string json_value_debug(const records::Content& value) {
  std::string out;
  append_json_debug(out, value);
  return out;
}

types::Identifier GenericPayload::placeholder_name() {
  // Built once on first use and copied out on each call.
  static const types::Identifier name = *types::Identifier::make(std::string_view("_"));
  return name;
}

std::string GenericPayload::debug() const {
  // For example: GenericPayload { name: <name debug>, args: {<key debug>: Number(1)} }.
  std::string out = "GenericPayload { name: " + name.debug() + ", args: {";
  bool first = true;
  for (const auto& [key, value] : args) {
    out += first ? "" : ", ";
    first = false;
    out += key.debug();
    out += ": ";
    append_json_debug(out, value);
  }
  out += "} }";
  return out;
}

bool operator==(const GenericPayload& a, const GenericPayload& b) {
  // The arguments are compared pairwise in iteration order, so the same entries in a different
  // order compare unequal.
  if (!(a.name == b.name) || a.args.size() != b.args.size()) return false;
  auto ia = a.args.begin();
  auto ib = b.args.begin();
  for (; ia != a.args.end(); ++ia, ++ib) {
    if (!(ia->first == ib->first) || !(ia->second == ib->second)) return false;
  }
  return true;
}

types::IdentifierOrAddr TxRequest::placeholder_protocol() { return GenericPayload::placeholder_name(); }

// The texts and the other fields are copied, origin included; the payload is deep-copied through
// clone, and a null payload stays null.
TxRequest::TxRequest(const TxRequest& other)
    : protocol(other.protocol),
      source(other.source),
      sender(other.sender),
      order(other.order),
      payload(other.payload ? other.payload->clone() : nullptr),
      origin(other.origin) {}

TxRequest& TxRequest::operator=(const TxRequest& other) {
  // Copy, then move-assign, so the copy constructor's payload cloning is reused; self-assignment
  // does nothing.
  if (this != &other) *this = TxRequest(other);
  return *this;
}

std::string TxRequest::debug() const {
  // origin is left out of the debug text.
  return "TxRequest { protocol: " + protocol.debug() + ", source: " + source.debug() +
         ", sender: " + sender.debug() + ", order: " + float_debug(order) +
         ", payload: " + (payload ? payload->debug() : std::string("None")) + " }";
}

std::string tx_request_to_json(const TxRequest& request) { return records::to_json(request); }

records::Result<TxRequest> tx_request_from_json(std::string_view text, records::ReadOptions options) {
  return records::from_json<TxRequest>(text, options);
}

records::Result<std::vector<TxRequest>> tx_requests_from_json(std::string_view text, records::ReadOptions options) {
  return records::from_json<std::vector<TxRequest>>(text, options);
}

}  // namespace corvane::ledger

namespace corvane::ledger::codecs {

// Writes and reads a BoxedPayload: null as a null value, otherwise as a map with one entry from
// the type name to the payload's record.
struct BoxedPayloadCodec {
  template <class W>
  static void write(W& w, const BoxedPayload& p) {
    if (!p) {
      w.null();
      return;
    }
    w.begin_map(1);
    w.key(p->type_name());
    // JSON and MessagePack writers get the payload's own write; any other writer receives its JSON
    // value, which is null content when the record has no JSON form.
    if constexpr (std::is_same_v<W, records::JsonWriter> || std::is_same_v<W, records::MsgpackWriter>) {
      p->write(w);
    } else {
      records::write_value(w, p->to_json_value());
    }
    w.end_map();
  }

  template <class R>
  static records::Status read(R& r, records::Token& t, BoxedPayload& out) {
    // Anything but a map is rejected as the wrong type for "dyn TxRequestPayload".
    if (t.kind != records::Tok::Map) {
      return records::fail(r.invalid_type(t, "dyn " + std::string(kPayloadInterface), records::Want::Other));
    }
    // Starts as a failure so that it holds a value until the entry callback replaces it.
    records::Result<BoxedPayload> payload = records::fail(records::Error::custom(""));
    auto entry = [&](records::Token& key) -> records::Status {
      std::string_view tag;
      if (auto st = records::read_text(r, key, tag); !st) return st;
      const auto kinds = payload_kinds();
      const PayloadKind* kind = nullptr;
      // A linear scan of the registered names; a tag matching none leaves kind null.
      for (const auto& k : kinds) {
        if (k.name == tag) kind = &k;
      }
      if (kind == nullptr) {
        std::string_view names[8];
        std::size_t n = 0;
        for (const auto& k : kinds) names[n++] = k.name;
        // The unknown-variant error lists every registered name.
        return records::fail(r.error(records::Error::unknown_variant(tag, names, n)));
      }
      // The value token after the tag is passed to the kind's reader.
      auto value = r.next();
      if (!value) return records::fail(std::move(value.error()));
      // The reader pointer is chosen at compile time by reader type; any other reader type gets an
      // error.
      if constexpr (std::is_same_v<R, records::JsonReader>) {
        payload = read_with(r, *value, kind->read_json, kind->name);
      } else if constexpr (std::is_same_v<R, records::MsgpackReader>) {
        payload = read_with(r, *value, kind->read_msgpack, kind->name);
      } else if constexpr (std::is_same_v<R, records::ContentReader>) {
        payload = read_with(r, *value, kind->read_content, kind->name);
      } else {
        payload = records::fail(r.error(records::Error::custom("payloads cannot be read from this format")));
      }
      if (!payload) return records::fail(std::move(payload.error()));
      return {};
    };
    // none reports a map without entries; surplus reports one with more than one key.
    auto none = [&] { return r.error(records::Error::custom("expected externally tagged dyn " + std::string(kPayloadInterface))); };
    auto surplus = [&] { return r.error(records::single_key_fault()); };
    if (auto st = records::read_single_entry(r, t, entry, none, surplus); !st) return st;
    // Reached only when read_single_entry succeeded, after the entry callback stored a payload.
    out = std::move(*payload);
    return {};
  }

  template <class R>
  static records::Result<BoxedPayload> read_with(R& r, records::Token& value, PayloadReader<R> reader,
                                                 std::string_view name) {
    // A null reader means the owning component has not installed this kind's readers.
    if (reader == nullptr) {
      return records::fail(
          r.error(records::Error::custom("payload kind " + std::string(name) + " is not available in this build")));
    }
    return reader(r, value);
  }
};

}  // namespace corvane::ledger::codecs

namespace corvane::records {

// Explicit instantiations produce the compiled writers and readers of both types in this file.
template struct CompiledWriter<ledger::BoxedPayload, ledger::codecs::BoxedPayloadCodec>;
template struct CompiledReader<ledger::BoxedPayload, ledger::codecs::BoxedPayloadCodec>;
template struct CompiledWriter<ledger::TxRequest>;
template struct CompiledReader<ledger::TxRequest>;

}  // namespace corvane::records
