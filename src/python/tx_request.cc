// `TxRequest` and the conversions of a request between Python and the engine.
#include "python/tx_request.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "errors/chained_error.h"
#include "python/class_cells.h"
#include "python/object_payload.h"
#include "python/python_content.h"
#include "python/process_cells.h"
#include "python/tracing.h"
#include "records/byte_leaves.h"
#include "records/content_reader.h"
#include "ledger/address_book.h"

namespace corvane::python {

namespace {

constexpr const char* kTxRequestTarget = "corvane::tx_request";

// Requests name the same few protocols, sources and senders again and again: what a text gave is
// kept (under the GIL, which every caller holds), so a request seen before makes no hash of an
// address and parses no text. At most kInternLimit texts each; past that the table starts again.
constexpr std::size_t kInternLimit = 1024;

template <class V>
class Interned {
 public:
  // The kept value of `text`, or `make(text)` kept when it succeeds (an optional or expected).
  template <class Make>
  auto get(std::string_view text, Make make) -> decltype(make(text)) {
    // Mostly the text of the previous request: compared before anything is hashed.
    if (last_ != nullptr && last_->first == text) return last_->second;
    if (auto it = map_.find(text); it != map_.end()) {
      last_ = &*it;
      return it->second;
    }
    auto made = make(text);
    if (made) {
      if (map_.size() >= kInternLimit) map_.clear();
      last_ = &*map_.emplace(std::string(text), *made).first;
    }
    return made;
  }

