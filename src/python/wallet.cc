// `Wallet`: one actor's wallet copy, with the Python objects that describe its tokens, and its
// read-only `HoldingsMap` view.
#include <string>
#include <utility>

#include "errors/chained_error.h"
#include "python/class_cells.h"
#include "python/catalogue.h"
#include "python/module_error.h"
#include "python/process_cells.h"
#include "python/wallet_classes.h"
#include "python/wallet_conversions.h"
#include "ledger/wallet_forms.h"

namespace corvane::python {

namespace {

using ledger::Wallet;
using types::TokenSymbol;

// ---- errors ---------------------------------------------------------------------------------------

PyObject* raise_wallet(std::string display, std::string debug) {
  // Every wallet failure goes through here as a Wallet-kind module error carrying both a display
  // text and a debug text. It hands back what `raise` returns, so a method can write `return
  // raise_...(...)` directly.
  return raise(ModuleError::text_source(ModuleErrorKind::Wallet, std::move(display), std::move(debug)));
}
// Wraps an engine WalletError by prefixing both of its texts. For example, an engine display "X"
// is shown as "Wallet error: X" and its debug form becomes "Wallet { error: ... }".
PyObject* raise_engine(const ledger::WalletError& error) {
  return raise_wallet("Wallet error: " + error.display(), "Wallet { error: " + error.debug() + " }");
}
// Used when text is not a valid TokenSymbol. The debug form quotes the offending text through
// debug_quote.
PyObject* raise_symbol(std::string_view text) {
  return raise_wallet("TokenSymbol conversion error: " + std::string(text),
                      "TokenSymbolConversion { token: " + errors::debug_quote(text) + " }");
}
// Used when text is not a valid Identifier, which build_wallet checks for the actor name.
PyObject* raise_identifier(std::string_view text) {
  return raise_wallet("Identifier conversion error: " + std::string(text),
                      "IdentifierConversion { ident: " + errors::debug_quote(text) + " }");
}
// Used for __setstate__ input that is not bytes or does not decode, and for metadata that fails to
// pickle or unpickle in either direction across the engine.
PyObject* raise_serialization(std::string_view text) {
  return raise_wallet("Serialization error: " + std::string(text),
                      "Serialization { error: " + errors::debug_quote(text) + " }");
}
// Raised by build_wallet for a holding without metadata and by HoldingsMap subscripting for a
// missing symbol. For example, key "ABC" displays as "Key not found map: `ABC`".
PyObject* raise_key_not_found(std::string_view key) {
  return raise_wallet("Key not found map: `" + std::string(key) + "`",
                      "KeyNotFound { key: " + errors::debug_quote(key) + " }");
}
// Raised by most methods when the Wallet was made with no arguments, so `internal` is still empty,
// and no __setstate__ has filled it since.
PyObject* raise_uninitialized() {
  return raise_wallet("Uninitialized Wallet constructor without set_state", "UninitializedWallet");
}
// Unlike the other raisers this uses the ConversionU128 kind, not Wallet. Both texts come from the
// decimal library's message and debug name for the error.
PyObject* raise_conversion(decimal::U128ConversionError e) {
  return raise(ModuleError::text_source(ModuleErrorKind::ConversionU128, std::string(decimal::message(e)),
                                        std::string(decimal::debug_name(e))));
}

// Raises the symbol error itself, so every caller only has to return nullopt or nullptr on
// failure.
std::optional<TokenSymbol> to_symbol(std::string_view text) {
  auto symbol = TokenSymbol::make(text);
  if (!symbol) {
    raise_symbol(text);
    return std::nullopt;
  }
  return *symbol;
}

// Fails in one of two ways: convert_str's own exception naming `argument`, or the symbol error
// when the text is not a valid symbol.
std::optional<TokenSymbol> convert_token(PyObject* object, const char* argument) {
  auto text = convert_str(object, argument);
  if (!text) return std::nullopt;
  return to_symbol(*text);
}

// An absent argument slot (nullptr) or None yields a default ActionName, which is how the optional
// `action_name` parameters get their default.
std::optional<ledger::ActionName> convert_action(PyObject* object) {
  if (!object || object == Py_None) return ledger::ActionName{};
  auto text = convert_str(object, "action_name");
  if (!text) return std::nullopt;
  return ledger::ActionName{std::move(*text)};
}

// Only the symbol is validated. The name is wrapped in a SharedStr and the decimals are copied
// unchecked.
std::optional<ledger::TokenMetadata> token_metadata_try_from_py(const PyTokenMetadata& value) {
  auto symbol = to_symbol(value.symbol);
  if (!symbol) return std::nullopt;
  return ledger::TokenMetadata{types::SharedStr(value.name), std::move(*symbol), value.decimals};
}

// ---- constructor arguments ------------------------------------------------------------------------

bool require_dict(PyObject* object) {
  // On failure the pending error is the cast error naming "PyDict".
  if (PyDict_Check(object)) return true;
  raise_cast_error(object, "PyDict");
  return false;
}

// Keeps the dict's iteration order in the vector. It stops at the first key that is not a str or
// value that is not a decimal, and returns nothing partial.
std::optional<std::vector<std::pair<std::string, decimal::Decimal>>> convert_holdings(PyObject* object) {
  if (!require_dict(object)) return std::nullopt;
  std::vector<std::pair<std::string, decimal::Decimal>> out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &pos, &key, &value)) {
    auto text = convert_str(key, nullptr);
    if (!text) return std::nullopt;
    auto amount = convert_decimal(value, nullptr);
    if (!amount) return std::nullopt;
    out.emplace_back(std::move(*text), *amount);
  }
  return out;
}

// Each value is converted to a PyTokenMetadata copy. The same dict is read again by
// convert_metadata_objects to keep the objects themselves.
std::optional<std::vector<std::pair<std::string, PyTokenMetadata>>> convert_metadata_copies(PyObject* object) {
  if (!require_dict(object)) return std::nullopt;
  std::vector<std::pair<std::string, PyTokenMetadata>> out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &pos, &key, &value)) {
    auto text = convert_str(key, nullptr);
    if (!text) return std::nullopt;
    auto copy = kTokenMetadataClass.convert_copy(value, nullptr);
    if (!copy) return std::nullopt;
    out.emplace_back(std::move(*text), std::move(*copy));
  }
  return out;
}

// Keeps a reference to each original value object, ordered by key because this is a std::map. No
// type check is made here: in both constructor forms convert_metadata_copies runs first on the
// same dict, so a value that is not a TokenMetadata has already failed.
std::optional<std::map<std::string, PyRef>> convert_metadata_objects(PyObject* object) {
  if (!require_dict(object)) return std::nullopt;
  std::map<std::string, PyRef> out;
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(object, &pos, &key, &value)) {
    auto text = convert_str(key, nullptr);
    if (!text) return std::nullopt;
    out.insert_or_assign(std::move(*text), PyRef(value));
  }
  return out;
}

