// `MutSharedState`, `RefSharedState` and `RevertibleSharedState`: one implementation of the reading
// methods over the three kinds of loan, and the two ways of putting a wallet back.
#include "python/shared_state_views.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_error.h"
#include "python/class_cells.h"
#include "python/lending.h"
#include "python/metric_classes.h"
#include "python/module_error.h"
#include "python/time_classes.h"
#include "python/tracing.h"
#include "python/tx_request.h"
#include "python/wallet_classes.h"

namespace corvane::python {

namespace {

using ledger::AddressBook;
using ledger::EthAddr;

// What differs between the three classes.
template <class Value>
struct ViewKind;
// Each specialization gives the class name used in argument specs, the tracing target, the PyClass
// that borrows self, and how the address book is reached from the state that the handle lends.
template <>
struct ViewKind<MutSharedStateValue> {
  static constexpr const char* kName = "MutSharedState";
  static constexpr const char* kTarget = "corvane::shared_state::mut";
  static PyClass<MutSharedStateValue>& cls() { return kMutSharedStateClass; }
  static const AddressBook& book(const engine::SharedState& state) { return state.address_book; }
};
template <>
struct ViewKind<RefSharedStateValue> {
  static constexpr const char* kName = "RefSharedState";
  static constexpr const char* kTarget = "corvane::shared_state::ref";
  static PyClass<RefSharedStateValue>& cls() { return kRefSharedStateClass; }
  static const AddressBook& book(const engine::SharedStateRef& state) { return state.address_book; }
};
template <>
struct ViewKind<RevertibleSharedStateValue> {
  static constexpr const char* kName = "RevertibleSharedState";
  static constexpr const char* kTarget = "corvane::shared_state::revertible";
  static PyClass<RevertibleSharedStateValue>& cls() { return kRevertibleSharedStateClass; }
  // Unlike the other two states, the revertible state holds its address book behind a wrapper that
  // is read through get().
  static const AddressBook& book(const engine::SharedStateCtx& state) { return state.address_book.get(); }
};

// Consumes the optional: empty gives None, otherwise a new Wallet object.
PyObject* wallet_or_none(std::optional<PyWallet> wallet) {
  if (!wallet) Py_RETURN_NONE;
  return create_wallet_object(std::move(*wallet));
}

// The error carries two texts, a display message and a debug form that quotes the offending text
// with errors::debug_quote.
PyObject* wallet_address_error(const std::string& text) {
  return raise(ModuleError::text_source(ModuleErrorKind::Wallet, "EthAddr conversion error: " + text,
                                        "EthAddrConversion { addr: " + errors::debug_quote(text) + " }"));
}

// --- reading methods (all three classes) ---------------------------------------------------------

constexpr const char* kAddrNames[] = {"addr"};
constexpr const char* kActorNames[] = {"actor_name"};

// The reading methods shared by all three classes. Each takes a shared borrow of self and read
// access to the handle, and none changes the state.
template <class Value>
struct Reading {
  using Kind = ViewKind<Value>;
  static constexpr ArgumentSpec kGetWallet{"get_wallet", Kind::kName, kAddrNames, 1, 1};
  static constexpr ArgumentSpec kActorToAddr{"actor_name_to_addr", Kind::kName, kActorNames, 1, 1};

  // The argument is converted before self is borrowed. An address that does not parse raises the
  // wallet error after the span has started.
  static PyObject* get_wallet(PyObject* self, PyObject* const* p) {
    auto text = convert_str(p[0], "addr");
    if (!text) return nullptr;
    Borrow<Value> keeper;
    if (!Kind::cls().borrow_shared(self, nullptr, keeper)) return nullptr;
    MethodSpan span(Kind::kTarget, "get_wallet");
    auto address = parse_address(*text);
    if (!address) return wallet_address_error(*text);
    std::optional<PyWallet> found;
    {
      // The engine wallet is copied into a PyWallet while the read view is held. The Python object
      // is created only after this scope, once the view has been released.
      auto view = lend_read(keeper->handle);
      if (!view) return nullptr;
      const ledger::Wallet* wallet = Kind::book(**view).get_wallet(*address);
      if (wallet) {
        found = from_engine_wallet(*wallet);
        if (!found) return nullptr;
      }
    }
    span.returned([&] { return found ? std::string("Some(Wallet)") : std::string("None"); });
    return wallet_or_none(std::move(found));
  }

