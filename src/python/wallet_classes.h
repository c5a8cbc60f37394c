#pragma once

// The Python classes of a wallet: `Wallet` (an actor's wallet copy with the Python objects that
// describe its tokens), its read-only `HoldingsMap` view, the position-token values `LPTokenUniv3`
// and `StateERC721`, `TokenMetadata` and the holdings snapshot `WalletState`.

#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "python/class_kit.h"
#include "ledger/wallet.h"

namespace corvane::python {

// A strong reference owned by native code; copies take a new reference (the caller holds the
// interpreter lock), the last owner releases it through the deferred-release queue when needed.
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject* borrowed) : object_(Py_XNewRef(borrowed)) {}
  PyRef(const PyRef& other) : object_(Py_XNewRef(other.object_)) {}
  PyRef(PyRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  PyRef& operator=(PyRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~PyRef();
  PyObject* get() const { return object_; }

 private:
  PyObject* object_ = nullptr;
};

// The record of a `TokenMetadata` object: its symbol is any text (the wallet validates it).
struct PyTokenMetadata {
  std::string name;
  std::string symbol;
  std::uint8_t decimals = 0;
};

struct StateERC721Value {
  std::string token_id;
  std::string pool_name;
};

// A `Wallet` object: the engine wallet (absent only between the empty construction of unpickling
// and `__setstate__`) and the metadata objects given to the constructor, by key.
struct PyWallet {
  std::optional<ledger::Wallet> internal;
  std::map<std::string, PyRef> py_metadata_objects;
};

// A holdings snapshot: raw amounts by symbol text and the token metadata.
struct WalletStateValue {
  std::vector<PyTokenMetadata> tokens_metadata;
  std::map<std::string, unsigned __int128> holdings;
};

struct HoldingsMapValue {
  PyRef wallet;
};

struct HoldingsMapIteratorValue {
  std::vector<types::TokenSymbol> snapshot;
  std::size_t position = 0;
};

extern PyClass<PyTokenMetadata> kTokenMetadataClass;
extern PyClass<ledger::LPTokenUniv3> kLPTokenUniv3Class;
extern PyClass<StateERC721Value> kStateERC721Class;
extern PyClass<PyWallet> kWalletClass;
extern PyClass<WalletStateValue> kWalletStateClass;
extern PyClass<HoldingsMapValue> kHoldingsMapClass;
extern PyClass<HoldingsMapIteratorValue> kHoldingsMapIteratorClass;

// The engine wallet of a `Wallet` value, with each metadata object's `dumps()` bytes in its user
// metadata store. Objects without a `dumps` method are not stored; a `dumps` that raises or returns
// no byte string fails with PyWalletError (nullopt with the exception set): metadata is never
// dropped without a word. A value without an engine wallet fails with PyWalletError too.
std::optional<ledger::Wallet> into_engine_wallet(const PyWallet& value);

// A `Wallet` value holding a copy of an engine wallet, its user metadata unpickled with the
// restricted unpickler (modules of this package and plain built-in values only). An entry that
// does not unpickle fails with PyWalletError (nullopt with the exception set).
std::optional<PyWallet> from_engine_wallet(const ledger::Wallet& wallet);

// A new `Wallet` object holding `value` (nullptr with the pending exception).
PyObject* create_wallet_object(PyWallet value);

}  // namespace corvane::python