 private:
  // Looked up by a view of the text, so that a text seen before is not copied first.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, V, Hash, std::equal_to<>> map_;
  const std::pair<const std::string, V>* last_ = nullptr;  // an entry of map_ (nodes stay in place)
};

}  // namespace

// What the engine's request takes of a request's texts, each kept per text (see Interned).
struct ResolvedTexts {
  types::IdentifierOrAddr protocol;
  ledger::EthAddr sender;
  types::SharedStr source;
};

// --- requests made from str objects seen before ---------------------------------------------------

// A generator names the same protocol and actor at every block, mostly with the very same str
// objects (the literals of its code, the names it keeps): `new_random` remembers, per pair of
// interned str objects, the texts it read from them, the sender it found for the actor and what
// the engine's reading resolves the texts to, so that a request made from the same pair again
// reads and resolves nothing. An entry holds references to its two str objects: while it is there
// no other str can have their addresses, and a str's text never changes, so the pair of objects
// alone tells the texts. A request keeps the entry it came from with the entry's generation; an
// entry taken over by another pair gets a new generation, and a request whose texts are changed
// forgets its entry. Under the interpreter lock, as every caller.
struct KnownTexts {
  PyObject* protocol_object = nullptr;  // references held by the entry
  PyObject* source_object = nullptr;
  std::uint64_t generation = 0;  // 0: the entry is empty
  std::string protocol;
  std::string source;
  types::SharedStr sender;
  // resolve_texts of these texts; nullopt when they do not resolve (the reading then fails as usual).
  std::optional<ResolvedTexts> resolved;
  // The copies of `sender` and of the resolved protocol and source that every request made from
  // the entry takes, counted ahead; the entry holds the texts (mutable: a request refers to its
  // entry as const; used under the interpreter lock, as the entry).
  mutable types::SharedStr::Stock sender_copies;
  mutable types::SharedStr::Stock protocol_copies;
  mutable types::SharedStr::Stock source_copies;
};

namespace {

// The texts of `request` resolved: ParseError or ParseAddrError. Runs no Python code.
tl::expected<ResolvedTexts, ModuleError> resolve_texts(const PyTxRequest& request) {
  // Texts taken unchanged from str objects seen before: resolved when those were first seen.
  if (const KnownTexts* known = request.known;
      known != nullptr && known->generation == request.known_generation && known->resolved) {
    const ResolvedTexts& resolved = *known->resolved;
    return ResolvedTexts{types::IdentifierOrAddr::sharing(resolved.protocol, known->protocol_copies.take()),
                         resolved.sender, known->source_copies.take()};
  }
  static Interned<types::IdentifierOrAddr> protocols;
  static Interned<ledger::EthAddr> senders;
  static Interned<types::SharedStr> sources;
  auto protocol = protocols.get(request.protocol, [](std::string_view text) {
    return types::IdentifierOrAddr::from_str(std::string(text));
  });
  if (!protocol) return tl::make_unexpected(ModuleError::typed(ModuleErrorKind::Parse, protocol.error()));
  auto sender = senders.get(request.sender.as_str(), [](std::string_view text) { return parse_address(text); });
  if (!sender) return tl::make_unexpected(parse_addr_error());
  auto source = *sources.get(request.source, [](std::string_view text) {
    return std::optional<types::SharedStr>(types::SharedStr(text));
  });
  return ResolvedTexts{std::move(*protocol), *sender, std::move(source)};
}

// --- the class -----------------------------------------------------------------------------------

constexpr const char* kTxRequestNewNames[] = {"protocol", "source", "sender", "payload"};
constexpr ArgumentSpec kTxRequestNew{"__new__", "TxRequest", kTxRequestNewNames, 4, 4};
constexpr const char* kOrderNames[] = {"protocol", "source", "sender", "order", "payload"};
constexpr ArgumentSpec kNewWithOrder{"new_with_order", "TxRequest", kOrderNames, 5, 5};
constexpr const char* kRandomNames[] = {"protocol", "source", "payload"};
constexpr ArgumentSpec kNewRandom{"new_random", "TxRequest", kRandomNames, 3, 3};

// The texts of the constructors, converted in parameter order (views of the arguments' own
// UTF-8 texts: copied once, into the new request).
struct Texts {
  std::string_view protocol;
  std::string_view source;
  std::string_view sender;
};
std::optional<Texts> texts_of(PyObject* protocol, PyObject* source, PyObject* sender) {
  Texts out;
  auto p = convert_str_view(protocol, "protocol");
  if (!p) return std::nullopt;
  out.protocol = *p;
  auto s = convert_str_view(source, "source");
  if (!s) return std::nullopt;
  out.source = *s;
  if (sender) {
    auto from = convert_str_view(sender, "sender");
    if (!from) return std::nullopt;
    out.sender = *from;
  }
  return out;
}

// A new request of `type` (nullptr: the class) filled in place, so that its texts are copied once.
PyObject* make_request(PyTypeObject* type, const Texts& texts, types::SharedStr sender, double order,
                       PyObject* payload) {
  return kTxRequestClass.new_instance_made(type, [&] {
    return PyTxRequest{std::string(texts.protocol), std::string(texts.source), std::move(sender), order,
                       PyRef(payload)};
  });
}

PyObject* tx_new(PyTypeObject* subtype, PyObject* const* p) {
  auto texts = texts_of(p[0], p[1], p[2]);
  if (!texts) return nullptr;
  return make_request(subtype, *texts, types::SharedStr(texts->sender), 0.0, p[3]);
}

PyObject* tx_new_with_order(PyObject*, PyObject* const* p) {
  auto texts = texts_of(p[0], p[1], p[2]);
  if (!texts) return nullptr;
  auto order = convert_f64(p[3], "order");
  if (!order) return nullptr;
  return make_request(nullptr, *texts, types::SharedStr(texts->sender), *order, p[4]);
}

// The checksum text of the address the address book gives an actor of this name.
types::SharedStr sender_of(std::string_view source) {
  static Interned<types::SharedStr> senders;
  return *senders.get(source, [](std::string_view name) {
    return std::optional<types::SharedStr>(ledger::AddressBook::address_of(std::string(name)).to_checksum());
  });
}

// The entry of `new_random`'s protocol and source (see KnownTexts), made when the pair is new;
// nullptr when they are not two interned exact str objects or a text cannot be read (nothing
// pending: the reading of the texts then reports it).
const KnownTexts* known_texts(PyObject* protocol, PyObject* source) {
  if (!PyUnicode_CheckExact(protocol) || !PyUnicode_CheckExact(source) || !PyUnicode_CHECK_INTERNED(protocol) ||
      !PyUnicode_CHECK_INTERNED(source)) {
    return nullptr;
  }
  static std::array<KnownTexts, 16> entries;
  static std::uint64_t generations = 0;
  const auto slot = (reinterpret_cast<std::uintptr_t>(protocol) >> 4) ^ (reinterpret_cast<std::uintptr_t>(source) >> 3);
  KnownTexts& entry = entries[slot % entries.size()];
  if (entry.protocol_object == protocol && entry.source_object == source) return &entry;
  auto texts = texts_of(protocol, source, nullptr);
  if (!texts) {
    PyErr_Clear();
    return nullptr;
  }
  PyTxRequest probe{std::string(texts->protocol), std::string(texts->source), sender_of(texts->source), 0.0, PyRef()};
  auto resolved = resolve_texts(probe);
  Py_INCREF(protocol);
  Py_INCREF(source);
  PyObject* previous_protocol = std::exchange(entry.protocol_object, protocol);
  PyObject* previous_source = std::exchange(entry.source_object, source);
  entry.generation = ++generations;
  entry.protocol = std::move(probe.protocol);
  entry.source = std::move(probe.source);
  entry.sender = std::move(probe.sender);
  entry.sender_copies = types::SharedStr::Stock(entry.sender);
  if (resolved) {
    entry.resolved.emplace(std::move(*resolved));
    entry.protocol_copies = types::SharedStr::Stock(entry.resolved->protocol.text());
    entry.source_copies = types::SharedStr::Stock(entry.resolved->source);
  } else {
    entry.resolved.reset();
    entry.protocol_copies = types::SharedStr::Stock();
    entry.source_copies = types::SharedStr::Stock();
  }
  Py_XDECREF(previous_protocol);  // a str's release runs no Python code
  Py_XDECREF(previous_source);
  // The references die with the interpreter that made them.
  forget_at_finalize(&entries, [] {
    for (KnownTexts& each : entries) {
      each.protocol_object = nullptr;
      each.source_object = nullptr;
      each.generation = 0;
    }
  });
  return &entry;
}

PyObject* tx_new_random(PyObject*, PyObject* const* p) {
  if (const KnownTexts* known = known_texts(p[0], p[1])) {
    return kTxRequestClass.new_instance_made(nullptr, [&] {
      return PyTxRequest{known->protocol, known->source, known->sender_copies.take(), 0.0, PyRef(p[2]), known,
                         known->generation};
    });
  }
  auto texts = texts_of(p[0], p[1], nullptr);
  if (!texts) return nullptr;
  return make_request(nullptr, *texts, sender_of(texts->source), 0.0, p[2]);
}

PyObject* get_protocol(const PyTxRequest& v) { return text_to_py(v.protocol); }
PyObject* get_source(const PyTxRequest& v) { return text_to_py(v.source); }
PyObject* get_sender(const PyTxRequest& v) { return text_to_py(v.sender.as_str()); }
PyObject* get_order(const PyTxRequest& v) { return PyFloat_FromDouble(v.order); }
PyObject* get_payload(const PyTxRequest& v) { return Py_NewRef(v.payload.get()); }

// A text set is no longer the one the request's known entry tells.
void set_protocol(PyTxRequest& v, std::string&& text) {
  v.protocol = std::move(text);
  v.known = nullptr;
}
void set_source(PyTxRequest& v, std::string&& text) {
  v.source = std::move(text);
  v.known = nullptr;
}
void set_sender(PyTxRequest& v, std::string&& text) {
  v.sender = types::SharedStr(text);
  v.known = nullptr;
}
void set_order(PyTxRequest& v, double&& order) { v.order = order; }
std::optional<PyRef> convert_payload_ref(PyObject* object, const char*) { return PyRef(object); }
void set_payload(PyTxRequest& v, PyRef&& object) { v.payload = std::move(object); }

template <PyObject* (*Get)(const PyTxRequest&)>
constexpr getter kGet = &property_get<PyTxRequest, kTxRequestClass, Get>;
template <void (*Assign)(PyTxRequest&, std::string&&)>
constexpr setter kSetText = &property_set<PyTxRequest, kTxRequestClass, std::string, convert_str, Assign>;

PyGetSetDef kTxRequestGetSet[] = {
    {"protocol", kGet<get_protocol>, kSetText<set_protocol>, "", const_cast<char*>("protocol")},
    {"source", kGet<get_source>, kSetText<set_source>, "", const_cast<char*>("source")},
    {"sender", kGet<get_sender>, kSetText<set_sender>, "", const_cast<char*>("sender")},
    {"order", kGet<get_order>, &property_set<PyTxRequest, kTxRequestClass, double, convert_f64, set_order>, "",
     const_cast<char*>("order")},
    {"payload", kGet<get_payload>, &property_set<PyTxRequest, kTxRequestClass, PyRef, convert_payload_ref, set_payload>,
     "", const_cast<char*>("payload")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kTxRequestMethods[] = {
    {"new_with_order", as_cfunction(&fast_method<kNewWithOrder, tx_new_with_order>),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, "new_with_order(protocol, source, sender, order, payload)\n--\n\n"},
    {"new_random", as_cfunction(&fast_method<kNewRandom, tx_new_random>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "new_random(protocol, source, payload)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// A generator makes requests at every block and the engine drops them right after reading them:
// freed requests are kept for the next ones.
ClassSpec tx_request_spec() {
  ClassSpec spec = catalogue_spec("TxRequest", kTxRequestMethods, kTxRequestGetSet,
                                  {{Py_tp_new, reinterpret_cast<void*>(&constructor<kTxRequestNew, tx_new>)}});
  spec.keep_freed = 64;
  return spec;
}

const ClassSpec kTxRequestSpec = tx_request_spec();

// --- extraction ----------------------------------------------------------------------------------

// The texts this file looks up in Python objects: the five attributes of a request, then the two
// keys of a dict payload. Each is made once for the life of the interpreter.
enum class Name { Protocol, Source, Sender, Order, Payload, PayloadName, PayloadArgs };

PyObject* name_object(Name which) {
  static constexpr const char* kNames[] = {"protocol", "source", "sender", "order", "payload", "name", "args"};
  static PyObject* names[std::size(kNames)] = {};
  PyObject*& name = names[static_cast<std::size_t>(which)];
  if (!name) {
    name = PyUnicode_InternFromString(kNames[static_cast<std::size_t>(which)]);
    forget_at_finalize(&name, [&name] { name = nullptr; });
  }
  return name;
}

PyObject* attribute_name(int index) { return name_object(static_cast<Name>(index)); }

bool field_failed(const char* field) {
  PyObject* cause = PyErr_GetRaisedException();
  PyErr_Format(PyExc_TypeError, "failed to extract field PyTxRequest.%s", field);
  PyObject* error = PyErr_GetRaisedException();
  PyException_SetCause(error, cause);
  PyErr_SetRaisedException(error);
  return false;
}

bool read_text(PyObject* object, int index, const char* field, std::string& out) {
  PyObject* value = PyObject_GetAttr(object, attribute_name(index));
  if (!value) return false;
  auto text = convert_str(value, nullptr);
  Py_DECREF(value);
  if (!text) return field_failed(field);
  out = std::move(*text);
  return true;
}

// --- payloads ------------------------------------------------------------------------------------

// A str as an identifier, or nullopt when it is not one (or not a str, or not UTF-8: left to the
// general reading, which reports it). Payloads name the same few actions and arguments again and
// again: each text is checked once, and its identifiers then share one buffer (hashed once).
std::optional<types::Identifier> identifier_of(PyObject* object) {
  if (!PyUnicode_Check(object)) return std::nullopt;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(object, &size);
  if (!text) {
    PyErr_Clear();
    return std::nullopt;
  }
  const std::string_view view(text, static_cast<std::size_t>(size));
  static Interned<types::Identifier> identifiers;
  return identifiers.get(view, [](std::string_view name) -> std::optional<types::Identifier> {
    auto identifier = types::Identifier::make(name);
    if (!identifier) return std::nullopt;
    return std::move(*identifier);
  });
}

// The same for an exact str, answered by the object itself when it was seen before. The same str
// objects come back with every request (the literals of the caller's code), in turns that defeat
// the table's last-text shortcut ("swap", "amount0_in", "swap", ...): a slot per object address
// holds a reference to the str it answers for, so while it is there no other str can have its
// address, and a str's text never changes: the object alone tells the identifier.
std::optional<types::Identifier> identifier_of_object(PyObject* object) {
  if (!PyUnicode_CheckExact(object)) return identifier_of(object);
  struct Slot {
    PyObject* object = nullptr;  // a reference held by the slot
    types::Identifier identifier;
    types::SharedStr::Stock copies;  // of `identifier`'s text, one taken by each payload
  };
  static std::array<Slot, 32> by_object;
  Slot& slot = by_object[(reinterpret_cast<std::uintptr_t>(object) >> 4) % by_object.size()];
  if (slot.object == object) return types::Identifier::sharing(slot.identifier, slot.copies.take());
  auto found = identifier_of(object);
  if (!found) return found;
  Py_INCREF(object);
  PyObject* previous = std::exchange(slot.object, object);
  slot.identifier = *found;
  slot.copies = types::SharedStr::Stock(slot.identifier.text());
  Py_XDECREF(previous);  // a str's release runs no Python code
  // The references die with the interpreter that made them.
  forget_at_finalize(&by_object, [] {
    for (Slot& each : by_object) each.object = nullptr;
  });
  return found;
}

// A dict's item (borrowed); a failed look-up counts as absent, as with the texts' own look-up.
PyObject* item_or_absent(PyObject* dict, Name key) {
  PyObject* item = PyDict_GetItemWithError(dict, name_object(key));
  if (!item) PyErr_Clear();
  return item;
}

// The "name" and "args" items of a dict of two entries (borrowed; nullptr when absent). The keys are mostly the
// very interned texts this file looks up (the caller's literals are interned): recognised by
// identity while walking the entries, which looks up nothing; any other key is looked up as usual.
void payload_items(PyObject* dict, PyObject*& name, PyObject*& args) {
  PyObject* const name_key = name_object(Name::PayloadName);
  PyObject* const args_key = name_object(Name::PayloadArgs);
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  // The dict has two entries (see the caller): no third step to find its end.
  for (int step = 0; step < 2 && PyDict_Next(dict, &position, &key, &value); ++step) {
    if (key == name_key) {
      name = value;
    } else if (key == args_key) {
      args = value;
    } else {
      name = item_or_absent(dict, Name::PayloadName);
      args = item_or_absent(dict, Name::PayloadArgs);
      return;
    }
  }
}

// The common payload {"name": <identifier>, "args": {<identifier>: value, ...}} read straight into
// the generic payload, with the values converted as the general reading converts them; nullptr
// (nothing pending) for anything else, which the general reading then reads, failures included.
std::unique_ptr<ledger::GenericPayload> plain_generic_payload(PyObject* dict) {
  if (PyDict_GET_SIZE(dict) != 2) return nullptr;
  PyObject* name = nullptr;
  PyObject* args = nullptr;
  payload_items(dict, name, args);
  if (!name || !args || !PyDict_Check(args)) return nullptr;
  auto action = identifier_of_object(name);
  if (!action) return nullptr;
  // Filled in place: the arguments are not moved into the payload afterwards.
  auto payload = std::make_unique<ledger::GenericPayload>(std::move(*action), ledger::GenericArgs());
  ledger::GenericArgs& entries = payload->args;
  const Py_ssize_t count = PyDict_GET_SIZE(args);
  entries.reserve(static_cast<std::size_t>(count));
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  // Keys that are exact strs are distinct texts, so distinct identifiers: each is new to the map
  // and goes straight to its end. From the first key of a str subclass on (two such keys may name
  // the same text), each is put as the general reading puts it.
  bool distinct = true;
  const auto put = [&](types::Identifier&& arg, auto&& content) {
    if (distinct) {
      entries.emplace_new(std::move(arg), std::forward<decltype(content)>(content));
    } else {
      entries.insert_or_assign(std::move(arg), records::Content(std::forward<decltype(content)>(content)));
    }
  };
  // No Python code runs while the entries are read (nothing can change the dict): after its
  // `count` entries there is no step left to take.
  for (Py_ssize_t i = 0; i < count && PyDict_Next(args, &position, &key, &value); ++i) {
    distinct = distinct && PyUnicode_CheckExact(key);
    auto arg = identifier_of_object(key);
    if (!arg) return nullptr;
    if (PyUnicode_CheckExact(value)) {
      // The usual value, an amount's text: the general reading's string, made without its detour.
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(value, &size);
      if (!text) {
        PyErr_Clear();
        return nullptr;
      }
      put(std::move(*arg), std::string_view(text, static_cast<std::size_t>(size)));
      continue;
    }
    // At the depth at which the general reading meets it: inside the "args" dict.
    auto content = content_from_python(value, 1);
    if (!content) {
      PyErr_Clear();
      return nullptr;
    }
    put(std::move(*arg), std::move(*content));
  }
  return payload;
}

// A `dict` payload as the generic payload: only "name" and "args" are read, other keys are not
// examined.
tl::expected<ledger::BoxedPayload, ModuleError> generic_payload(PyObject* dict) {
  if (auto plain = plain_generic_payload(dict)) return ledger::BoxedPayload(std::move(plain));
  records::Content::Map entries;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(dict, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) return tl::make_unexpected(pythonize_error("dict keys must be str"));
    const char* text = PyUnicode_AsUTF8(key);
    if (!text) {
      PyErr_Clear();
      return tl::make_unexpected(pythonize_error("dict keys must be valid UTF-8"));
    }
    const std::string_view name(text);
    if (name != "name" && name != "args") continue;
    auto content = content_from_python(value);
    if (!content) return tl::make_unexpected(pythonize_error(content.error()));
    entries.emplace_back(records::Content(name), std::move(*content));
  }
  auto payload = records::from_content<ledger::GenericPayload>(records::Content(std::move(entries)));
  if (!payload) return tl::make_unexpected(pythonize_error(payload.error().to_string()));
  return ledger::BoxedPayload(std::make_unique<ledger::GenericPayload>(std::move(*payload)));
}

tl::expected<ledger::BoxedPayload, ModuleError> engine_payload(PyRef payload) {
  PyObject* object = payload.get();
  if (PyDict_Check(object)) return generic_payload(object);
  // Any ordinary object has a readable `__class__`; one that has not did not come from Python code.
  PyObject* cls = PyObject_GetAttrString(object, "__class__");
  if (!cls) {
    PyErr_Clear();
    return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::DownCastPayload));
  }
  Py_DECREF(cls);
  return ledger::BoxedPayload(std::make_unique<PyObjectPayload>(std::move(payload)));
}

}  // namespace

PyClass<PyTxRequest> kTxRequestClass{kTxRequestSpec};

std::string PyTxRequest::debug() const {
  return fmt::format("PyTxRequest {{ protocol: {}, source: {}, sender: {}, order: {}, payload: {} }}",
                     errors::debug_quote(protocol), errors::debug_quote(source), errors::debug_quote(sender.as_str()), order,
                     static_cast<const void*>(payload.get()));
}

PyObject* new_tx_request(PyTxRequest value) { return kTxRequestClass.new_instance(std::move(value)); }

namespace {

// True when `type` reads the five fields through its own properties: the attribute look-up is the
// generic one and each name is one of the class's own descriptors. A class whose attributes were
// replaced reads them through what replaced them.
bool reads_own_properties(PyTypeObject* type) {
  if (type->tp_getattro != PyObject_GenericGetAttr || type->tp_dict == nullptr) return false;
  for (int i = 0; i < 5; ++i) {
    PyObject* found = PyDict_GetItemWithError(type->tp_dict, attribute_name(i));  // borrowed
    if (found == nullptr) {
      PyErr_Clear();
      return false;
    }
    if (Py_TYPE(found) != &PyGetSetDescr_Type ||
        reinterpret_cast<PyDescrObject*>(found)->d_type != type) {
      return false;
    }
  }
  return true;
}

// reads_own_properties, checked once per state of the class: the interpreter gives a class a new
// version tag (or none) whenever one of its attributes is set or deleted, so an unchanged tag
// means unchanged attributes. Only a true answer is kept.
bool reads_own_properties_kept(PyTypeObject* type) {
  static PyTypeObject* kept_type = nullptr;
  static unsigned int kept_tag = 0;
  // 0: no valid tag.
  if (type == kept_type && kept_tag != 0 && type->tp_version_tag == kept_tag) return true;
  const unsigned int before = PyUnstable_Type_AssignVersionTag(type) ? type->tp_version_tag : 0U;
  if (!reads_own_properties(type)) return false;
  if (before != 0 && type->tp_version_tag == before) {
    kept_type = type;
    kept_tag = before;
    forget_at_finalize(&kept_type, [] {
      kept_type = nullptr;
      kept_tag = 0;
    });
  }
  return true;
}

}  // namespace

std::optional<PyTxRequest> extract_tx_request(PyObject* object) {
  // A TxRequest made here is copied as it is: the properties would give the same texts, order and
  // payload one by one. Anything else (a subclass, another object, a request its owner thread
  // alone may read) goes through the attributes.
  PyTypeObject* own = kTxRequestClass.type();
  if (own != nullptr && Py_TYPE(object) == own && reads_own_properties_kept(own)) {
    Borrow<PyTxRequest> keeper;
    if (kTxRequestClass.borrow_shared(object, nullptr, keeper)) return PyTxRequest(*keeper);
    PyErr_Clear();
  }
  PyTxRequest out;
  if (!read_text(object, 0, "protocol", out.protocol)) return std::nullopt;
  if (!read_text(object, 1, "source", out.source)) return std::nullopt;
  std::string sender;
  if (!read_text(object, 2, "sender", sender)) return std::nullopt;
  out.sender = types::SharedStr(sender);
  PyObject* order = PyObject_GetAttr(object, attribute_name(3));
  if (!order) return std::nullopt;
  const double value = PyFloat_AsDouble(order);
  Py_DECREF(order);
  if (value == -1.0 && PyErr_Occurred()) {
    field_failed("order");
    return std::nullopt;
  }
  out.order = value;
  PyObject* payload = PyObject_GetAttr(object, attribute_name(4));
  if (!payload) return std::nullopt;
  out.payload = PyRef(payload);
  Py_DECREF(payload);
  return out;
}

std::optional<ledger::EthAddr> parse_address(std::string_view text) {
  auto bytes = records::detail::address_from_hex(text);
  if (!bytes) return std::nullopt;
  return ledger::EthAddr(*bytes);
}

ModuleError parse_addr_error() {
  return ModuleError::text_source(ModuleErrorKind::ParseAddr, "field `0` parse failed.",
                                  "ParseAddr(\"field `0` parse failed.\")");
}

namespace {

// The engine's request of resolved texts and the payload object (PythonizeError or
// DownCastPayloadError from the payload), in the "try_into" span, handed to `place` (which puts it
// where it goes and returns it there).
template <class Place>
tl::expected<void, ModuleError> into_engine(MethodSpan& span, tl::expected<ResolvedTexts, ModuleError>&& texts,
                                            double order, PyRef payload, Place place) {
  const ledger::TxRequest* made = nullptr;
  auto result = [&]() -> tl::expected<void, ModuleError> {
    if (!texts) return tl::make_unexpected(std::move(texts.error()));
    auto converted = engine_payload(std::move(payload));
    if (!converted) return tl::make_unexpected(std::move(converted.error()));
    made = &place(std::move(texts->protocol), std::move(texts->source), texts->sender, order, std::move(*converted));
    return {};
  }();
  span.returned([&] { return result ? "Ok(" + made->debug() + ")" : "Err(" + result.error().debug() + ")"; });
  return result;
}

}  // namespace

tl::expected<ledger::TxRequest, ModuleError> tx_request_into_engine(PyTxRequest request) {
  MethodSpan span(kTxRequestTarget, "try_into");
  auto texts = resolve_texts(request);
  std::optional<ledger::TxRequest> made;
  const auto place = [&made](auto&&... parts) -> auto& {
    return made.emplace(std::forward<decltype(parts)>(parts)...);
  };
  auto done = into_engine(span, std::move(texts), request.order, std::move(request.payload), place);
  if (!done) return tl::make_unexpected(std::move(done.error()));
  return std::move(*made);
}

std::optional<tl::expected<void, ModuleError>> own_tx_request_into(PyObject* object,
                                                                   std::vector<ledger::TxRequest>& out) {
  PyTypeObject* own = kTxRequestClass.type();
  if (own == nullptr || Py_TYPE(object) != own || !reads_own_properties_kept(own)) return std::nullopt;
  // The texts are read under a borrow, without a copy; it ends before the payload is converted,
  // which may run the payload's Python code.
  std::optional<MethodSpan> span;
  std::optional<tl::expected<ResolvedTexts, ModuleError>> texts;
  double order = 0.0;
  PyRef payload;
  {
    Borrow<PyTxRequest> keeper;
    if (!kTxRequestClass.borrow_shared(object, nullptr, keeper)) {
      PyErr_Clear();  // as extract_tx_request: read through the attributes instead
      return std::nullopt;
    }
    span.emplace(kTxRequestTarget, "try_into");
    texts = resolve_texts(*keeper);
    order = keeper->order;
    payload = keeper->payload;
  }
  return into_engine(*span, std::move(*texts), order, std::move(payload), [&out](auto&&... parts) -> auto& {
    return out.emplace_back(std::forward<decltype(parts)>(parts)...);
  });
}

namespace {

// The checksum text of an address: a keccak hash of its hexadecimal text, so kept per address (at
// most kInternLimit; under the GIL, as the interned texts).
types::SharedStr checksum_text(const ledger::EthAddr& address) {
  using Entry = std::pair<const ledger::EthAddr, types::SharedStr>;
  static std::unordered_map<ledger::EthAddr, types::SharedStr> texts;
  static const Entry* last = nullptr;  // an entry of `texts` (nodes stay in place)
  if (last != nullptr && last->first == address) return last->second;
  auto it = texts.find(address);
  if (it == texts.end()) {
    if (texts.size() >= kInternLimit) texts.clear();
    it = texts.emplace(address, types::SharedStr(address.to_checksum())).first;
  }
  last = &*it;
  return it->second;
}

}  // namespace

tl::expected<PyTxRequest, ModuleError> tx_request_from_engine(ledger::TxRequest request) {
  MethodSpan span(kTxRequestTarget, "try_from");
  auto result = [&]() -> tl::expected<PyTxRequest, ModuleError> {
    const auto* payload = request.payload ? request.payload->downcast<PyObjectPayload>() : nullptr;
    if (!payload) return tl::make_unexpected(ModuleError::unit(ModuleErrorKind::DownCastPayload));
    PyTxRequest out;
    out.protocol = std::string(request.protocol.as_str());
    out.source = std::string(request.source.as_str());
    out.sender = checksum_text(request.sender);
    out.order = request.order;
    out.payload = PyRef(payload->object());
    return out;
  }();
  span.returned([&] { return result ? "Ok(" + result->debug() + ")" : "Err(" + result.error().debug() + ")"; });
  return result;
}

}  // namespace corvane::python
