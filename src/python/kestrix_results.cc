// The single-record results of `KestrixDataProvider`: `TokenInfo`, `UniswapV3PoolInfo` and
// `UniswapV3PoolSlot0Data`. Each copies its record's values once, in the forms Python sees them,
// and offers them as read-only attributes, `to_dict()` and one text for `repr` and `str`.
#include <string>
#include <utility>

#include "market/data/query_args.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"

namespace corvane::python::kestrix {

namespace {

// --- values -------------------------------------------------------------------------------------

struct TokenValue {
  std::string address, name, symbol;
  std::uint8_t decimals = 0;
  bool verified = false;
};

// Holds a pool as `new_pool_info` copies it: both token addresses as text, each symbol empty when
// the record has none, and `created_at_block` taken from the record's block value.
struct PoolValue {
  std::string token0, token1, token0_symbol, token1_symbol;
  std::uint8_t token0_decimals = 0, token1_decimals = 0;
  records::DateTime created_at_timestamp;
  std::uint64_t created_at_block = 0;
  std::uint32_t fee_tier = 0;
  std::int64_t tick_spacing = 0;
};

// The timestamp is whole Unix seconds from `unix_seconds`. The price is kept as decimal text and
// turned into a Python int by `big_int_py` on each read, so a value wider than 64 bits reaches
// Python whole.
struct Slot0Value {
  std::int64_t timestamp = 0;
  std::uint64_t block_number = 0;
  std::int32_t tick = 0;
  std::string sqrt_price;  // decimal digits of the 160-bit value
};

// These three are declared ahead because `getter`, `to_dict` and `text_of` take them as template
// arguments before their bodies appear.
PyClass<TokenValue>& token_class();
PyClass<PoolValue>& pool_class();
PyClass<Slot0Value>& slot0_class();

PyObject* str_py(const std::string& text) { return text_to_py(text); }

// A new dict of (key, new value) pairs in order; a failed value or insertion drops the dict.
template <class T, std::size_t N>
PyObject* dict_of(const T& value, const std::pair<const char*, PyObject* (*)(const T&)> (&fields)[N]) {
  // Keys go in in the order of `fields`, so the dict's order is the order of the field table.
  // `PyDict_SetItemString` takes its own reference, so the getter's reference is dropped after
  // each insertion.
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& [key, get] : fields) {
    PyObject* item = get(value);
    // `item` may be null when its getter failed; `Py_XDECREF` covers that case. The getter's or
    // the dict's exception stays pending for the caller.
    if (!item || PyDict_SetItemString(dict, key, item) < 0) {
      Py_XDECREF(item);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return dict;
}

// --- TokenInfo ------------------------------------------------------------------------------------

PyObject* token_address(const TokenValue& v) { return str_py(v.address); }
PyObject* token_name(const TokenValue& v) { return str_py(v.name); }
PyObject* token_symbol(const TokenValue& v) { return str_py(v.symbol); }
// The `uint8_t` is widened to an unsigned long, so 6 decimals gives the int 6. `PyBool_FromLong`
// turns `verified` into `True` or `False`.
PyObject* token_decimals(const TokenValue& v) { return PyLong_FromUnsignedLong(v.decimals); }
PyObject* token_verified(const TokenValue& v) { return PyBool_FromLong(v.verified); }

// Gives the keys and order of `to_dict()`. The attribute table in `token_class` lists the same
// getters separately, so a new field must be added to both tables and to `token_text`.
constexpr std::pair<const char*, PyObject* (*)(const TokenValue&)> kTokenFields[] = {
    {"address", token_address}, {"name", token_name}, {"symbol", token_symbol},
    {"decimals", token_decimals}, {"verified", token_verified}};

// Both `repr` and `str` use this text. Texts are put in without escaping, the boolean is written
// lowercase, and `std::to_string` prints `decimals` as a number because the `uint8_t` is promoted.
// For example, 18 decimals and a verified token end the text in "decimals=18, verified=true)".
std::string token_text(const TokenValue& v) {
  return "TokenInfo(address='" + v.address + "', name='" + v.name + "', symbol='" + v.symbol +
         "', decimals=" + std::to_string(v.decimals) + ", verified=" + (v.verified ? "true" : "false") + ")";
}

// --- UniswapV3PoolInfo ------------------------------------------------------------------------------

PyObject* pool_token0(const PoolValue& v) { return str_py(v.token0); }
PyObject* pool_token1(const PoolValue& v) { return str_py(v.token1); }
PyObject* pool_token0_symbol(const PoolValue& v) { return str_py(v.token0_symbol); }
PyObject* pool_token1_symbol(const PoolValue& v) { return str_py(v.token1_symbol); }
PyObject* pool_token0_decimals(const PoolValue& v) { return PyLong_FromUnsignedLong(v.token0_decimals); }
PyObject* pool_token1_decimals(const PoolValue& v) { return PyLong_FromUnsignedLong(v.token1_decimals); }
// The stored `DateTime` goes through `datetime_py` on every read, so each access builds a new
// datetime object.
PyObject* pool_created_at(const PoolValue& v) { return datetime_py(v.created_at_timestamp); }
PyObject* pool_created_block(const PoolValue& v) { return PyLong_FromUnsignedLongLong(v.created_at_block); }
// `fee_text` is also used by `pool_text`, so the Decimal attribute, the dict entry and the text
// all start from the same fee text.
PyObject* pool_fee_tier(const PoolValue& v) { return decimal_py(fee_text(v.fee_tier)); }
PyObject* pool_tick_spacing(const PoolValue& v) { return PyLong_FromLongLong(v.tick_spacing); }

// `created_at_block` is an attribute only: it is neither in the dict nor in the text.
constexpr std::pair<const char*, PyObject* (*)(const PoolValue&)> kPoolFields[] = {
    {"token0", pool_token0},
    {"token1", pool_token1},
    {"token0_symbol", pool_token0_symbol},
    {"token1_symbol", pool_token1_symbol},
    {"token0_decimals", pool_token0_decimals},
    {"token1_decimals", pool_token1_decimals},
    {"created_at_timestamp", pool_created_at},
    {"fee_tier", pool_fee_tier},
    {"tick_spacing", pool_tick_spacing}};

// The timestamp is rendered by `utc_text` and the fee by `fee_text`. Neither is quoted, and the
// block number is left out.
std::string pool_text(const PoolValue& v) {
  // The symbol of token 1 stands without quotes, as the text has always shown it.
  return "UniswapV3PoolInfo(token0='" + v.token0 + "', token1='" + v.token1 + "', token0_symbol='" + v.token0_symbol +
         "', token1_symbol=" + v.token1_symbol + ", token0_decimals=" + std::to_string(v.token0_decimals) +
         ", token1_decimals=" + std::to_string(v.token1_decimals) +
         ", created_at_timestamp=" + market::data::utc_text(v.created_at_timestamp) +
         ", fee_tier=" + fee_text(v.fee_tier) + ", tick_spacing=" + std::to_string(v.tick_spacing) + ")";
}

// --- UniswapV3PoolSlot0Data -------------------------------------------------------------------------

PyObject* slot0_timestamp(const Slot0Value& v) { return PyLong_FromLongLong(v.timestamp); }
PyObject* slot0_block(const Slot0Value& v) { return PyLong_FromUnsignedLongLong(v.block_number); }
PyObject* slot0_tick(const Slot0Value& v) { return PyLong_FromLong(v.tick); }
// Each read parses the stored digits again, so the attribute is a new int object every time.
PyObject* slot0_price(const Slot0Value& v) { return big_int_py(v.sqrt_price); }

constexpr std::pair<const char*, PyObject* (*)(const Slot0Value&)> kSlot0Fields[] = {
    {"timestamp", slot0_timestamp}, {"block_number", slot0_block}, {"tick", slot0_tick},
    {"sqrt_price_ratio_x96", slot0_price}};

// The price digits go in exactly as stored, so the text shows the full 160-bit value that
// `str(int)` would also give.
std::string slot0_text(const Slot0Value& v) {
  return "UniswapV3PoolSlot0Data(timestamp=" + std::to_string(v.timestamp) + ", block_number=" +
         std::to_string(v.block_number) + ", tick=" + std::to_string(v.tick) + ", sqrt_price_ratio_x96=" +
         v.sqrt_price + ")";
}

// --- the three classes ------------------------------------------------------------------------------

template <class T, PyClass<T>& (*Class)(), std::string (*Text)(const T&)>
PyObject* text_of(PyObject* self) {
  // The borrow in `keeper` lasts until the lambda returns, so `Text` reads the value while it is
  // borrowed. A failed borrow returns null with whatever `borrow_shared` left pending.
  return guarded([&]() -> PyObject* {
    Borrow<T> keeper;
    if (!Class().borrow_shared(self, nullptr, keeper)) return nullptr;
    return text_to_py(Text(*keeper));
  });
}

template <class T, PyClass<T>& (*Class)(), auto& Fields>
PyObject* to_dict(PyObject* self) {
  // Unlike `text_of` and `getter`, this body is not wrapped in `guarded`. Any failure comes from
  // the borrow or from `dict_of`.
  Borrow<T> keeper;
  if (!Class().borrow_shared(self, nullptr, keeper)) return nullptr;
  return dict_of(*keeper, Fields);
}

template <class T, PyClass<T>& (*Class)(), PyObject* (*Get)(const T&)>
PyObject* getter(PyObject* self, void*) {
  // The same borrow pattern as `text_of`. The result is the getter's new reference, or null with
  // an error pending.
  return guarded([&]() -> PyObject* {
    Borrow<T> keeper;
    if (!Class().borrow_shared(self, nullptr, keeper)) return nullptr;
    return Get(*keeper);
  });
}

template <class T, PyClass<T>& (*Class)(), auto& Fields, std::string (*Text)(const T&)>
ClassSpec result_spec(const char* name, std::vector<PyGetSetDef>& getset) {
  // Each instantiation has its own static table, so each of the three classes keeps a method table
  // that outlives its type object. The null row ends the table.
  static PyMethodDef methods[] = {
      {"to_dict", reinterpret_cast<PyCFunction>(&noargs_method<to_dict<T, Class, Fields>>), METH_NOARGS,
       "to_dict($self)\n--\n\n"},
      {nullptr, nullptr, 0, nullptr}};
  // `getset.data()` points into the caller's static vector, so that vector must never grow or
  // shrink afterwards. `repr` and `str` share one slot function, so `repr(x) == str(x)`.
  return catalogue_spec(name, methods, getset.data(),
                        {{Py_tp_repr, reinterpret_cast<void*>(&text_of<T, Class, Text>)},
                         {Py_tp_str, reinterpret_cast<void*>(&text_of<T, Class, Text>)}});
}

// The setter, documentation and closure are null, so every attribute is read-only and assigning to
// one raises.
#define CORVANE_GETTER(T, CLASS, NAME, GET) \
  PyGetSetDef { NAME, &getter<T, CLASS, GET>, nullptr, nullptr, nullptr }

PyClass<TokenValue>& token_class() {
  // The statics are built on the first call, in this order: table, spec, class. The getters call
  // `token_class()` again only when an attribute is read, which comes after setup. The final null
  // entry ends the table.
  static std::vector<PyGetSetDef> getset = {
      CORVANE_GETTER(TokenValue, token_class, "address", token_address),
      CORVANE_GETTER(TokenValue, token_class, "name", token_name),
      CORVANE_GETTER(TokenValue, token_class, "symbol", token_symbol),
      CORVANE_GETTER(TokenValue, token_class, "decimals", token_decimals),
      CORVANE_GETTER(TokenValue, token_class, "verified", token_verified),
      PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr}};
  static const ClassSpec spec = result_spec<TokenValue, token_class, kTokenFields, token_text>("TokenInfo", getset);
  // The one class object for every `TokenInfo`. `new_token_info` and `result_cell` both reach it
  // through this function.
  static PyClass<TokenValue> cls{spec};
  return cls;
}

PyClass<PoolValue>& pool_class() {
  // `created_at_block` is here but not in `kPoolFields`. That is why it is an attribute only.
  static std::vector<PyGetSetDef> getset = {
      CORVANE_GETTER(PoolValue, pool_class, "token0", pool_token0),
      CORVANE_GETTER(PoolValue, pool_class, "token1", pool_token1),
      CORVANE_GETTER(PoolValue, pool_class, "token0_symbol", pool_token0_symbol),
      CORVANE_GETTER(PoolValue, pool_class, "token1_symbol", pool_token1_symbol),
      CORVANE_GETTER(PoolValue, pool_class, "token0_decimals", pool_token0_decimals),
      CORVANE_GETTER(PoolValue, pool_class, "token1_decimals", pool_token1_decimals),
      CORVANE_GETTER(PoolValue, pool_class, "created_at_timestamp", pool_created_at),
      CORVANE_GETTER(PoolValue, pool_class, "created_at_block", pool_created_block),
      CORVANE_GETTER(PoolValue, pool_class, "fee_tier", pool_fee_tier),
      CORVANE_GETTER(PoolValue, pool_class, "tick_spacing", pool_tick_spacing),
      PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr}};
  static const ClassSpec spec =
      result_spec<PoolValue, pool_class, kPoolFields, pool_text>("UniswapV3PoolInfo", getset);
  // As in `token_class`, the spec and class are statics made once, after the table they point
  // into.
  static PyClass<PoolValue> cls{spec};
  return cls;
}

PyClass<Slot0Value>& slot0_class() {
  // Has the same four names as `kSlot0Fields`, so the attributes and the dict keys agree for this
  // class.
  static std::vector<PyGetSetDef> getset = {
      CORVANE_GETTER(Slot0Value, slot0_class, "timestamp", slot0_timestamp),
      CORVANE_GETTER(Slot0Value, slot0_class, "block_number", slot0_block),
      CORVANE_GETTER(Slot0Value, slot0_class, "tick", slot0_tick),
      CORVANE_GETTER(Slot0Value, slot0_class, "sqrt_price_ratio_x96", slot0_price),
      PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr}};
  static const ClassSpec spec =
      result_spec<Slot0Value, slot0_class, kSlot0Fields, slot0_text>("UniswapV3PoolSlot0Data", getset);
  static PyClass<Slot0Value> cls{spec};
  return cls;
}