// A str is refused first because PySequence_Fast would otherwise accept it as a sequence of
// characters.
std::optional<std::vector<ledger::LPTokenUniv3>> convert_lp_tokens(PyObject* object) {
  if (!refuse_str_as_sequence(object, "erc721_tokens")) return std::nullopt;
  PyObject* fast = PySequence_Fast(object, "'erc721_tokens' must be a sequence");
  if (!fast) return std::nullopt;
  std::vector<ledger::LPTokenUniv3> out;
  // The size is read once. Items are borrowed from `fast`, so `fast` has to be released on both
  // the error exit and the normal exit.
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto copy = kLPTokenUniv3Class.convert_copy(PySequence_Fast_GET_ITEM(fast, i), nullptr);
    if (!copy) {
      Py_DECREF(fast);
      return std::nullopt;
    }
    out.push_back(std::move(*copy));
  }
  Py_DECREF(fast);
  return out;
}

// The constructor arguments after Python-side conversion and before engine validation.
// `tokens_metadata` holds plain copies for the engine, while `metadata_objects` holds the very
// Python objects for get_py_metadata and for crossing the engine.
struct WalletArguments {
  std::vector<std::pair<std::string, decimal::Decimal>> holdings;
  std::vector<std::pair<std::string, PyTokenMetadata>> tokens_metadata;
  std::map<std::string, PyRef> metadata_objects;
  std::vector<ledger::LPTokenUniv3> erc721_tokens;
  std::string actor_name;
};

// Builds the engine wallet. A holding whose token has no metadata is refused (KeyNotFound with the
// token): without decimals it could not be stored in raw units, and dropping it would lose it.
std::optional<Wallet> build_wallet(const WalletArguments& a) {
  // Metadata is keyed by the dict key converted to a symbol, not by the value's own symbol field,
  // and both are validated. In {"USDC": TokenMetadata(symbol="USDC")} the key and the field are
  // converted separately.
  ledger::TokensMetadata metadata;
  for (const auto& [key, value] : a.tokens_metadata) {
    auto symbol = to_symbol(key);
    if (!symbol) return std::nullopt;
    auto converted = token_metadata_try_from_py(value);
    if (!converted) return std::nullopt;
    metadata.insert_or_assign(std::move(*symbol), std::move(*converted));
  }
  // This loop depends on `metadata` being complete, so metadata has to be built before the
  // holdings.
  ledger::FixedMap<TokenSymbol, decimal::Decimal> holdings;
  for (const auto& [key, amount] : a.holdings) {
    auto symbol = to_symbol(key);
    if (!symbol) return std::nullopt;
    if (!metadata.contains(*symbol)) {
      raise_key_not_found(key);
      return std::nullopt;
    }
    holdings.insert_or_assign(std::move(*symbol), amount);
  }
  // The actor name is validated only after every metadata entry and holding, so a bad holding is
  // reported ahead of a bad actor name.
  auto actor = types::Identifier::make(a.actor_name);
  if (!actor) {
    raise_identifier(a.actor_name);
    return std::nullopt;
  }
  return Wallet(holdings, std::move(metadata), a.erc721_tokens, std::move(*actor));
}

// Raised when the call shape matches neither form: a mix of positional and keyword arguments, or a
// positional count other than 0 or 4.
constexpr const char* kWalletArgumentsMessage =
    "Wallet requires either 0 arguments or the following keyword arguments: holdings, tokens_metadata, "
    "erc721_tokens, and actor_name";

// Reads holdings, erc721_tokens, tokens_metadata and then actor_name, and the first failure in
// that order is the error reported. Each required_kwarg result is a reference that this function
// releases itself.
bool read_keyword_form(PyObject* kwargs, WalletArguments& a) {
  PyObject* holdings = required_kwarg(kwargs, "holdings");
  if (!holdings) return false;
  auto h = convert_holdings(holdings);
  Py_DECREF(holdings);
  if (!h) return false;
  a.holdings = std::move(*h);
  PyObject* tokens = required_kwarg(kwargs, "erc721_tokens");
  if (!tokens) return false;
  auto t = convert_lp_tokens(tokens);
  Py_DECREF(tokens);
  if (!t) return false;
  a.erc721_tokens = std::move(*t);
  // `metadata` stays referenced past the actor_name read because convert_metadata_objects reads
  // the same dict last. Every exit from here on releases it.
  PyObject* metadata = required_kwarg(kwargs, "tokens_metadata");
  if (!metadata) return false;
  auto m = convert_metadata_copies(metadata);
  if (!m) {
    Py_DECREF(metadata);
    return false;
  }
  a.tokens_metadata = std::move(*m);
  auto actor = required_kwarg_str(kwargs, "actor_name");
  if (!actor) {
    Py_DECREF(metadata);
    return false;
  }
  a.actor_name = std::move(*actor);
  // Only now are the metadata objects captured. Each value already passed convert_metadata_copies
  // above, so this step can only fail on a key.
  auto objects = convert_metadata_objects(metadata);
  Py_DECREF(metadata);
  if (!objects) return false;
  a.metadata_objects = std::move(*objects);
  return true;
}

// Positional order is holdings, tokens_metadata, erc721_tokens, actor_name. The tuple items are
// borrowed, so nothing is released here. wallet_new calls this only when there are exactly four
// positional arguments.
bool read_positional_form(PyObject* args, WalletArguments& a) {
  auto h = convert_holdings(PyTuple_GET_ITEM(args, 0));
  if (!h) return false;
  a.holdings = std::move(*h);
  // The same tuple item is read twice, first as copies and then as the objects themselves.
  auto m = convert_metadata_copies(PyTuple_GET_ITEM(args, 1));
  if (!m) return false;
  a.tokens_metadata = std::move(*m);
  auto objects = convert_metadata_objects(PyTuple_GET_ITEM(args, 1));
  if (!objects) return false;
  a.metadata_objects = std::move(*objects);
  auto t = convert_lp_tokens(PyTuple_GET_ITEM(args, 2));
  if (!t) return false;
  a.erc721_tokens = std::move(*t);
  auto actor = convert_str(PyTuple_GET_ITEM(args, 3), nullptr);
  if (!actor) return false;
  a.actor_name = std::move(*actor);
  return true;
}