  static PyObject* list_wallets(PyObject* self) {
    Borrow<Value> keeper;
    if (!Kind::cls().borrow_shared(self, nullptr, keeper)) return nullptr;
    MethodSpan span(Kind::kTarget, "list_wallets");
    std::vector<std::string> addresses;
    {
      auto view = lend_read(keeper->handle);
      if (!view) return nullptr;
      // Addresses come out in the order of the book's wallet map, as checksum text. They are
      // turned into Python strings only after the view is released.
      for (const auto& [address, wallet] : Kind::book(**view).wallets) addresses.push_back(address.to_checksum());
    }
    span.returned([&] { return std::to_string(addresses.size()) + " wallets"; });
    return text_list_to_python(addresses);
  }

  static PyObject* actor_name_to_addr(PyObject* self, PyObject* const* p) {
    auto name = convert_str(p[0], "actor_name");
    if (!name) return nullptr;
    Borrow<Value> keeper;
    if (!Kind::cls().borrow_shared(self, nullptr, keeper)) return nullptr;
    MethodSpan span(Kind::kTarget, "actor_name_to_addr");
    std::optional<std::string> address;
    {
      auto view = lend_read(keeper->handle);
      if (!view) return nullptr;
      // A name that Identifier::make rejects skips the lookup and gives None rather than an error.
      if (types::Identifier::make(*name)) {
        const auto& actors = Kind::book(**view).actor_addrs;
        auto found = actors.find(types::SharedStr(*name));
        if (found != actors.end()) address = found->second.to_checksum();
      }
    }
    span.returned([&] { return address ? "Some(" + *address + ")" : std::string("None"); });
    if (!address) Py_RETURN_NONE;
    return text_to_py(*address);
  }

