// The value classes around wallets: `TokenMetadata`, `LPTokenUniv3`, `StateERC721` and
// `WalletState`, and the argument conversions the wallet classes share.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/interpreter.h"
#include "python/panic.h"
#include "python/wallet_classes.h"
#include "python/wallet_conversions.h"
#include "records/msgpack.h"
#include "ledger/wallet_forms.h"

namespace corvane::records {

// Registers the three fields of PyTokenMetadata, in the order name, symbol, decimals, with the
// records description that the msgpack helpers below serialize through; renaming or reordering
// them changes the bytes `__getstate__` produces and the bytes `__setstate__` accepts.
template <>
struct Describe<python::PyTokenMetadata> {
  static constexpr auto describe() {
    using T = python::PyTokenMetadata;
    return record<T>("PyTokenMetadata", field("name", &T::name), field("symbol", &T::symbol),
                     field("decimals", &T::decimals));
  }
};

}  // namespace corvane::records

namespace corvane::python {

// An empty PyRef (null object_) is destroyed without calling release_reference, so
// default-constructed or emptied holders are harmless.
PyRef::~PyRef() {
  if (object_) release_reference(object_);
}

// ---- conversions ----------------------------------------------------------------------------------

namespace {

// Returns a new reference from PyNumber_Index, so the caller must Py_DECREF it. Objects without
// `__index__`, such as floats, are refused with the cast error naming "int", prefixed with the
// argument name when one is given. Since bool is an int, True passes as 1.
PyObject* index_of(PyObject* object, const char* argument) {
  if (!PyIndex_Check(object)) {
    raise_cast_error(object, "int");
    if (argument) prefix_argument_error(argument);
    return nullptr;
  }
  return PyNumber_Index(object);
}

// With a name the message reads "argument 'x': text", matching the prefix used for the other
// conversion errors; without a name it is the bare text.
void raise_overflow(const char* argument, const char* text) {
  if (argument) {
    PyErr_Format(PyExc_OverflowError, "argument '%s': %s", argument, text);
  } else {
    PyErr_SetString(PyExc_OverflowError, text);
  }
}

// Shared range check for the small integer conversions. PyLong_AsLongLongAndOverflow reports
// values beyond long long through `overflow` instead of raising, so both that case and a value
// outside [low, high] get the same OverflowError. For example, convert_u8 on 256 gives v=256 >
// 255, and on 2**70 gives overflow=1; both are refused.
std::optional<std::int64_t> bounded_index(PyObject* object, const char* argument, std::int64_t low, std::int64_t high) {
  PyObject* index = index_of(object, argument);
  if (!index) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  // -1 is also a legitimate result, so only a pending exception marks a real failure here.
  if (v == -1 && PyErr_Occurred()) return std::nullopt;
  if (overflow != 0 || v < low || v > high) {
    raise_overflow(argument, "out of range integral type conversion attempted");
    return std::nullopt;
  }
  return static_cast<std::int64_t>(v);
}

// Little-endian magnitude bytes of a non-negative int.
std::optional<std::vector<std::uint8_t>> unsigned_bytes(PyObject* object, const char* argument) {
  // The index reference taken here is released on every return path below.
  PyObject* index = index_of(object, argument);
  if (!index) return std::nullopt;
  PyObject* zero = PyLong_FromLong(0);
  // `negative` is 1 for a negative value, 0 for a non-negative one, and -1 when creating zero or
  // comparing failed. In the -1 case the pending Python error is left as it is and nullopt is
  // returned.
  const int negative = zero ? PyObject_RichCompareBool(index, zero, Py_LT) : -1;
  Py_XDECREF(zero);
  if (negative != 0) {
    Py_DECREF(index);
    if (negative > 0) raise_overflow(argument, "can't convert negative int to unsigned");
    return std::nullopt;
  }
  constexpr int kFlags = Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER;
  // The first call passes no buffer and only asks how many bytes the value needs.
  const Py_ssize_t size = PyLong_AsNativeBytes(index, nullptr, 0, kFlags);
  if (size < 0) {
    Py_DECREF(index);
    return std::nullopt;
  }
  // The buffer is one zero-filled byte longer than the reported size, so the top byte is always
  // zero. convert_u128 skips zero bytes, and convert_big_uint only gains a zero in its high limb,
  // so this padding never changes a value.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1, 0);
  const Py_ssize_t written = PyLong_AsNativeBytes(index, bytes.data(), static_cast<Py_ssize_t>(bytes.size()), kFlags);
  Py_DECREF(index);
  if (written < 0) return std::nullopt;
  return bytes;
}

}  // namespace

// Accepts exactly [-2^31, 2^31-1]. Anything wider fails in bounded_index, so the narrowing cast
// cannot lose bits.
std::optional<std::int32_t> convert_i32(PyObject* object, const char* argument) {
  auto v = bounded_index(object, argument, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

// A negative value such as -1 gets the generic "out of range integral type conversion attempted"
// OverflowError, not the "negative int" message used by the unsigned big conversions.
std::optional<std::uint8_t> convert_u8(PyObject* object, const char* argument) {
  auto v = bounded_index(object, argument, 0, 255);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// Packs the little-endian bytes four at a time into 32-bit limbs, least significant first. For
// example, bytes 01 02 03 04 05 give (5+3)/4 = 2 limbs: 0x04030201 and 0x00000005.
std::optional<ledger::BigUint> convert_big_uint(PyObject* object, const char* argument) {
  auto bytes = unsigned_bytes(object, argument);
  if (!bytes) return std::nullopt;
  std::vector<std::uint32_t> limbs((bytes->size() + 3) / 4, 0);
  for (std::size_t i = 0; i < bytes->size(); ++i) limbs[i / 4] |= std::uint32_t{(*bytes)[i]} << (8 * (i % 4));
  return ledger::BigUint::from_limbs(std::move(limbs));
}

// Splits the int into a sign and a magnitude and converts the magnitude with convert_big_uint. For
// example, -5 is negated to 5 and returned as BigInt{true, 5}. Errors from the magnitude
// conversion carry the same argument name.
std::optional<ledger::BigInt> convert_big_int(PyObject* object, const char* argument) {
  PyObject* index = index_of(object, argument);
  if (!index) return std::nullopt;
  PyObject* zero = PyLong_FromLong(0);
  const int negative = zero ? PyObject_RichCompareBool(index, zero, Py_LT) : -1;
  Py_XDECREF(zero);
  if (negative < 0) {
    Py_DECREF(index);
    return std::nullopt;
  }
  // Py_NewRef makes both branches own a reference, so the single Py_DECREF(index) after it is
  // right either way.
  PyObject* magnitude = negative ? PyNumber_Negative(index) : Py_NewRef(index);
  Py_DECREF(index);
  if (!magnitude) return std::nullopt;
  auto value = convert_big_uint(magnitude, argument);
  Py_DECREF(magnitude);
  if (!value) return std::nullopt;
  return ledger::BigInt{negative > 0, std::move(*value)};
}

// Walks from the most significant byte down and ORs each non-zero byte into place. Any non-zero
// byte at position 16 or above means the value is at least 2^128. For example, 2**128 has byte 16
// equal to 1 and raises "int too big to convert", while 2**128-1 fills bytes 0 to 15 with 0xff and
// converts.
std::optional<unsigned __int128> convert_u128(PyObject* object, const char* argument) {
  auto bytes = unsigned_bytes(object, argument);
  if (!bytes) return std::nullopt;
  unsigned __int128 value = 0;
  for (std::size_t i = bytes->size(); i-- > 0;) {
    if ((*bytes)[i] == 0) continue;
    if (i >= 16) {
      raise_overflow(argument, "int too big to convert");
      return std::nullopt;
    }
    value |= static_cast<unsigned __int128>((*bytes)[i]) << (8 * i);
  }
  return value;
}

// The reverse of convert_big_uint: each limb becomes four little-endian bytes, so limb 0x04030201
// yields 01 02 03 04. A BigUint with no limbs has no bytes to decode and is returned directly as
// 0.
PyObject* big_uint_to_py(const ledger::BigUint& value) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t limb : value.limbs()) {
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(limb >> (8 * b)));
  }
  if (bytes.empty()) return PyLong_FromLong(0);
  return PyLong_FromUnsignedNativeBytes(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                        Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
}

// Always emits all 16 bytes, leading zeros included; the unsigned-buffer flag keeps a set top bit
// from being read as a sign.
PyObject* u128_to_py(unsigned __int128 value) {
  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return PyLong_FromUnsignedNativeBytes(bytes, 16, Py_ASNATIVEBYTES_LITTLE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
}

// Ints that fit in int64 are taken exactly through from_i64. Larger ints, such as 2**70, and every
// non-int (float, str, Decimal) go through str() and from_str. A float is therefore read from its
// shortest repr: 0.1 becomes the decimal 0.1, not its binary expansion.
std::optional<decimal::Decimal> convert_decimal(PyObject* object, const char* argument) {
  if (PyIndex_Check(object)) {
    PyObject* index = PyNumber_Index(object);
    if (!index) return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) return std::nullopt;
    // When `overflow` is set, control falls through to the text path instead of failing.
    if (overflow == 0) return decimal::Decimal::from_i64(v);
  }
  PyObject* text = PyObject_Str(object);
  if (!text) return std::nullopt;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (!data) {
    Py_DECREF(text);
    return std::nullopt;
  }
  auto parsed = decimal::Decimal::from_str(std::string_view(data, static_cast<std::size_t>(size)));
  Py_DECREF(text);
  // A successful parse that yields NaN is turned into a ValueError here. A parse failure reports
  // the decimal library's own message for its error.
  if (!parsed || parsed->is_nan()) {
    const std::string message = parsed ? std::string("NaN is not a decimal amount")
                                       : std::string(decimal::message(parsed.error()));
    if (argument) {
      PyErr_Format(PyExc_ValueError, "argument '%s': %s", argument, message.c_str());
    } else {
      set_error_text(PyExc_ValueError, message);
    }
    return std::nullopt;
  }
  return *parsed;
}

// PyDict_GetItemStringRef returns 1 when the key is found, 0 when it is missing, and -1 on a
// lookup error. A missing key or null kwargs gives the TypeError. On -1, `value` stays null and
// the lookup's exception is kept. The string conversion is unnamed, so a wrong type is reported
// without the keyword's name.
std::optional<std::string> required_kwarg_str(PyObject* kwargs, const char* name) {
  PyObject* value = nullptr;
  if (!kwargs || PyDict_GetItemStringRef(kwargs, name, &value) == 0) {
    PyErr_Format(PyExc_TypeError, "Missing required argument: %s", name);
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  auto out = convert_str(value, nullptr);
  Py_DECREF(value);
  return out;
}

// Same lookup rules as required_kwarg_str. On success the caller owns the returned reference and
// must Py_DECREF it.
PyObject* required_kwarg(PyObject* kwargs, const char* name) {
  PyObject* value = nullptr;
  if (!kwargs || PyDict_GetItemStringRef(kwargs, name, &value) == 0) {
    PyErr_Format(PyExc_TypeError, "Missing required argument: %s", name);
    return nullptr;
  }
  return value;  // new reference, or nullptr with the lookup's error
}

// The view points into the bytes object's own buffer, so it is valid only while `state` is alive.
// The callers use it within the same call, where the argument is still held. bytearray and other
// buffers are refused.
std::optional<std::string_view> bytes_view(PyObject* state) {
  if (!PyBytes_Check(state)) {
    raise_cast_error(state, "PyBytes");
    prefix_argument_error("state");
    return std::nullopt;
  }
  return std::string_view(PyBytes_AS_STRING(state), static_cast<std::size_t>(PyBytes_GET_SIZE(state)));
}

// Copies the vector into a new bytes object; the result is null with a MemoryError if allocation
// fails.
PyObject* bytes_of(const std::vector<std::uint8_t>& bytes) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

// The positional layout is what `__getstate__` emits. read_token_metadata accepts this layout and
// the other one.
std::vector<std::uint8_t> token_metadata_state(const PyTokenMetadata& value) {
  std::vector<std::uint8_t> out;
  records::append_msgpack(out, value, records::MsgpackLayout::Positional);
  return out;
}

records::Result<PyTokenMetadata> read_token_metadata(std::string_view bytes) {
  return records::from_msgpack<PyTokenMetadata>(bytes);
}

namespace {

// Reads the state argument of `__setstate__`, given by position or keyword.
constexpr const char* kStateNames[] = {"state"};
constexpr ArgumentSpec kTokenMetadataSetState{"__setstate__", "TokenMetadata", kStateNames, 1, 1};
constexpr ArgumentSpec kLPTokenSetState{"__setstate__", "LPTokenUniv3", kStateNames, 1, 1};

// ---- TokenMetadata --------------------------------------------------------------------------------

PyObject* token_metadata_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    // Three call forms are accepted: exactly three positional arguments with no keywords, keywords
    // only, or nothing at all. Mixing positional and keyword arguments, or giving any other
    // positional count, raises the TypeError below. An empty kwargs dict counts as no keywords.
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    const bool has_kwargs = kwargs && PyDict_GET_SIZE(kwargs) > 0;
    PyTokenMetadata value;
    // Arguments are converted in order name, symbol, decimals, and the first failure is raised.
    // For example, decimals=256 fails in convert_u8 with an OverflowError.
    if (positional == 3 && !has_kwargs) {
      auto name = convert_str(PyTuple_GET_ITEM(args, 0), nullptr);
      if (!name) return nullptr;
      auto symbol = convert_str(PyTuple_GET_ITEM(args, 1), nullptr);
      if (!symbol) return nullptr;
      auto decimals = convert_u8(PyTuple_GET_ITEM(args, 2), nullptr);
      if (!decimals) return nullptr;
      value = PyTokenMetadata{std::move(*name), std::move(*symbol), *decimals};
    } else if (positional == 0 && has_kwargs) {
      // Only the keys name, symbol and decimals are read; any other keyword is silently ignored.
      auto name = required_kwarg_str(kwargs, "name");
      if (!name) return nullptr;
      auto symbol = required_kwarg_str(kwargs, "symbol");
      if (!symbol) return nullptr;
      // `d` is a new reference, released right after the conversion whether or not it succeeded.
      PyObject* d = required_kwarg(kwargs, "decimals");
      if (!d) return nullptr;
      auto decimals = convert_u8(d, nullptr);
      Py_DECREF(d);
      if (!decimals) return nullptr;
      value = PyTokenMetadata{std::move(*name), std::move(*symbol), *decimals};
    } else if (positional != 0 || has_kwargs) {
      PyErr_SetString(PyExc_TypeError,
                      "TokenMetadata requires either 3 positional arguments (name, symbol, decimals) or keyword "
                      "arguments");
      return nullptr;
    }
    // No argument at all: the empty value that unpickling fills with `__setstate__`.
    return kTokenMetadataClass.new_instance(std::move(value), subtype);
  });
}

// The stored bytes are decoded as UTF-8; if they are not valid UTF-8, the getter raises instead of
// returning a str.
PyObject* token_metadata_name(const PyTokenMetadata& v) { return PyUnicode_FromStringAndSize(v.name.data(), static_cast<Py_ssize_t>(v.name.size())); }
PyObject* token_metadata_symbol(const PyTokenMetadata& v) { return PyUnicode_FromStringAndSize(v.symbol.data(), static_cast<Py_ssize_t>(v.symbol.size())); }
PyObject* token_metadata_decimals(const PyTokenMetadata& v) { return PyLong_FromLong(v.decimals); }

// Name and symbol are inserted unquoted, e.g. "TokenMetadata(name=Ether, symbol=ETH,
// decimals=18)". The uint8 decimals value is promoted to int by std::to_string, so it prints as a
// number, not a character. The same text also serves as str().
PyObject* token_metadata_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<PyTokenMetadata> keeper;
    if (!kTokenMetadataClass.borrow_shared(self, nullptr, keeper)) return nullptr;
    const std::string text = "TokenMetadata(name=" + keeper->name + ", symbol=" + keeper->symbol +
                             ", decimals=" + std::to_string(keeper->decimals) + ")";
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

// Takes only a shared borrow, because serializing does not change the value.
PyObject* token_metadata_getstate(PyObject* self) {
  Borrow<PyTokenMetadata> keeper;
  if (!kTokenMetadataClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  return bytes_of(token_metadata_state(*keeper));
}

// The argument type is checked before the exclusive borrow is taken. The value is overwritten only
// after a successful decode, so malformed bytes raise ValueError and leave the object unchanged.
PyObject* token_metadata_setstate(PyObject* self, PyObject* const* parameters) {
  auto bytes = bytes_view(parameters[0]);
  if (!bytes) return nullptr;
  Borrow<PyTokenMetadata> keeper;
  if (!kTokenMetadataClass.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto read = read_token_metadata(*bytes);
  if (!read) {
    set_error_text(PyExc_ValueError, read.error().to_string());
    return nullptr;
  }
  *keeper = std::move(*read);
  Py_RETURN_NONE;
}

// Pickling with protocol 2 or higher pairs these two methods: the object is rebuilt by calling
// `__new__` with no arguments, which takes the empty branch of token_metadata_new, and then
// `__setstate__` with the bytes from `__getstate__`.
PyMethodDef kTokenMetadataMethods[] = {
    {"__setstate__", as_cfunction(&fast_method<kTokenMetadataSetState, token_metadata_setstate>),
     METH_FASTCALL | METH_KEYWORDS, "__setstate__($self, state)\n--\n\n"},
    {"__getstate__", &noargs_method<token_metadata_getstate>, METH_NOARGS, "__getstate__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// No setters are given, so the three fields are read-only from Python and change only through
// `__setstate__`.
PyGetSetDef kTokenMetadataGetSet[] = {
    {"name", &property_get<PyTokenMetadata, kTokenMetadataClass, token_metadata_name>, nullptr, nullptr, nullptr},
    {"symbol", &property_get<PyTokenMetadata, kTokenMetadataClass, token_metadata_symbol>, nullptr, nullptr, nullptr},
    {"decimals", &property_get<PyTokenMetadata, kTokenMetadataClass, token_metadata_decimals>, nullptr, nullptr,
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec kTokenMetadataSpec = catalogue_spec("TokenMetadata", kTokenMetadataMethods, kTokenMetadataGetSet,
                                                    {{Py_tp_new, reinterpret_cast<void*>(&token_metadata_new)},
                                                     {Py_tp_repr, reinterpret_cast<void*>(&token_metadata_repr)},
                                                     {Py_tp_str, reinterpret_cast<void*>(&token_metadata_repr)}});

// ---- LPTokenUniv3 ---------------------------------------------------------------------------------

using ledger::LPTokenUniv3;

// The position of each name here is also its index in fill_lp_token, and the keyword path fills
// values[i] from kLPTokenFields[i]. Both lists must stay in the same order.
constexpr const char* kLPTokenFields[] = {"token_id",
                                          "tick_lower",
                                          "tick_upper",
                                          "liquidity",
                                          "pool_name",
                                          "fee_growth_inside_0_last_x128",
                                          "fee_growth_inside_1_last_x128",
                                          "tokens_owed_0",
                                          "tokens_owed_1"};

// Converts the nine field values in field order; the first failure is raised unchanged.
bool fill_lp_token(PyObject* const* values, LPTokenUniv3& out) {
  // `out` is assigned only after all nine conversions succeed, so a failure part-way never leaves
  // a half-filled token. Ticks must fit int32, and liquidity and both owed amounts must be
  // non-negative ints of any size.
  auto token_id = convert_str(values[0], nullptr);
  if (!token_id) return false;
  auto tick_lower = convert_i32(values[1], nullptr);
  if (!tick_lower) return false;
  auto tick_upper = convert_i32(values[2], nullptr);
  if (!tick_upper) return false;
  auto liquidity = convert_big_uint(values[3], nullptr);
  if (!liquidity) return false;
  auto pool_name = convert_str(values[4], nullptr);
  if (!pool_name) return false;
  auto fee0 = convert_f64(values[5], nullptr);
  if (!fee0) return false;
  auto fee1 = convert_f64(values[6], nullptr);
  if (!fee1) return false;
  auto owed0 = convert_big_uint(values[7], nullptr);
  if (!owed0) return false;
  auto owed1 = convert_big_uint(values[8], nullptr);
  if (!owed1) return false;
  out = LPTokenUniv3{std::move(*token_id), *tick_lower, *tick_upper, std::move(*liquidity), std::move(*pool_name),
                     *fee0, *fee1, std::move(*owed0), std::move(*owed1)};
  return true;
}

PyObject* lp_token_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    const bool has_kwargs = kwargs && PyDict_GET_SIZE(kwargs) > 0;
    LPTokenUniv3 value;
    if (positional == 9 && !has_kwargs) {
      PyObject* values[9];
      // PyTuple_GET_ITEM returns borrowed references, so these entries are not released
      // afterwards.
      for (Py_ssize_t i = 0; i < 9; ++i) values[i] = PyTuple_GET_ITEM(args, i);
      if (!fill_lp_token(values, value)) return nullptr;
    } else if (positional == 0 && has_kwargs) {
      // Read in field order: the first missing field is the one reported.
      PyObject* values[9] = {};
      bool ok = true;
      // The loop stops at the first missing field, so the TypeError names that field. Keys not in
      // kLPTokenFields are ignored.
      for (std::size_t i = 0; i < 9 && ok; ++i) {
        values[i] = required_kwarg(kwargs, kLPTokenFields[i]);
        ok = values[i] != nullptr;
      }
      if (ok) ok = fill_lp_token(values, value);
      // Releases the new references taken by required_kwarg on every path, success or failure.
      for (PyObject* v : values) Py_XDECREF(v);
      if (!ok) return nullptr;
    } else if (positional != 0 || has_kwargs) {
      PyErr_SetString(PyExc_TypeError, "LPTokenUniv3 requires either 9 positional arguments or keyword arguments");
      return nullptr;
    }
    // No argument at all: the empty token that unpickling fills with `__setstate__`.
    return kLPTokenUniv3Class.new_instance(std::move(value), subtype);
  });
}

// Getters return new objects; ticks fit a C long because they are int32, and big amounts go
// through big_uint_to_py.
PyObject* lp_token_id(const LPTokenUniv3& v) { return text_to_py(v.token_id); }
PyObject* lp_tick_lower(const LPTokenUniv3& v) { return PyLong_FromLong(v.tick_lower); }
PyObject* lp_tick_upper(const LPTokenUniv3& v) { return PyLong_FromLong(v.tick_upper); }
PyObject* lp_liquidity(const LPTokenUniv3& v) { return big_uint_to_py(v.liquidity); }
PyObject* lp_pool_name(const LPTokenUniv3& v) { return text_to_py(v.pool_name); }
PyObject* lp_fee0(const LPTokenUniv3& v) { return PyFloat_FromDouble(v.fee_growth_inside_0_last_x128); }
PyObject* lp_fee1(const LPTokenUniv3& v) { return PyFloat_FromDouble(v.fee_growth_inside_1_last_x128); }
PyObject* lp_owed0(const LPTokenUniv3& v) { return big_uint_to_py(v.tokens_owed_0); }
PyObject* lp_owed1(const LPTokenUniv3& v) { return big_uint_to_py(v.tokens_owed_1); }

// Only liquidity, the two fee growths and the two owed amounts have setters. token_id, the ticks
// and pool_name stay fixed after construction.
void set_liquidity(LPTokenUniv3& t, ledger::BigUint&& v) { t.liquidity = std::move(v); }
void set_fee0(LPTokenUniv3& t, double&& v) { t.fee_growth_inside_0_last_x128 = v; }
void set_fee1(LPTokenUniv3& t, double&& v) { t.fee_growth_inside_1_last_x128 = v; }
void set_owed0(LPTokenUniv3& t, ledger::BigUint&& v) { t.tokens_owed_0 = std::move(v); }
void set_owed1(LPTokenUniv3& t, ledger::BigUint&& v) { t.tokens_owed_1 = std::move(v); }

// Setter conversions name the argument `value`.
std::optional<ledger::BigUint> setter_big_uint(PyObject* o, const char*) { return convert_big_uint(o, "value"); }
// Discards the name passed in and always reports errors against "value", the name of the assigned
// value.
std::optional<double> setter_f64(PyObject* o, const char*) { return convert_f64(o, "value"); }

// Only identity, ticks and liquidity are shown; the fee growths and owed amounts are left out of
// the text.
PyObject* lp_token_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<LPTokenUniv3> keeper;
    if (!kLPTokenUniv3Class.borrow_shared(self, nullptr, keeper)) return nullptr;
    const std::string text = "LPTokenUniv3(token_id=" + keeper->token_id + ", pool_name=" + keeper->pool_name +
                             ", tick_lower=" + std::to_string(keeper->tick_lower) +
                             ", tick_upper=" + std::to_string(keeper->tick_upper) +
                             ", liquidity=" + keeper->liquidity.to_string() + ")";
    return text_to_py(text);
  });
}

// Field equality with IEEE float comparison (a NaN fee growth is never equal).
bool lp_fields_equal(const LPTokenUniv3& a, const LPTokenUniv3& b) {
  return a.token_id == b.token_id && a.tick_lower == b.tick_lower && a.tick_upper == b.tick_upper &&
         a.liquidity == b.liquidity && a.pool_name == b.pool_name &&
         a.fee_growth_inside_0_last_x128 == b.fee_growth_inside_0_last_x128 &&
         a.fee_growth_inside_1_last_x128 == b.fee_growth_inside_1_last_x128 && a.tokens_owed_0 == b.tokens_owed_0 &&
         a.tokens_owed_1 == b.tokens_owed_1;
}

// Only `==` and `!=` are supported. Ordering operators return NotImplemented, so Python raises
// TypeError for them.
PyObject* lp_token_richcompare(PyObject* self, PyObject* other, int op) {
  return guarded([&]() -> PyObject* {
    if (op == Py_NE) {
      // Not RichCompareBool: its identity shortcut would make a NaN token equal to itself.
      PyObject* result = PyObject_RichCompare(self, other, Py_EQ);
      if (!result) return nullptr;
      const int equal = PyObject_IsTrue(result);
      Py_DECREF(result);
      if (equal < 0) return nullptr;
      return PyBool_FromLong(!equal);
    }
    if (op != Py_EQ) Py_RETURN_NOTIMPLEMENTED;
    PyTypeObject* type = kLPTokenUniv3Class.type();
    if (!type) return nullptr;
    // PyObject_TypeCheck accepts subclasses. Any other type gets NotImplemented, leaving the
    // decision to Python's fallback.
    if (!PyObject_TypeCheck(self, type) || !PyObject_TypeCheck(other, type)) Py_RETURN_NOTIMPLEMENTED;
    Borrow<LPTokenUniv3> mine;
    if (!kLPTokenUniv3Class.borrow_shared(self, nullptr, mine)) return nullptr;
    // Comparing a token with itself takes no second borrow, and still yields False when a fee
    // growth is NaN.
    if (self == other) return PyBool_FromLong(lp_fields_equal(*mine, *mine));
    Borrow<LPTokenUniv3> theirs;
    if (!kLPTokenUniv3Class.borrow_shared(other, nullptr, theirs)) return nullptr;
    return PyBool_FromLong(lp_fields_equal(*mine, *theirs));
  });
}

// Delegates the byte layout to ledger::serialize_msgpack in its positional form;
// lp_token_from_msgpack reads it back in lp_token_setstate.
PyObject* lp_token_getstate(PyObject* self) {
  Borrow<LPTokenUniv3> keeper;
  if (!kLPTokenUniv3Class.borrow_shared(self, nullptr, keeper)) return nullptr;
  std::vector<std::uint8_t> out;
  ledger::serialize_msgpack(*keeper, records::MsgpackLayout::Positional, out);
  return bytes_of(out);
}

// Same order as the TokenMetadata version: type check, exclusive borrow, decode, then overwrite
// only on success.
PyObject* lp_token_setstate(PyObject* self, PyObject* const* parameters) {
  auto bytes = bytes_view(parameters[0]);
  if (!bytes) return nullptr;
  Borrow<LPTokenUniv3> keeper;
  if (!kLPTokenUniv3Class.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  auto read = ledger::lp_token_from_msgpack(*bytes);
  if (!read) {
    set_error_text(PyExc_ValueError, read.error().to_string());
    return nullptr;
  }
  *keeper = std::move(*read);
  Py_RETURN_NONE;
}

PyMethodDef kLPTokenMethods[] = {
    {"__setstate__", as_cfunction(&fast_method<kLPTokenSetState, lp_token_setstate>), METH_FASTCALL | METH_KEYWORDS,
     "__setstate__($self, state)\n--\n\n"},
    {"__getstate__", &noargs_method<lp_token_getstate>, METH_NOARGS, "__getstate__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Binds a conversion and an assignment into a property_set instantiation, giving one setter per
// writable field.
template <typename V, std::optional<V> (*Convert)(PyObject*, const char*), void (*Assign)(LPTokenUniv3&, V&&)>
constexpr setter lp_setter = &property_set<LPTokenUniv3, kLPTokenUniv3Class, V, Convert, Assign>;

// Read-only fields have a null setter. Writable ones pass their attribute name as the closure.
PyGetSetDef kLPTokenGetSet[] = {
    {"token_id", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_token_id>, nullptr, nullptr, nullptr},
    {"tick_lower", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_tick_lower>, nullptr, nullptr, nullptr},
    {"tick_upper", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_tick_upper>, nullptr, nullptr, nullptr},
    {"liquidity", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_liquidity>,
     lp_setter<ledger::BigUint, setter_big_uint, set_liquidity>, nullptr, const_cast<char*>("liquidity")},
    {"pool_name", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_pool_name>, nullptr, nullptr, nullptr},
    {"fee_growth_inside_0_last_x128", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_fee0>,
     lp_setter<double, setter_f64, set_fee0>, nullptr, const_cast<char*>("fee_growth_inside_0_last_x128")},
    {"fee_growth_inside_1_last_x128", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_fee1>,
     lp_setter<double, setter_f64, set_fee1>, nullptr, const_cast<char*>("fee_growth_inside_1_last_x128")},
    {"tokens_owed_0", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_owed0>,
     lp_setter<ledger::BigUint, setter_big_uint, set_owed0>, nullptr, const_cast<char*>("tokens_owed_0")},
    {"tokens_owed_1", &property_get<LPTokenUniv3, kLPTokenUniv3Class, lp_owed1>,
     lp_setter<ledger::BigUint, setter_big_uint, set_owed1>, nullptr, const_cast<char*>("tokens_owed_1")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// With `__eq__` defined on a mutable value, the hash slot is PyObject_HashNotImplemented, so
// hash() raises TypeError and instances cannot be dict keys or set members.
const ClassSpec kLPTokenSpec = catalogue_spec("LPTokenUniv3", kLPTokenMethods, kLPTokenGetSet,
                                              {{Py_tp_new, reinterpret_cast<void*>(&lp_token_new)},
                                               {Py_tp_repr, reinterpret_cast<void*>(&lp_token_repr)},
                                               {Py_tp_str, reinterpret_cast<void*>(&lp_token_repr)},
                                               {Py_tp_richcompare, reinterpret_cast<void*>(&lp_token_richcompare)},
                                               {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)}});

// ---- StateERC721 ----------------------------------------------------------------------------------

PyObject* state_erc721_new(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  // Unlike the other two constructors, there is no empty form: a call with no arguments, or with
  // mixed arguments, raises TypeError. The class also has no `__getstate__` or `__setstate__`.
  return guarded([&]() -> PyObject* {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    const bool has_kwargs = kwargs && PyDict_GET_SIZE(kwargs) > 0;
    std::optional<std::string> token_id;
    std::optional<std::string> pool_name;
    if (positional == 2 && !has_kwargs) {
      token_id = convert_str(PyTuple_GET_ITEM(args, 0), nullptr);
      if (!token_id) return nullptr;
      pool_name = convert_str(PyTuple_GET_ITEM(args, 1), nullptr);
      if (!pool_name) return nullptr;
    } else if (positional == 0 && has_kwargs) {
      token_id = required_kwarg_str(kwargs, "token_id");
      if (!token_id) return nullptr;
      pool_name = required_kwarg_str(kwargs, "pool_name");
      if (!pool_name) return nullptr;
    } else {
      PyErr_SetString(PyExc_TypeError,
                      "StateERC721 requires either 2 positional arguments (token_id, pool_name) or keyword arguments");
      return nullptr;
    }
    // Both optionals are set on every path that reaches this line, so dereferencing them is valid.
    return kStateERC721Class.new_instance(StateERC721Value{std::move(*token_id), std::move(*pool_name)}, subtype);
  });
}

PyObject* state_token_id(const StateERC721Value& v) { return text_to_py(v.token_id); }
PyObject* state_pool_name(const StateERC721Value& v) { return text_to_py(v.pool_name); }

// Like the other reprs, the fields are inserted unquoted, and the text also serves as str().
PyObject* state_erc721_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    Borrow<StateERC721Value> keeper;
    if (!kStateERC721Class.borrow_shared(self, nullptr, keeper)) return nullptr;
    return text_to_py("StateERC721(token_id=" + keeper->token_id + ", pool_name=" + keeper->pool_name + ")");
  });
}

// Both fields are read-only, so a StateERC721 never changes after construction.
PyGetSetDef kStateERC721GetSet[] = {
    {"token_id", &property_get<StateERC721Value, kStateERC721Class, state_token_id>, nullptr, nullptr, nullptr},
    {"pool_name", &property_get<StateERC721Value, kStateERC721Class, state_pool_name>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const ClassSpec kStateERC721Spec = catalogue_spec("StateERC721", nullptr, kStateERC721GetSet,
                                                  {{Py_tp_new, reinterpret_cast<void*>(&state_erc721_new)},
                                                   {Py_tp_repr, reinterpret_cast<void*>(&state_erc721_repr)},
                                                   {Py_tp_str, reinterpret_cast<void*>(&state_erc721_repr)}});

// ---- WalletState ----------------------------------------------------------------------------------

const ClassSpec kWalletStateSpec = catalogue_spec("WalletState", nullptr, nullptr, {});

}  // namespace

// These are the class objects that the functions above borrow through and create instances from.
// Each is built from the spec defined earlier in the anonymous namespace.
PyClass<PyTokenMetadata> kTokenMetadataClass{kTokenMetadataSpec};
PyClass<ledger::LPTokenUniv3> kLPTokenUniv3Class{kLPTokenSpec};
PyClass<StateERC721Value> kStateERC721Class{kStateERC721Spec};
PyClass<WalletStateValue> kWalletStateClass{kWalletStateSpec};

}  // namespace corvane::python