// Dispatches on call shape. No arguments at all gives an uninitialized Wallet. Keywords only gives
// the keyword form, and exactly four positional arguments with no keywords gives the positional
// form. For example, Wallet(h, m, t) with three arguments, or Wallet(h, m, t, a, holdings=h),
// raises the TypeError.
PyObject* wallet_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    // An empty kwargs dict counts as none, so Wallet(**{}) behaves like Wallet().
    const bool has_kwargs = kwargs && PyDict_GET_SIZE(kwargs) > 0;
    if (positional == 0 && !has_kwargs) return kWalletClass.new_instance(PyWallet{}, subtype);
    WalletArguments a;
    if (positional == 0) {
      if (!read_keyword_form(kwargs, a)) return nullptr;
    } else if (positional == 4 && !has_kwargs) {
      if (!read_positional_form(args, a)) return nullptr;
    } else {
      PyErr_SetString(PyExc_TypeError, kWalletArgumentsMessage);
      return nullptr;
    }
    // The engine wallet is built only after all Python conversion has succeeded, so a conversion
    // error never reaches engine validation.
    auto wallet = build_wallet(a);
    if (!wallet) return nullptr;
    // `subtype` is passed through so a Python subclass of Wallet gets an instance of its own type.
    return kWalletClass.new_instance(PyWallet{std::move(*wallet), std::move(a.metadata_objects)}, subtype);
  });
}

// ---- methods --------------------------------------------------------------------------------------

PyObject* new_lp_token(const ledger::LPTokenUniv3& token) { return kLPTokenUniv3Class.new_instance(token); }

// The list is preallocated at the exact size and filled with PyList_SET_ITEM, which takes over
// each item's reference. On a failed item the partly filled list is released as a whole.
PyObject* lp_token_list(const std::vector<std::reference_wrapper<const ledger::LPTokenUniv3>>& tokens) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(tokens.size()));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    PyObject* item = new_lp_token(tokens[i].get());
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// Balances go to Python as exact integers via u128. An amount that decimal_to_u128 refuses raises
// the ConversionU128 error instead.
PyObject* balance_to_py(const ledger::UnscaledAmount& amount) {
  auto value = decimal::decimal_to_u128(amount.inner);
  if (!value) return raise_conversion(value.error());
  return u128_to_py(*value);
}

// Each macro declares a Borrow named `keeper` and returns nullptr from the enclosing method when
// the borrow fails. Read-only methods take the shared form and mutating methods the exclusive one.
// The borrow lasts until the method returns.
#define WALLET_SHARED(keeper)                                                  \
  Borrow<PyWallet> keeper;                                                     \
  if (!kWalletClass.borrow_shared(self, nullptr, keeper)) return nullptr;
