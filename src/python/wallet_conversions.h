#pragma once

// Argument conversions shared by the wallet classes. Each returns nullopt (or nullptr) with the
// Python exception set; `argument` names the parameter in the message (nullptr: unnamed).

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decimal/decimal.h"
#include "python/wallet_classes.h"
#include "records/error.h"
#include "ledger/big_uint.h"

namespace corvane::python {

std::optional<std::int32_t> convert_i32(PyObject* object, const char* argument);
std::optional<std::uint8_t> convert_u8(PyObject* object, const char* argument);
// Non-negative ints of any size.
std::optional<ledger::BigUint> convert_big_uint(PyObject* object, const char* argument);
std::optional<ledger::BigInt> convert_big_int(PyObject* object, const char* argument);
// Non-negative ints below 2^128.
std::optional<unsigned __int128> convert_u128(PyObject* object, const char* argument);
// An int in the signed 64-bit range exactly; anything else through its str(), parsed in plain
// then scientific notation; NaN and infinities are refused (ValueError).
std::optional<decimal::Decimal> convert_decimal(PyObject* object, const char* argument);

// PyWalletError "wallet: TokenSymbol conversion error: {text}" / "wallet: Identifier conversion
// error: {text}"; always nullptr.
PyObject* raise_wallet_symbol_error(std::string_view text);
PyObject* raise_wallet_identifier_error(std::string_view text);

PyObject* big_uint_to_py(const ledger::BigUint& value);
PyObject* u128_to_py(unsigned __int128 value);

// Keyword readers: TypeError "Missing required argument: {name}" when absent.
std::optional<std::string> required_kwarg_str(PyObject* kwargs, const char* name);
PyObject* required_kwarg(PyObject* kwargs, const char* name);  // new reference

// The bytes of a `bytes` state argument (a TypeError naming `state` otherwise).
std::optional<std::string_view> bytes_view(PyObject* state);
PyObject* bytes_of(const std::vector<std::uint8_t>& bytes);

// The positional MessagePack form of a token metadata record, and its reader (either layout).
std::vector<std::uint8_t> token_metadata_state(const PyTokenMetadata& value);
records::Result<PyTokenMetadata> read_token_metadata(std::string_view bytes);

}  // namespace corvane::python