  // Shares the loan without taking it: the registry fails at its first use once the loan ended.
  static PyObject* get_parameters(PyObject* self) {
    Borrow<Value> keeper;
    if (!Kind::cls().borrow_shared(self, nullptr, keeper)) return nullptr;
    MethodSpan span(Kind::kTarget, "get_parameters");
    span.returned([] { return std::string("MetricRegistry"); });
    // The registry is built from the same handle, so it refers to this loan rather than to a copy
    // of the state.
    return new_metric_registry(RegistryHandle(keeper->handle));
  }
};

// Expands to the four reading entries of one class's method table. The "name($self, ...)\n--\n\n"
// docstrings give Python the methods' signatures.
#define CORVANE_READING_METHODS(Value)                                                                              \
  {"get_parameters", &noargs_method<Reading<Value>::get_parameters>, METH_NOARGS, "get_parameters($self)\n--\n\n"}, \
      {"get_wallet", as_cfunction(&fast_method<Reading<Value>::kGetWallet, Reading<Value>::get_wallet>),            \
       METH_FASTCALL | METH_KEYWORDS, "get_wallet($self, addr)\n--\n\n"},                                           \
      {"list_wallets", &noargs_method<Reading<Value>::list_wallets>, METH_NOARGS, "list_wallets($self)\n--\n\n"},   \
      {"actor_name_to_addr",                                                                                        \
       as_cfunction(&fast_method<Reading<Value>::kActorToAddr, Reading<Value>::actor_name_to_addr>),                \
       METH_FASTCALL | METH_KEYWORDS, "actor_name_to_addr($self, actor_name)\n--\n\n"}

// --- insert_wallet -------------------------------------------------------------------------------

constexpr const char* kInsertNames[] = {"addr", "py_wallet"};

struct InsertArguments {
  EthAddr address;
  PyWallet wallet;
};

// The arguments in parameter order, then the address; nullopt with the exception.
std::optional<InsertArguments> insert_arguments(PyObject* const* p) {
  auto text = convert_str(p[0], "addr");
  if (!text) return std::nullopt;
  auto wallet = kWalletClass.convert_copy(p[1], "py_wallet");
  if (!wallet) return std::nullopt;
  auto address = parse_address(*text);
  if (!address) {
    raise(parse_addr_error());
    return std::nullopt;
  }
  return InsertArguments{*address, std::move(*wallet)};
}

// The previous wallet as a new `Wallet`, or None.
PyObject* previous_wallet(const std::optional<ledger::Wallet>& previous) {
  if (!previous) Py_RETURN_NONE;
  return wallet_or_none(from_engine_wallet(*previous));
}

constexpr ArgumentSpec kMutInsert{"insert_wallet", "MutSharedState", kInsertNames, 2, 2};

// A plain replacement in the address book: the engine cannot undo it.
PyObject* mut_insert_wallet(PyObject* self, PyObject* const* p) {
  // The engine wallet is built before the write view is taken, unlike the revertible variant.
  auto arguments = insert_arguments(p);
  if (!arguments) return nullptr;
  Borrow<MutSharedStateValue> keeper;
  if (!kMutSharedStateClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span("corvane::shared_state::mut", "insert_wallet");
  auto engine_wallet = into_engine_wallet(arguments->wallet);
  if (!engine_wallet) return nullptr;
  std::optional<ledger::Wallet> previous;
  {
    auto view = lend_write(keeper->handle);
    if (!view) return nullptr;
    auto& wallets = (*view)->address_book.wallets;
    auto found = wallets.find(arguments->address);
    if (found != wallets.end()) {
      // std::exchange puts the new wallet in place and returns the replaced one, which becomes the
      // result. A new address is emplaced and leaves previous empty, so the method returns None.
      previous = std::exchange(found->second, std::move(*engine_wallet));
    } else {
      wallets.emplace(arguments->address, std::move(*engine_wallet));
    }
  }
  span.returned([&] { return previous ? std::string("Some(Wallet)") : std::string("None"); });
  return previous_wallet(previous);
}

constexpr ArgumentSpec kRevertibleInsert{"insert_wallet", "RevertibleSharedState", kInsertNames, 2, 2};

// Recorded in the request's change log: undone with the request when it fails. The wallet is
// converted under the write access, so Python code that its metadata runs and that reaches for the
// same loan (a registry from `get_parameters`) is refused instead of waiting on its own caller.
PyObject* revertible_insert_wallet(PyObject* self, PyObject* const* p) {
  auto arguments = insert_arguments(p);
  if (!arguments) return nullptr;
  Borrow<RevertibleSharedStateValue> keeper;
  if (!kRevertibleSharedStateClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span("corvane::shared_state::revertible", "insert_wallet");
  std::optional<ledger::Wallet> previous;
  {
    auto view = lend_write(keeper->handle);
    if (!view) return nullptr;
    auto engine_wallet = into_engine_wallet(arguments->wallet);
    if (!engine_wallet) return nullptr;
    // The tracked field's insert returns the replaced wallet, or nullopt for a new address, just
    // as the mutable variant does.
    previous = (*view)->address_book.template field<&AddressBook::wallets>().insert(arguments->address,
                                                                                    std::move(*engine_wallet));
  }
  span.returned([&] { return previous ? std::string("Some(Wallet)") : std::string("None"); });
  return previous_wallet(previous);
}

// --- ensure_loaded_for_block ------------------------------------------------------------------------

constexpr const char* kClockNames[] = {"py_clock"};
constexpr ArgumentSpec kEnsureLoaded{"ensure_loaded_for_block", "MutSharedState", kClockNames, 1, 1};

PyObject* ensure_loaded_for_block(PyObject* self, PyObject* const* p) {
  std::optional<SimulationClockValue> clock = kSimulationClockClass.convert_copy(p[0], "py_clock");
  if (!clock) return nullptr;
  Borrow<MutSharedStateValue> keeper;
  if (!kMutSharedStateClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  MethodSpan span("corvane::shared_state::mut", "ensure_loaded_for_block");
  // The clock's read view lives until the function returns, so the time stays lent while the state
  // is written.
  auto time = lend_read(clock->reference);
  if (!time) return nullptr;
  tl::expected<void, engine::EngineError> loaded;
  {
    auto view = lend_write(keeper->handle);
    if (!view) return nullptr;
    loaded = (*view)->ensure_loaded_for_block(**time, clock->block);
  }
  // The engine error is turned into a Simulator ModuleError after the write view has been
  // released, carrying both its display text and its debug text.
  if (!loaded) {
    const std::string text = loaded.error().display();
    return raise(ModuleError::text_source(ModuleErrorKind::Simulator, text, loaded.error().debug()));
  }
  span.returned([] { return std::string("Ok(())"); });
  Py_RETURN_NONE;
}

// Each table ends with the all-null entry that CPython needs as its end marker. Ref has only the
// reading methods, Revertible adds insert_wallet, and Mut adds insert_wallet and
// ensure_loaded_for_block.
PyMethodDef kMutMethods[] = {
    CORVANE_READING_METHODS(MutSharedStateValue),
    {"insert_wallet", as_cfunction(&fast_method<kMutInsert, mut_insert_wallet>), METH_FASTCALL | METH_KEYWORDS,
     "insert_wallet($self, addr, py_wallet)\n--\n\n"},
    {"ensure_loaded_for_block", as_cfunction(&fast_method<kEnsureLoaded, ensure_loaded_for_block>),
     METH_FASTCALL | METH_KEYWORDS, "ensure_loaded_for_block($self, py_clock)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef kRefMethods[] = {
    CORVANE_READING_METHODS(RefSharedStateValue),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef kRevertibleMethods[] = {
    CORVANE_READING_METHODS(RevertibleSharedStateValue),
    {"insert_wallet", as_cfunction(&fast_method<kRevertibleInsert, revertible_insert_wallet>),
     METH_FASTCALL | METH_KEYWORDS, "insert_wallet($self, addr, py_wallet)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
#undef CORVANE_READING_METHODS

const ClassSpec kMutSpec = catalogue_spec("MutSharedState", kMutMethods);
const ClassSpec kRefSpec = catalogue_spec("RefSharedState", kRefMethods);
const ClassSpec kRevertibleSpec = catalogue_spec("RevertibleSharedState", kRevertibleMethods);

}  // namespace

// Defined outside the anonymous namespace because ViewKind::cls and the constructors below refer
// to these objects.
PyClass<MutSharedStateValue> kMutSharedStateClass{kMutSpec};
PyClass<RefSharedStateValue> kRefSharedStateClass{kRefSpec};
PyClass<RevertibleSharedStateValue> kRevertibleSharedStateClass{kRevertibleSpec};

// Each constructor moves the handle into its value, so the new Python object holds the loan.
PyObject* new_mut_shared_state(owned_refs::OwnedRefMut<engine::SharedState> handle) {
  return kMutSharedStateClass.new_instance(MutSharedStateValue{std::move(handle)});
}
PyObject* new_ref_shared_state(owned_refs::OwnedRef<engine::SharedStateRef> handle) {
  return kRefSharedStateClass.new_instance(RefSharedStateValue{std::move(handle)});
}
PyObject* new_revertible_shared_state(owned_refs::OwnedRefMut<engine::SharedStateCtx> handle) {
  return kRevertibleSharedStateClass.new_instance(RevertibleSharedStateValue{std::move(handle)});
}

}  // namespace corvane::python