#define WALLET_EXCLUSIVE(keeper)                                               \
  Borrow<PyWallet> keeper;                                                     \
  if (!kWalletClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
// Used after argument conversion in most methods, so a bad argument is reported before an
// uninitialized wallet is.
#define REQUIRE_INTERNAL(keeper) \
  if (!keeper->internal) return raise_uninitialized();

// Only the fungible holdings count here. A wallet whose only contents are ERC721 tokens still
// reports empty.
PyObject* is_empty(PyObject* self) {
  WALLET_SHARED(w)
  REQUIRE_INTERNAL(w)
  return PyBool_FromLong(w->internal->holdings.empty());
}

// Symbols come out in the holdings' iteration order. PyList_Append does not take over `item`, so
// the item is released after each append.
PyObject* get_list_tokens(PyObject* self) {
  WALLET_SHARED(w)
  REQUIRE_INTERNAL(w)
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const auto& [symbol, _] : w->internal->holdings) {
    PyObject* item = text_to_py(symbol.as_str());
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

constexpr const char* kTokenNames[] = {"token"};
constexpr ArgumentSpec kGetBalanceOf{"get_balance_of", "Wallet", kTokenNames, 1, 1};
// The token is converted before the `internal` check. On an uninitialized wallet, an invalid token
// therefore raises the symbol error rather than UninitializedWallet.
PyObject* get_balance_of(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto token = convert_token(p[0], "token");
  if (!token) return nullptr;
  REQUIRE_INTERNAL(w)
  return balance_to_py(w->internal->get_balance_of(*token));
}

constexpr ArgumentSpec kGetBalanceOfFloat{"get_balance_of_float", "Wallet", kTokenNames, 1, 1};
PyObject* get_balance_of_float(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto token = convert_token(p[0], "token");
  if (!token) return nullptr;
  REQUIRE_INTERNAL(w)
  return PyFloat_FromDouble(w->internal->get_balance_of_float(*token));
}

constexpr const char* kFloatReprNames[] = {"amount", "identifier"};
constexpr ArgumentSpec kFloatRepr{"get_float_representation", "Wallet", kFloatReprNames, 2, 2};
// Forwards a decimal amount and a token to the engine and returns its float. No engine error path
// exists here.
PyObject* get_float_representation(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto amount = convert_decimal(p[0], "amount");
  if (!amount) return nullptr;
  auto token = convert_token(p[1], "identifier");
  if (!token) return nullptr;
  REQUIRE_INTERNAL(w)
  return PyFloat_FromDouble(w->internal->get_float_representation(*amount, *token));
}

constexpr const char* kWalletBalanceNames[] = {"amount", "identifier", "action_name"};
constexpr ArgumentSpec kHasEnoughBalance{"has_enough_balance", "Wallet", kWalletBalanceNames, 3, 2};
// The amount is tagged as unscaled before the check. This returns a bool and never raises an
// engine error, unlike has_enough_liquidity.
PyObject* has_enough_balance(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto amount = convert_decimal(p[0], "amount");
  if (!amount) return nullptr;
  auto token = convert_token(p[1], "identifier");
  if (!token) return nullptr;
  auto action = convert_action(p[2]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  return PyBool_FromLong(w->internal->has_enough_balance(ledger::unscaled(*amount), *token, *action));
}

constexpr const char* kLiquidityNames[] = {"token", "amount", "action_name"};
constexpr ArgumentSpec kHasEnoughLiquidity{"has_enough_liquidity", "Wallet", kLiquidityNames, 3, 2};
// Answers through its error instead of a value: None when the engine accepts the liquidity and a
// Wallet error otherwise. The amount is read as a big integer, not a decimal.
PyObject* has_enough_liquidity(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto token = kLPTokenUniv3Class.convert_copy(p[0], "token");
  if (!token) return nullptr;
  auto amount = convert_big_int(p[1], "amount");
  if (!amount) return nullptr;
  auto action = convert_action(p[2]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  auto result = w->internal->has_enough_liquidity(*token, *amount, *action);
  if (!result) return raise_engine(result.error());
  Py_RETURN_NONE;
}

constexpr const char* kTokenIdActionNames[] = {"token_id", "action_name"};
constexpr ArgumentSpec kGetErc721Token{"get_erc721_token", "Wallet", kTokenIdActionNames, 2, 1};
// The engine returns a reference to its token, and that token is wrapped in a new LPTokenUniv3
// object. A missing id becomes the engine's Wallet error.
PyObject* get_erc721_token(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto id = convert_str(p[0], "token_id");
  if (!id) return nullptr;
  auto action = convert_action(p[1]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  auto token = w->internal->get_erc721_token(*id, *action);
  if (!token) return raise_engine(token.error());
  return new_lp_token(token->get());
}

// Gathers references to every token so that lp_token_list can serve both this method and the
// per-pool filter.
PyObject* get_erc721_tokens(PyObject* self) {
  WALLET_SHARED(w)
  REQUIRE_INTERNAL(w)
  std::vector<std::reference_wrapper<const ledger::LPTokenUniv3>> all(w->internal->erc721_tokens.begin(),
                                                                         w->internal->erc721_tokens.end());
  return lp_token_list(all);
}

constexpr const char* kPoolNames[] = {"pool_name"};
constexpr ArgumentSpec kForPool{"get_erc721_tokens_for_pool_name", "Wallet", kPoolNames, 1, 1};
PyObject* get_erc721_tokens_for_pool_name(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto pool = convert_str(p[0], "pool_name");
  if (!pool) return nullptr;
  REQUIRE_INTERNAL(w)
  return lp_token_list(w->internal->get_erc721_tokens_for_pool_name(*pool));
}

constexpr ArgumentSpec kTickRange{"get_token_id_tick_range", "Wallet", kTokenIdActionNames, 2, 1};
// On success the engine's two bounds come back as a two-element Python list built with "[ii]".
PyObject* get_token_id_tick_range(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto id = convert_str(p[0], "token_id");
  if (!id) return nullptr;
  auto action = convert_action(p[1]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  auto range = w->internal->get_token_id_tick_range(*id, *action);
  if (!range) return raise_engine(range.error());
  return Py_BuildValue("[ii]", (*range)[0], (*range)[1]);
}

constexpr const char* kSymbolNames[] = {"symbol"};
constexpr ArgumentSpec kGetPyMetadata{"get_py_metadata", "Wallet", kSymbolNames, 1, 1};
// Reads only `py_metadata_objects`, so it works on an uninitialized wallet too. The key is not
// validated as a symbol. A missing key gives None rather than an error, and a hit returns the very
// stored object with a new reference.
PyObject* get_py_metadata(PyObject* self, PyObject* const* p) {
  WALLET_SHARED(w)
  auto symbol = convert_str(p[0], "symbol");
  if (!symbol) return nullptr;
  auto found = w->py_metadata_objects.find(*symbol);
  if (found == w->py_metadata_objects.end()) Py_RETURN_NONE;
  return Py_NewRef(found->second.get());
}

// Imports corvane.state and looks up the class on every call. It returns the keys, in sorted map
// order, whose stored metadata object is an instance of that class. It needs no `internal`.
PyObject* keys_of_instances(PyObject* self, const char* class_name) {
  WALLET_SHARED(w)
  PyObject* module = PyImport_ImportModule("corvane.state");
  if (!module) return nullptr;
  PyObject* cls = PyObject_GetAttrString(module, class_name);
  Py_DECREF(module);
  if (!cls) return nullptr;
  PyObject* list = PyList_New(0);
  if (!list) {
    Py_DECREF(cls);
    return nullptr;
  }
  for (const auto& [key, object] : w->py_metadata_objects) {
    const int is = PyObject_IsInstance(object.get(), cls);
    if (is < 0) {
      PyErr_Clear();  // an instance check that raises says no
      continue;
    }
    if (!is) continue;
    PyObject* item = text_to_py(key);
    if (!item || PyList_Append(list, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      Py_DECREF(cls);
      return nullptr;
    }
    Py_DECREF(item);
  }
  Py_DECREF(cls);
  return list;
}
PyObject* get_cerc20_tokens(PyObject* self) { return keys_of_instances(self, "StateCERC20"); }
PyObject* get_scaled_tokens(PyObject* self) { return keys_of_instances(self, "StateScaledBalanceToken"); }

// Builds the value for get_state. Each holding is converted to u128 and the first one that fails
// aborts with ConversionU128. Metadata entries are copied into a list in the engine map's order.
std::optional<WalletStateValue> snapshot(const Wallet& wallet) {
  WalletStateValue out;
  for (const auto& [symbol, amount] : wallet.holdings) {
    auto value = decimal::decimal_to_u128(amount.inner);
    if (!value) {
      raise_conversion(value.error());
      return std::nullopt;
    }
    out.holdings.emplace(std::string(symbol.as_str()), *value);
  }
  for (const auto& [symbol, meta] : wallet.tokens_metadata) {
    out.tokens_metadata.push_back(
        PyTokenMetadata{std::string(meta.name.as_str()), std::string(meta.symbol.as_str()), meta.decimals});
  }
  return out;
}

PyObject* get_state(PyObject* self) {
  WALLET_SHARED(w)
  REQUIRE_INTERNAL(w)
  auto state = snapshot(*w->internal);
  if (!state) return nullptr;
  return kWalletStateClass.new_instance(std::move(*state));
}

constexpr const char* kWalletStateNames[] = {"state"};
constexpr ArgumentSpec kRestore{"restore_from_state", "Wallet", kWalletStateNames, 1, 1};
// The state is converted before the `internal` check. On an uninitialized wallet this returns None
// and changes nothing. Only holdings are replaced; metadata and ERC721 tokens are left alone.
PyObject* restore_from_state(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto state = kWalletStateClass.convert_copy(p[0], "state");
  if (!state) return nullptr;
  if (!w->internal) Py_RETURN_NONE;
  ledger::Holdings holdings;
  // Symbols are validated but not looked up in tokens_metadata here. The new map is built
  // completely before it is assigned, so any failure leaves the old holdings intact.
  for (const auto& [key, amount] : state->holdings) {
    auto symbol = to_symbol(key);
    if (!symbol) return nullptr;
    // Each u128 amount becomes a Decimal with scale 0 and a positive sign. For example, 1500
    // becomes the Decimal 1500. A from_parts refusal is reported as the Overflow conversion error.
    auto value = decimal::Decimal::from_parts(amount, 0, false);
    if (!value) return raise_conversion(decimal::U128ConversionError::Overflow);
    holdings.insert_or_assign(std::move(*symbol), ledger::unscaled(*value));
  }
  w->internal->holdings = std::move(holdings);
  Py_RETURN_NONE;
}

// Each access makes a new HoldingsMap that holds a reference to this Wallet object, not a copy of
// its holdings. The map therefore always reads the current holdings through with_holdings. Only
// the type is checked here, and no borrow is taken.
PyObject* holdings_property(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    if (!kWalletClass.check(self, nullptr)) return nullptr;
    return kHoldingsMapClass.new_instance(HoldingsMapValue{PyRef(self)});
  });
}

// Builds a new dict of new TokenMetadata objects from the engine's metadata. These are not the
// objects kept in py_metadata_objects, so tokens_metadata and get_py_metadata can return different
// objects for one symbol.
PyObject* tokens_metadata_of(const PyWallet& w) {
  if (!w.internal) return raise_uninitialized();
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& [symbol, meta] : w.internal->tokens_metadata) {
    PyObject* value = kTokenMetadataClass.new_instance(
        PyTokenMetadata{std::string(meta.name.as_str()), std::string(meta.symbol.as_str()), meta.decimals});
    // The key is made only once the value exists, and the cleanup uses Py_XDECREF so that either
    // one may be missing.
    PyObject* key = value ? text_to_py(symbol.as_str()) : nullptr;
    if (!key || PyDict_SetItem(dict, key, value) < 0) {
      Py_XDECREF(key);
      Py_XDECREF(value);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(key);
    Py_DECREF(value);
  }
  return dict;
}

// Raises UninitializedWallet rather than returning an empty name.
PyObject* actor_name_of(const PyWallet& w) {
  if (!w.internal) return raise_uninitialized();
  return text_to_py(w.internal->actor_name.as_str());
}

// An uninitialized wallet renders as "PyWallet(actor_name=)" instead of raising. The same function
// serves both repr and str.
PyObject* wallet_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    WALLET_SHARED(w)
    const std::string name = w->internal ? std::string(w->internal->actor_name.as_str()) : std::string();
    return text_to_py("PyWallet(actor_name=" + name + ")");
  });
}

constexpr const char* kTransferNames[] = {"token", "amount", "action_name"};
constexpr ArgumentSpec kTransferTo{"transfer_to", "Wallet", kTransferNames, 3, 2};
// The engine's transfer_to returns nothing that is checked here, so this method cannot raise an
// engine error. transfer_from below is different.
PyObject* transfer_to(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto token = convert_token(p[0], "token");
  if (!token) return nullptr;
  auto amount = convert_decimal(p[1], "amount");
  if (!amount) return nullptr;
  auto action = convert_action(p[2]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  w->internal->transfer_to(*token, ledger::unscaled(*amount), *action);
  Py_RETURN_NONE;
}

constexpr ArgumentSpec kTransferFrom{"transfer_from", "Wallet", kTransferNames, 3, 2};
// The engine's refusal, for example an insufficient balance, comes back as a Wallet error.
PyObject* transfer_from(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto token = convert_token(p[0], "token");
  if (!token) return nullptr;
  auto amount = convert_decimal(p[1], "amount");
  if (!amount) return nullptr;
  auto action = convert_action(p[2]);
  if (!action) return nullptr;
  REQUIRE_INTERNAL(w)
  auto result = w->internal->transfer_from(*token, ledger::unscaled(*amount), *action);
  if (!result) return raise_engine(result.error());
  Py_RETURN_NONE;
}

constexpr ArgumentSpec kDropToken{"drop_token", "Wallet", kTokenNames, 1, 1};
// Does nothing on an uninitialized wallet instead of raising, unlike most methods.
PyObject* drop_token(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto token = convert_token(p[0], "token");
  if (!token) return nullptr;
  if (w->internal) w->internal->drop_token(*token);
  Py_RETURN_NONE;
}

constexpr ArgumentSpec kMint{"mint_erc721", "Wallet", kTokenNames, 1, 1};
// Also a silent no-op on an uninitialized wallet. The converted token is moved into the engine.
PyObject* mint_erc721(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto token = kLPTokenUniv3Class.convert_copy(p[0], "token");
  if (!token) return nullptr;
  if (w->internal) w->internal->mint_erc721(std::move(*token));
  Py_RETURN_NONE;
}

constexpr const char* kReplaceNames[] = {"erc721_token"};
constexpr ArgumentSpec kReplace{"replace_erc721_token", "Wallet", kReplaceNames, 1, 1};
// Requires `internal`, unlike mint_erc721, and the engine replaces the token with the converted
// copy.
PyObject* replace_erc721_token(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto token = kLPTokenUniv3Class.convert_copy(p[0], "erc721_token");
  if (!token) return nullptr;
  REQUIRE_INTERNAL(w)
  w->internal->replace_erc721_token(std::move(*token));
  Py_RETURN_NONE;
}

constexpr const char* kNextIdNames[] = {"token_id", "pool_name"};
constexpr ArgumentSpec kNextId{"get_next_token_id", "Wallet", kNextIdNames, 2, 2};
// Takes an exclusive borrow, as the mutating methods do, and returns the engine's id text or its
// Wallet error.
PyObject* get_next_token_id(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  auto id = convert_str(p[0], "token_id");
  if (!id) return nullptr;
  auto pool = convert_str(p[1], "pool_name");
  if (!pool) return nullptr;
  REQUIRE_INTERNAL(w)
  auto next = w->internal->get_next_token_id(*id, *pool);
  if (!next) return raise_engine(next.error());
  return text_to_py(*next);
}

// Pickling support, paired with __setstate__. The engine wallet is written as msgpack with named
// fields. py_metadata_objects are not part of these bytes. An uninitialized wallet raises here.
PyObject* wallet_getstate(PyObject* self) {
  WALLET_SHARED(w)
  REQUIRE_INTERNAL(w)
  std::vector<std::uint8_t> out;
  ledger::serialize_msgpack(*w->internal, records::MsgpackLayout::Named, out);
  return bytes_of(out);
}

constexpr ArgumentSpec kSetState{"__setstate__", "Wallet", kWalletStateNames, 1, 1};
// Accepts only bytes, including bytes subclasses; a bytearray is refused with a serialization
// error. A successful decode replaces `internal` whole and leaves py_metadata_objects as they
// were.
PyObject* wallet_setstate(PyObject* self, PyObject* const* p) {
  WALLET_EXCLUSIVE(w)
  if (!PyBytes_Check(p[0])) {
    return raise_serialization("'" + std::string(Py_TYPE(p[0])->tp_name) + "' object cannot be cast as 'PyBytes'");
  }
  // The view points into the bytes object's buffer and is used only while the argument is alive,
  // during this call.
  const std::string_view bytes(PyBytes_AS_STRING(p[0]), static_cast<std::size_t>(PyBytes_GET_SIZE(p[0])));
  auto read = ledger::wallet_from_msgpack(bytes);
  if (!read) return raise_serialization(read.error().to_string());
  w->internal = std::move(*read);
  Py_RETURN_NONE;
}

// Pairs a method body with its ArgumentSpec. fast_method uses the spec to parse the vectorcall
// arguments before calling Body.
template <const ArgumentSpec& Spec, PyObject* (*Body)(PyObject*, PyObject* const*)>
PyMethodDef fast(const char* name, const char* doc) {
  return {name, as_cfunction(&fast_method<Spec, Body>), METH_FASTCALL | METH_KEYWORDS, doc};
}
// For methods without arguments. noargs_method adapts the one-argument body to METH_NOARGS.
template <PyObject* (*Body)(PyObject*)>
PyMethodDef noargs(const char* name, const char* doc) {
  return {name, &noargs_method<Body>, METH_NOARGS, doc};
}

// The table is terminated by an all-null sentinel. Each docstring begins "name($self,
// ...)\n--\n\n", which CPython reads as the text signature. is_empty is written out in full only
// because its docstring is longer.
PyMethodDef kWalletMethods[] = {
    fast<kGetBalanceOf, get_balance_of>("get_balance_of", "get_balance_of($self, token)\n--\n\n"),
    fast<kGetBalanceOfFloat, get_balance_of_float>("get_balance_of_float",
                                                   "get_balance_of_float($self, token)\n--\n\n"),
    fast<kFloatRepr, get_float_representation>("get_float_representation",
                                               "get_float_representation($self, amount, identifier)\n--\n\n"),
    noargs<get_list_tokens>("get_list_tokens", "get_list_tokens($self)\n--\n\n"),
    fast<kDropToken, drop_token>("drop_token", "drop_token($self, token)\n--\n\n"),
    noargs<get_state>("get_state", "get_state($self)\n--\n\n"),
    fast<kRestore, restore_from_state>("restore_from_state", "restore_from_state($self, state)\n--\n\n"),
    fast<kHasEnoughBalance, has_enough_balance>(
        "has_enough_balance", "has_enough_balance($self, amount, identifier, action_name=None)\n--\n\n"),
    fast<kTransferFrom, transfer_from>("transfer_from",
                                       "transfer_from($self, token, amount, action_name=None)\n--\n\n"),
    fast<kTransferTo, transfer_to>("transfer_to", "transfer_to($self, token, amount, action_name=None)\n--\n\n"),
    fast<kGetErc721Token, get_erc721_token>("get_erc721_token",
                                            "get_erc721_token($self, token_id, action_name=None)\n--\n\n"),
    noargs<get_erc721_tokens>("get_erc721_tokens", "get_erc721_tokens($self)\n--\n\n"),
    fast<kForPool, get_erc721_tokens_for_pool_name>("get_erc721_tokens_for_pool_name",
                                                    "get_erc721_tokens_for_pool_name($self, pool_name)\n--\n\n"),
    fast<kMint, mint_erc721>("mint_erc721", "mint_erc721($self, token)\n--\n\n"),
    fast<kTickRange, get_token_id_tick_range>("get_token_id_tick_range",
                                              "get_token_id_tick_range($self, token_id, action_name=None)\n--\n\n"),
    fast<kHasEnoughLiquidity, has_enough_liquidity>(
        "has_enough_liquidity", "has_enough_liquidity($self, token, amount, action_name=None)\n--\n\n"),
    fast<kNextId, get_next_token_id>("get_next_token_id", "get_next_token_id($self, token_id, pool_name)\n--\n\n"),
    {"is_empty", &noargs_method<is_empty>, METH_NOARGS,
     "is_empty($self)\n--\n\nCheck if the holdings is empty\nthis method could be counterintuitive we add it for "
     "backward compatibility with python"},
    noargs<wallet_getstate>("__getstate__", "__getstate__($self)\n--\n\n"),
    fast<kSetState, wallet_setstate>("__setstate__", "__setstate__($self, state)\n--\n\n"),
    noargs<get_cerc20_tokens>("get_cerc20_tokens", "get_cerc20_tokens($self)\n--\n\n"),
    noargs<get_scaled_tokens>("get_scaled_tokens", "get_scaled_tokens($self)\n--\n\n"),
    fast<kGetPyMetadata, get_py_metadata>("get_py_metadata", "get_py_metadata($self, symbol)\n--\n\n"),
    fast<kReplace, replace_erc721_token>("replace_erc721_token", "replace_erc721_token($self, erc721_token)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// Every property is read-only because each setter is nullptr. holdings goes through
// holdings_property, and the other two go through property_get, which takes the borrow itself.
PyGetSetDef kWalletGetSet[] = {
    {"holdings", &holdings_property, nullptr, nullptr, nullptr},
    {"tokens_metadata", &property_get<PyWallet, kWalletClass, tokens_metadata_of>, nullptr, nullptr, nullptr},
    {"actor_name", &property_get<PyWallet, kWalletClass, actor_name_of>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The same repr function is installed for str.
const ClassSpec kWalletSpec = catalogue_spec("Wallet", kWalletMethods, kWalletGetSet,
                                             {{Py_tp_new, reinterpret_cast<void*>(&wallet_new)},
                                              {Py_tp_repr, reinterpret_cast<void*>(&wallet_repr)},
                                              {Py_tp_str, reinterpret_cast<void*>(&wallet_repr)}});

// ---- HoldingsMap ----------------------------------------------------------------------------------

// Runs `read` with the engine wallet of the map's `Wallet` under a shared borrow of both.
template <typename Read>
PyObject* with_holdings(PyObject* self, Read&& read) {
  // Takes a shared borrow of the map and then one of its wallet, and both stay held while `read`
  // runs. `read` always returns a PyObject*, so callers that only compute a number return Py_None
  // as a success marker.
  Borrow<HoldingsMapValue> map;
  if (!kHoldingsMapClass.borrow_shared(self, nullptr, map)) return nullptr;
  Borrow<PyWallet> wallet;
  if (!kWalletClass.borrow_shared(map->wallet.get(), nullptr, wallet)) return nullptr;
  if (!wallet->internal) return raise_uninitialized();
  return read(*wallet->internal);
}

constexpr const char* kMapNewNames[] = {"wallet"};
constexpr ArgumentSpec kMapNew{"__new__", "HoldingsMap", kMapNewNames, 1, 1};
// Accepts only a Wallet and keeps a reference to that very object.
PyObject* map_new(PyTypeObject* subtype, PyObject* const* p) {
  if (!kWalletClass.check(p[0], "wallet")) return nullptr;
  return kHoldingsMapClass.new_instance(HoldingsMapValue{PyRef(p[0])}, subtype);
}

// The key is validated as a symbol first, so an invalid key raises the symbol error even from
// get(). A missing symbol raises KeyNotFound in subscript mode and otherwise returns a new
// reference to `fallback`.
PyObject* lookup(const Wallet& wallet, const std::string& key, PyObject* fallback, bool subscript) {
  auto symbol = to_symbol(key);
  if (!symbol) return nullptr;
  auto found = wallet.holdings.find(*symbol);
  if (found != wallet.holdings.end()) return balance_to_py(found->second);
  if (subscript) return raise_key_not_found(key);
  return Py_NewRef(fallback);
}

constexpr const char* kWalletGetNames[] = {"key", "default"};
constexpr ArgumentSpec kMapGet{"get", "HoldingsMap", kWalletGetNames, 2, 1};
// A default other than None is converted to u128 and back into a new int. It must therefore be a
// non-negative integer in u128 range, and the int returned is a new object. For example,
// get("XYZ", 5) with XYZ absent returns 5. `made` is released after lookup has taken its own
// reference.
PyObject* map_get(PyObject* self, PyObject* const* p) {
  auto key = convert_str(p[0], "key");
  if (!key) return nullptr;
  PyObject* fallback = Py_None;
  PyObject* made = nullptr;
  if (p[1] && p[1] != Py_None) {
    auto value = convert_u128(p[1], "default");
    if (!value) return nullptr;
    made = u128_to_py(*value);
    if (!made) return nullptr;
    fallback = made;
  }
  PyObject* result = with_holdings(self, [&](const Wallet& w) { return lookup(w, *key, fallback, false); });
  Py_XDECREF(made);
  return result;
}

// Unlike get(), a missing key raises KeyNotFound naming the key.
PyObject* map_subscript(PyObject* self, PyObject* key_object) {
  return guarded([&]() -> PyObject* {
    auto key = convert_str(key_object, "key");
    if (!key) return nullptr;
    return with_holdings(self, [&](const Wallet& w) { return lookup(w, *key, nullptr, true); });
  });
}

enum class Listing { Keys, Values, Items };

// One template serves keys, values and items, chosen at compile time. Each entry follows holdings
// order, and the first failing balance conversion aborts with the list released.
template <Listing L>
PyObject* listing(PyObject* self) {
  return with_holdings(self, [](const Wallet& w) -> PyObject* {
    PyObject* list = PyList_New(0);
    if (!list) return nullptr;
    for (const auto& [symbol, amount] : w.holdings) {
      PyObject* item = nullptr;
      if constexpr (L == Listing::Keys) {
        item = text_to_py(symbol.as_str());
      } else {
        PyObject* value = balance_to_py(amount);
        // A failed balance conversion leaves `value`, and so `item`, null, which the shared
        // cleanup below handles. The "N" format takes over `value`'s reference into the tuple.
        if (value && L == Listing::Items) {
          item = Py_BuildValue("(s#N)", symbol.as_str().data(), static_cast<Py_ssize_t>(symbol.as_str().size()), value);
        } else {
          item = value;
        }
      }
      if (!item || PyList_Append(list, item) < 0) {
        Py_XDECREF(item);
        Py_DECREF(list);
        return nullptr;
      }
      Py_DECREF(item);
    }
    return list;
  });
}

// Returns -1 with the exception pending when either borrow fails or the wallet is uninitialized.
// The Py_None from the lambda only signals success.
Py_ssize_t map_length(PyObject* self) {
  return guarded_as<Py_ssize_t>(
      [&]() -> Py_ssize_t {
        Py_ssize_t n = -1;
        PyObject* ok = with_holdings(self, [&](const Wallet& w) {
          n = static_cast<Py_ssize_t>(w.holdings.size());
          return Py_NewRef(Py_None);
        });
        if (!ok) return -1;
        Py_DECREF(ok);
        return n;
      },
      -1);
}

// Always fails. An exclusive borrow is taken first, then the key and value are converted, so a
// held borrow or a bad key or value reports its own error. Only input that passes all three gets
// the read-only AttributeError.
int map_assign(PyObject* self, PyObject* key, PyObject* value) {
  Borrow<HoldingsMapValue> map;
  if (!kHoldingsMapClass.borrow_exclusive(self, nullptr, map)) return -1;
  if (!convert_str(key, "_key")) return -1;
  if (!convert_decimal(value, "_value")) return -1;
  PyErr_SetString(PyExc_AttributeError, "Holdings map is read-only");
  return -1;
}

// The symbols are copied into the iterator when iteration starts, and the iterator keeps no link
// to the wallet. Holdings changed afterwards do not affect an iteration already under way.
PyObject* map_iter(PyObject* self) {
  return guarded([&]() -> PyObject* {
    HoldingsMapIteratorValue it;
    PyObject* ok = with_holdings(self, [&](const Wallet& w) {
      for (const auto& [symbol, _] : w.holdings) it.snapshot.push_back(symbol);
      return Py_NewRef(Py_None);
    });
    if (!ok) return nullptr;
    Py_DECREF(ok);
    return kHoldingsMapIteratorClass.new_instance(std::move(it));
  });
}

// Renders as HoldingsMap(Ok([(<quoted symbol>, <amount>), ...])). At the first amount that does
// not fit u128, the whole list is replaced by Err(ConversionU128(<name>)). The closing "])" is
// added only while the text is still Ok.
PyObject* map_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    std::string text = "HoldingsMap(";
    PyObject* ok = with_holdings(self, [&](const Wallet& w) {
      std::string items = "Ok([";
      bool first = true;
      for (const auto& [symbol, amount] : w.holdings) {
        auto value = decimal::decimal_to_u128(amount.inner);
        if (!value) {
          items = "Err(ConversionU128(" + std::string(decimal::debug_name(value.error())) + "))";
          break;
        }
        if (!first) items += ", ";
        first = false;
        items += "(" + errors::debug_quote(symbol.as_str()) + ", " + decimal::u128_to_string(*value) + ")";
      }
      if (items.starts_with("Ok(")) items += "])";
      text += items + ")";
      return Py_NewRef(Py_None);
    });
    if (!ok) return nullptr;
    Py_DECREF(ok);
    return text_to_py(text);
  });
}

PyMethodDef kMapMethods[] = {
    fast<kMapGet, map_get>("get", "get($self, key, default=None)\n--\n\n"),
    noargs<listing<Listing::Keys>>("keys", "keys($self)\n--\n\n"),
    noargs<listing<Listing::Values>>("values", "values($self)\n--\n\n"),
    noargs<listing<Listing::Items>>("items", "items($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// The catalogue must contain a HoldingsMap entry, because the result of find_class is dereferenced
// directly.
const ClassFacts& map_facts() { return *find_class("HoldingsMap"); }

// There are no getset entries. The item-assignment slot is installed only so that assignment
// raises the read-only error from map_assign.
const ClassSpec kMapSpec{map_facts().class_name,
                         map_facts().type_module,
                         doc_text(map_facts()),
                         false,
                         false,
                         map_facts().thread_bound_path,
                         kMapMethods,
                         nullptr,
                         {{Py_tp_new, reinterpret_cast<void*>(&constructor<kMapNew, map_new>)},
                          {Py_mp_subscript, reinterpret_cast<void*>(&map_subscript)},
                          {Py_mp_ass_subscript, reinterpret_cast<void*>(&item_assignment<map_assign>)},
                          {Py_mp_length, reinterpret_cast<void*>(&map_length)},
                          {Py_tp_iter, reinterpret_cast<void*>(&map_iter)},
                          {Py_tp_repr, reinterpret_cast<void*>(&map_repr)},
                          {Py_tp_str, reinterpret_cast<void*>(&map_repr)}}};

PyObject* iterator_self(PyObject* self) { return Py_NewRef(self); }

// Takes an exclusive borrow because `position` advances. Returning nullptr with no exception set
// ends iteration, which is the tp_iternext convention.
PyObject* iterator_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<HoldingsMapIteratorValue> it;
    if (!kHoldingsMapIteratorClass.borrow_exclusive(self, nullptr, it)) return nullptr;
    if (it->position >= it->snapshot.size()) return nullptr;  // StopIteration
    return text_to_py(it->snapshot[it->position++].as_str());
  });
}

// The iterator only iterates: its own __iter__ returns itself, and iternext walks the snapshot.
const ClassSpec kIteratorSpec{"HoldingsMapIterator",
                              nullptr,
                              "",
                              false,
                              false,
                              nullptr,
                              nullptr,
                              nullptr,
                              {{Py_tp_iter, reinterpret_cast<void*>(&iterator_self)},
                               {Py_tp_iternext, reinterpret_cast<void*>(&iterator_next)}}};

// ---- user metadata across the engine --------------------------------------------------------------

// A restricted unpickler for user metadata bytes: those bytes can come from a pickled wallet state,
// which is outside input. It admits exact (module, name) pairs only: a name with a dot would walk
// attributes from an admitted module to any function in it (`Simulator.from_json` reads a document
// whose Python objects are unpickled with dill), so no admitted name has one and nothing is matched
// by prefix. Plain values, and the package's classes a token's metadata is made of: its value
// classes here and the two token-state classes of its Python part (`corvane.state`).
constexpr const char* kUnpicklerSource = R"(
import io, pickle
_ALLOWED = {
    "builtins": {"int", "float", "complex", "str", "bytes", "bytearray", "bool", "list", "tuple", "dict",
                 "set", "frozenset", "range", "slice"},
    "decimal": {"Decimal"},
    "datetime": {"datetime", "date", "time", "timedelta", "timezone"},
    "collections": {"OrderedDict"},
    "corvane": {"TokenMetadata", "LPTokenUniv3", "StateERC721"},
    "corvane.state": {"StateCERC20", "StateScaledBalanceToken"},
}
class _MetadataUnpickler(pickle.Unpickler):
    def find_class(self, module, name):
        if name in _ALLOWED.get(module, ()):
            return super().find_class(module, name)
        raise pickle.UnpicklingError(f"global '{module}.{name}' is not allowed in wallet metadata")
def loads(data):
    return _MetadataUnpickler(io.BytesIO(data)).load()
)";

// Runs the unpickler source once, in a fresh globals dict that has builtins, and caches its
// `loads`. The pointer returned is the cached reference, so callers must not release it.
// forget_at_finalize clears the cache at interpreter finalization, so a later interpreter builds
// it again.
PyObject* metadata_loads() {
  static PyObject* loads = nullptr;
  if (loads) return loads;
  PyObject* globals = PyDict_New();
  if (!globals) return nullptr;
  if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) {
    Py_DECREF(globals);
    return nullptr;
  }
  PyObject* ran = PyRun_String(kUnpicklerSource, Py_file_input, globals, globals);
  if (!ran) {
    Py_DECREF(globals);
    return nullptr;
  }
  Py_DECREF(ran);
  // The lookup is borrowed from `globals`. Py_XNewRef takes the reference that keeps `loads` alive
  // after `globals` is released, and the function still reaches the module's globals through its
  // own reference to them.
  PyObject* found = PyDict_GetItemString(globals, "loads");
  loads = Py_XNewRef(found);
  Py_DECREF(globals);
  if (loads) forget_at_finalize(&loads, [] { loads = nullptr; });
  return loads;
}

// Takes the pending exception and clears it, so the serialization error raised next replaces it
// and keeps its text. With nothing pending the text is "unknown error".
std::string pending_error_text() {
  PyObject* error = PyErr_GetRaisedException();
  std::string text = error ? python_exception_text(error) : std::string("unknown error");
  Py_XDECREF(error);
  return text;
}

}  // namespace