#undef CORVANE_GETTER

}  // namespace

PyObject* new_token_info(const market::data::TokenInfo& record) {
  // A record with no name or symbol gives empty strings, so the attributes are always `str` and
  // never `None`.
  return token_class().new_instance(TokenValue{address_text(record.address), record.name.value_or(""),
                                               record.symbol.value_or(""), record.decimals, record.verified});
}

PyObject* new_pool_info(const market::data::UniswapV3PoolInfo& record) {
  // The values are in `PoolValue`'s field order, since this is aggregate initialization; changing
  // the struct's field order means changing this list too.
  return pool_class().new_instance(PoolValue{address_text(record.token0), address_text(record.token1),
                                             record.token0_symbol.value_or(""), record.token1_symbol.value_or(""),
                                             record.token0_decimals, record.token1_decimals,
                                             record.created_at_timestamp, record.created_at_block.value,
                                             record.fee_tier, record.tick_spacing});
}

PyObject* new_slot0_data(const market::node::UniswapV3PoolSlot0Data& record) {
  // The record's time becomes whole Unix seconds, and the 160-bit price becomes its decimal digits
  // once, here.
  return slot0_class().new_instance(Slot0Value{unix_seconds(record.timestamp), record.block_number, record.tick,
                                               record.sqrt_price_ratio_x96.to_string()});
}

// Names must match exactly; any other name gives null. The first lookup of a class also builds
// that class's statics.
TypeObjectCell* result_cell(std::string_view name) {
  if (name == "TokenInfo") return &token_class().cell();
  if (name == "UniswapV3PoolInfo") return &pool_class().cell();
  if (name == "UniswapV3PoolSlot0Data") return &slot0_class().cell();
  return nullptr;
}

}  // namespace corvane::python::kestrix