// These three class objects are outside the anonymous namespace so that other files can make and
// check instances.
PyClass<PyWallet> kWalletClass{kWalletSpec};
PyClass<HoldingsMapValue> kHoldingsMapClass{kMapSpec};
PyClass<HoldingsMapIteratorValue> kHoldingsMapIteratorClass{kIteratorSpec};

// Lets other files raise the same Wallet symbol and identifier errors as this one.
PyObject* raise_wallet_symbol_error(std::string_view text) { return raise_symbol(text); }
PyObject* raise_wallet_identifier_error(std::string_view text) { return raise_identifier(text); }

// Copies the engine wallet and rebuilds its user_metadata_store from py_metadata_objects. Each
// object's dumps() is called, and its bytes or bytearray result is stored under the same key.
// Clearing the store first means entries from an earlier round do not survive. A failing attribute
// lookup returns with that exception pending.
std::optional<ledger::Wallet> into_engine_wallet(const PyWallet& value) {
  if (!value.internal) {
    raise_uninitialized();
    return std::nullopt;
  }
  Wallet wallet = *value.internal;
  wallet.user_metadata_store.clear();
  for (const auto& [key, object] : value.py_metadata_objects) {
    PyObject* dumps = nullptr;
    if (PyObject_GetOptionalAttrString(object.get(), "dumps", &dumps) < 0) return std::nullopt;
    if (!dumps) continue;  // an object without `dumps` is not kept across the engine
    PyObject* result = PyObject_CallNoArgs(dumps);
    Py_DECREF(dumps);
    if (!result) {
      raise_serialization("metadata `" + key + "` did not pickle: " + pending_error_text());
      return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    if (PyBytes_Check(result) || PyByteArray_Check(result)) {
      const char* data = PyBytes_Check(result) ? PyBytes_AS_STRING(result) : PyByteArray_AS_STRING(result);
      const Py_ssize_t n = PyBytes_Check(result) ? PyBytes_GET_SIZE(result) : PyByteArray_GET_SIZE(result);
      bytes.assign(data, data + n);
    } else {
      Py_DECREF(result);
      raise_serialization("metadata `" + key + "` did not pickle: dumps() returned no bytes");
      return std::nullopt;
    }
    Py_DECREF(result);
    wallet.user_metadata_store.insert_or_assign(key, std::move(bytes));
  }
  return wallet;
}

// The reverse of into_engine_wallet. Every stored entry is unpickled with the restricted `loads`
// and kept under its key. When the store is empty, the unpickler is never built.
std::optional<PyWallet> from_engine_wallet(const ledger::Wallet& wallet) {
  PyWallet out{wallet, {}};
  if (wallet.user_metadata_store.empty()) return out;
  PyObject* loads = metadata_loads();
  if (!loads) return std::nullopt;
  for (const auto& [key, bytes] : wallet.user_metadata_store) {
    PyObject* data =
        PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
    if (!data) return std::nullopt;
    PyObject* object = PyObject_CallOneArg(loads, data);
    Py_DECREF(data);
    if (!object) {
      raise_serialization("metadata `" + key + "` did not unpickle: " + pending_error_text());
      return std::nullopt;
    }
    // PyRef takes its own reference to the unpickled object, so the call's result is released
    // right after.
    out.py_metadata_objects.insert_or_assign(key, PyRef(object));
    Py_DECREF(object);
  }
  return out;
}

// Wraps a ready PyWallet, such as one from from_engine_wallet, in a new Wallet object of the base
// class.
PyObject* create_wallet_object(PyWallet value) { return kWalletClass.new_instance(std::move(value)); }

}  // namespace corvane::python
