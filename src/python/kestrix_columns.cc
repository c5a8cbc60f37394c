// The six column classes of `KestrixDataProvider`'s tabular results and `FieldDesc`.
//
// A query's rows become one array per field (texts and JSON objects moved, not copied); Python
// receives the whole table at once through `move_as_dict()`, one list per column, and each
// column's native storage is released as soon as its list is complete, so native and Python
// copies of the same data coexist for one column at a time only.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "market/data/query_args.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"
#include "python/python_content.h"
#include "records/content.h"

namespace corvane::python::kestrix {

// Declared ahead of the anonymous namespace so that the `records::Content` overload of
// `element_py` can call it; the definition further down forwards to `content_to_python`.
PyObject* json_value_to_py(const records::Content& value);

namespace {

// Fee tiers get their own variant alternative, distinct from plain `std::uint32_t` columns, so
// that overload resolution picks the `decimal.Decimal` conversion for them alone.
struct FeeTier {
  // Rendered as text by `fee_text` and then passed to `decimal.Decimal`, never converted to a
  // float.
  std::uint32_t millionths;
};
// Wraps the 128-bit amount so its column is a distinct alternative, converted through `u128_py`.
struct LpAmount {
  unsigned __int128 value;
};
// A struct rather than `bool`, so the column is an ordinary vector and not the bit-packed
// `std::vector<bool>` specialization; it also gets the `PyBool_FromLong` overload.
struct Flag {
  bool value;
};

using ColumnData =
    std::variant<std::vector<std::uint64_t>, std::vector<std::int64_t>, std::vector<std::uint32_t>,
                 std::vector<std::int32_t>, std::vector<std::uint8_t>, std::vector<Flag>, std::vector<double>,
                 std::vector<std::string>, std::vector<types::AddressBytes>, std::vector<std::optional<std::uint64_t>>,
                 std::vector<FeeTier>, std::vector<LpAmount>, std::vector<records::Content>>;

// The instance value of all six column classes. Entry `c` of `data` belongs to
// `kFacts[F].columns[c]`, so each `new_columns` must push its columns in the order of its family's
// facts array.
struct Columns {
  std::vector<ColumnData> data;  // in the class's column order
};

// One column's description: `name` is both its key in `move_as_dict`'s dict and `FieldDesc.name`,
// and `type` is the text that `FieldDesc.type` returns.
struct ColumnFacts {
  const char* name;
  const char* type;
};

// A family's value indexes `kClassNames` and `kFacts`, and is the template argument of the
// per-family functions; `kFamilies` (6) sizes both arrays.
enum Family : std::size_t { kFamilyAllToken, kFamilyBlockInfo, kFamilyPoolCalls, kFamilyPairPools, kFamilyExchangeRate, kFamilyPositions, kFamilies };

// The Python class names, in `Family` order; `column_cell` also matches lookups against them.
constexpr const char* kClassNames[kFamilies] = {
    "AllTokenColumns",
    "BlockInfoColumns",
    "UniswapV3PoolCallsRowDataColumns",
    "UniswapV3TokenPairPoolsRowDataColumns",
    "UniswapV3PoolExchangeRateRowDataColumns",
    "UniswapV3PoolLiquidityPositionsRowDataColumns",
};

// Each facts array lists its columns in the same order that the matching `new_columns` emplaces
// them into `data`.
constexpr ColumnFacts kAllTokenFacts[] = {{"address", "Sequence[str]"},
                                          {"name", "Sequence[str]"},
                                          {"symbol", "Sequence[str]"},
                                          {"decimals", "Sequence[int]"},
                                          {"verified", "Sequence[bool]"}};
constexpr ColumnFacts kBlockFacts[] = {{"number", "Sequence[int]"}, {"timestamp", "Sequence[int]"}};
constexpr ColumnFacts kPoolCallsFacts[] = {{"timestamp", "Sequence[int]"},    {"block_number", "Sequence[int]"},
                                           {"trace_index", "Sequence[int]"},  {"call_name", "Sequence[str]"},
                                           {"from", "Sequence[PyWallet]"},    {"data", "Sequence[PyJsonMap]"}};
constexpr ColumnFacts kPairPoolsFacts[] = {{"pool_address", "Sequence[str]"},
                                           {"created_at", "Sequence[str]"},
                                           {"token0_address", "Sequence[str]"},
                                           {"token0_symbol", "Sequence[str]"},
                                           {"token0_decimals", "Sequence[int]"},
                                           {"token1_address", "Sequence[str]"},
                                           {"token1_symbol", "Sequence[str]"},
                                           {"token1_decimals", "Sequence[int]"},
                                           {"fee_tier", "Sequence[decimal.Decimal]"},
                                           {"evaluated_at", "Sequence[str]"},
                                           {"total_value_locked_usd", "Sequence[float]"},
                                           {"volume_usd", "Sequence[float]"},
                                           {"fees_usd", "Sequence[float]"}};
constexpr ColumnFacts kExchangeRateFacts[] = {
    {"timestamp", "Sequence[int]"}, {"block_number", "Sequence[int]"}, {"exchange_rate", "Sequence[float]"}};
constexpr ColumnFacts kPositionsFacts[] = {{"token_id", "Sequence[Optional[int]]"},
                                           {"owner", "Sequence[PyWallet]"},
                                           {"tick_lower", "Sequence[int]"},
                                           {"tick_upper", "Sequence[int]"},
                                           {"lp_amount", "Sequence[PyBigInt]"}};

// Pointer and count, because the families have different numbers of columns (2 to 13).
struct FamilyFacts {
  const ColumnFacts* columns;
  std::size_t count;
};
// Indexed by `Family`; `describe<F>` and `move_as_dict<F>` read `kFacts[F]`.
constexpr FamilyFacts kFacts[kFamilies] = {
    {kAllTokenFacts, std::size(kAllTokenFacts)},     {kBlockFacts, std::size(kBlockFacts)},
    {kPoolCallsFacts, std::size(kPoolCallsFacts)},   {kPairPoolsFacts, std::size(kPairPoolsFacts)},
    {kExchangeRateFacts, std::size(kExchangeRateFacts)}, {kPositionsFacts, std::size(kPositionsFacts)}};

// --- FieldDesc ------------------------------------------------------------------------------------

struct FieldDescValue {
  // Points into the static facts arrays, so the value owns no storage and never dangles.
  const char* name;
  const char* type;
};

// Declared early because `field_getter` refers to it before its definition.
PyClass<FieldDescValue>& field_desc_class();

PyObject* field_name(const FieldDescValue& v) { return PyUnicode_FromString(v.name); }
// Always `None`: the facts carry no doc text.
PyObject* field_doc(const FieldDescValue&) { Py_RETURN_NONE; }
PyObject* field_type(const FieldDescValue& v) { return PyUnicode_FromString(v.type); }

// One instantiation per reader gives each `PyGetSetDef` entry its own function pointer.
// `borrow_shared` checks `self`'s type and takes a shared borrow; when it fails, nullptr goes back
// to the interpreter.
template <PyObject* (*Get)(const FieldDescValue&)>
PyObject* field_getter(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    Borrow<FieldDescValue> keeper;
    if (!field_desc_class().borrow_shared(self, nullptr, keeper)) return nullptr;
    return Get(*keeper);
  });
}

// The statics are built on the first call; the getset array is static because the type keeps
// pointers into it. The all-null entry ends the array.
PyClass<FieldDescValue>& field_desc_class() {
  static PyGetSetDef getset[] = {{"name", &field_getter<field_name>, nullptr, nullptr, nullptr},
                                 {"doc", &field_getter<field_doc>, nullptr, nullptr, nullptr},
                                 {"type", &field_getter<field_type>, nullptr, nullptr, nullptr},
                                 {nullptr, nullptr, nullptr, nullptr, nullptr}};
  static const ClassSpec spec = catalogue_spec("FieldDesc", nullptr, getset, {});
  static PyClass<FieldDescValue> cls{spec};
  return cls;
}

// --- element values ---------------------------------------------------------------------------------

// What a column's conversion needs besides the element: `decimal.Decimal`, looked up once per
// column through the import machinery.
struct ColumnContext {
  // The same object as `holder`, so only `holder`'s reference is released, in the destructor.
  PyObject* decimal_type = nullptr;  // borrowed from `holder`
  PyObject* holder = nullptr;
  // A column that holds no fee tiers never sets `holder`, and `Py_XDECREF` then does nothing.
  ~ColumnContext() { Py_XDECREF(holder); }
};

PyObject* element_py(std::uint64_t v, ColumnContext&) { return PyLong_FromUnsignedLongLong(v); }
PyObject* element_py(std::int64_t v, ColumnContext&) { return PyLong_FromLongLong(v); }
// `unsigned long` holds at least 32 bits, so every `std::uint32_t` fits.
PyObject* element_py(std::uint32_t v, ColumnContext&) { return PyLong_FromUnsignedLong(v); }
PyObject* element_py(std::int32_t v, ColumnContext&) { return PyLong_FromLong(v); }
PyObject* element_py(std::uint8_t v, ColumnContext&) { return PyLong_FromUnsignedLong(v); }
PyObject* element_py(Flag v, ColumnContext&) { return PyBool_FromLong(v.value); }
PyObject* element_py(double v, ColumnContext&) { return PyFloat_FromDouble(v); }
PyObject* element_py(const std::string& v, ColumnContext&) { return text_to_py(v); }
PyObject* element_py(const types::AddressBytes& v, ColumnContext&) { return text_to_py(address_text(v)); }
// An absent token id becomes `None`, which matches the `Optional[int]` in its column's type text.
PyObject* element_py(const std::optional<std::uint64_t>& v, ColumnContext&) {
  if (!v) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*v);
}
// The first fee tier of a column imports `decimal` and looks up `Decimal`; later elements reuse
// it. If the import or the lookup fails, nullptr comes back with the interpreter's exception, and
// `column_list` stops there.
PyObject* element_py(FeeTier v, ColumnContext& context) {
  if (!context.decimal_type) {
    PyObject* module = PyImport_ImportModule("decimal");
    if (!module) return nullptr;
    context.holder = PyObject_GetAttrString(module, "Decimal");
    Py_DECREF(module);
    if (!context.holder) return nullptr;
    context.decimal_type = context.holder;
  }
  const std::string text = fee_text(v.millionths);
  // `s#` passes the text with an explicit length, so the result is `Decimal(text)`.
  return PyObject_CallFunction(context.decimal_type, "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
}
PyObject* element_py(LpAmount v, ColumnContext&) { return u128_py(v.value); }
PyObject* element_py(const records::Content& v, ColumnContext&) { return json_value_to_py(v); }

// Builds a list of exactly `elements.size()` items. A fresh `ColumnContext` per column keeps the
// `Decimal` lookup to once per column.
template <class E>
PyObject* column_list(const std::vector<E>& elements) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(elements.size()));
  if (!list) return nullptr;
  ColumnContext context;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    PyObject* item = element_py(elements[i], context);
    // When an element fails, the slots after it are still empty; releasing the list releases only
    // the items already set. For example, with three elements and the second failing, only the
    // first item goes with the list.
    if (!item) {
      Py_DECREF(list);
      return nullptr;
    }
    // `PyList_SET_ITEM` steals `item`, so no decrement follows.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

// --- the six classes --------------------------------------------------------------------------------

PyClass<Columns>& columns_class(std::size_t family);

// Registered with `METH_STATIC`, so both arguments are ignored and it works on the class itself.
// `BlockInfoColumns.describe()`, for example, gives two `FieldDesc` objects: `number` and
// `timestamp`, each typed `Sequence[int]`.
template <std::size_t F>
PyObject* describe(PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    const FamilyFacts& facts = kFacts[F];
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(facts.count));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < facts.count; ++i) {
      PyObject* item = field_desc_class().new_instance(FieldDescValue{facts.columns[i].name, facts.columns[i].type});
      if (!item) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
  });
}

// Takes an exclusive borrow, so no other borrow of the instance runs while its columns are
// emptied. If column `c` fails, columns before it are already empty and the later ones keep their
// data. After a full run, every column is an empty vector of its alternative, so a second call
// gives a dict of empty lists.
template <std::size_t F>
PyObject* move_as_dict(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    // `cast` checks `self`'s type; on a mismatch nullptr goes back through `guarded`.
    Instance<Columns>* instance = columns_class(F).cast(self);
    if (!instance) return nullptr;
    Borrow<Columns> keeper;
    if (!keeper.exclusive(instance)) return nullptr;
    const FamilyFacts& facts = kFacts[F];
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    for (std::size_t c = 0; c < facts.count; ++c) {
      ColumnData& data = keeper->data[c];
      PyObject* list = std::visit([](const auto& elements) { return column_list(elements); }, data);
      if (!list) {
        Py_DECREF(dict);
        return nullptr;
      }
      // The column's native storage goes as soon as Python holds its values.
      std::visit([](auto& elements) { std::decay_t<decltype(elements)>().swap(elements); }, data);
      // `PyDict_SetItemString` does not steal `list`, so the local reference is dropped after it.
      const int inserted = PyDict_SetItemString(dict, facts.columns[c].name, list);
      Py_DECREF(list);
      if (inserted < 0) {
        Py_DECREF(dict);
        return nullptr;
      }
    }
    return dict;
  });
}

// Builds one class's docstring. The `describe()\n--\n\n` head follows CPython's convention for a
// text signature, and the class name goes into the example.
std::string describe_doc(const char* class_name) {
  return std::string(
             "describe()\n--\n\nDescribe the fields with their name, doc, and type.\n\nReturns\n-------\n"
             "Sequence[FieldDesc]\n\nExamples\n--------\n\n```python\n>>> import rodorivaz\n>>> fields = rodorivaz.") +
         class_name +
         ".describe()\n>>> print(\"\\n\".join(f\"{f.name} ({f.type}): {f.doc}\" for f in fields))\n```";
}

// `$self` in the signature head marks the receiver under CPython's text-signature convention.
constexpr const char* kMoveAsDictDoc =
    "move_as_dict($self)\n--\n\nMove result structure into a Python dictionary, after which, the result structure "
    "will be empty.\n\nParameters\n----------\nself: pykestrix result structure\n\nReturns:\ndict\n\nExamples\n"
    "--------\n\n>>> result = rodorivaz.token_prices(source, \"UniswapV2\", "
    "\"0xdac17f958d2ee523a2206206994597c13d831ec7\", \"1 day\")\n>>> df = "
    "pandas.DataFrame.from_dict(result.move_as_dict())\n# df can be used as any pandas dataframe";

// Each family has its own statics. The methods array and `doc` are static because the type keeps
// pointers to them, including `doc.c_str()`.
template <std::size_t F>
PyClass<Columns>& family_class() {
  static const std::string doc = describe_doc(kClassNames[F]);
  static PyMethodDef methods[] = {
      {"describe", &describe<F>, METH_NOARGS | METH_STATIC, doc.c_str()},
      {"move_as_dict", &move_as_dict<F>, METH_NOARGS, kMoveAsDictDoc},
      {nullptr, nullptr, 0, nullptr}};
  static const ClassSpec spec = catalogue_spec(kClassNames[F], methods, nullptr, {});
  static PyClass<Columns> cls{spec};
  return cls;
}

// `move_as_dict` called through the class with another object reports the kit's cast error, not
// the interpreter's descriptor message: the class's entry is replaced, on the first result made
// with the type, by a plain function wrapped as an instance method. Through an instance it binds
// as any method; through the class it receives the object given and checks it itself.
template <std::size_t F>
PyObject* move_as_dict_function(PyObject*, PyObject* receiver) {
  return move_as_dict<F>(receiver, nullptr);
}

// Remembers the last patched type per family. A call with the same type returns at once; any other
// type object is patched again.
template <std::size_t F>
bool take_receiver_as_argument(PyTypeObject* type) {
  static PyTypeObject* patched = nullptr;
  if (patched == type) return true;
  static PyMethodDef definition = {"move_as_dict", &move_as_dict_function<F>, METH_O, kMoveAsDictDoc};
  // A plain function does not bind on attribute access; `PyInstanceMethod_New` makes instances
  // bind themselves as the first argument.
  PyObject* function = PyCFunction_New(&definition, nullptr);
  if (!function) return false;
  PyObject* method = PyInstanceMethod_New(function);
  Py_DECREF(function);
  if (!method) return false;
  // Writes to the type's dict directly, replacing the descriptor built from `methods`.
  const int set = PyDict_SetItemString(type->tp_dict, "move_as_dict", method);
  Py_DECREF(method);
  if (set < 0) return false;
  // `PyType_Modified` drops cached lookups on the type, so the new entry is found.
  PyType_Modified(type);
  patched = type;
  return true;
}

// Any index other than the first five, including `kFamilies` and above, gives the positions class.
PyClass<Columns>& columns_class(std::size_t family) {
  switch (family) {
    case kFamilyAllToken: return family_class<kFamilyAllToken>();
    case kFamilyBlockInfo: return family_class<kFamilyBlockInfo>();
    case kFamilyPoolCalls: return family_class<kFamilyPoolCalls>();
    case kFamilyPairPools: return family_class<kFamilyPairPools>();
    case kFamilyExchangeRate: return family_class<kFamilyExchangeRate>();
    default: return family_class<kFamilyPositions>();
  }
}

// --- rows to columns ----------------------------------------------------------------------------------

template <class E>
std::vector<E> reserved(std::size_t n) {
  std::vector<E> out;
  out.reserve(n);
  return out;
}

// The fold runs `take_receiver_as_argument` only for the `F` equal to `family`; if no `F` matches,
// `ok` stays true. For example, family 2 runs `take_receiver_as_argument<2>` alone.
template <std::size_t... F>
bool prepare_type(std::size_t family, PyTypeObject* type, std::index_sequence<F...>) {
  bool ok = true;
  ((family == F ? (ok = take_receiver_as_argument<F>(type)) : false), ...);
  return ok;
}

// Patches the class before the instance is made, so the first result of each family already has
// the replaced `move_as_dict`. A null type or a failed patch returns nullptr without an instance.
PyObject* wrap(std::size_t family, std::vector<ColumnData> data) {
  PyTypeObject* type = columns_class(family).type();
  if (!type || !prepare_type(family, type, std::make_index_sequence<kFamilies>{})) return nullptr;
  return columns_class(family).new_instance(Columns{std::move(data)});
}

}  // namespace

// A JSON value of a row as Python: the one conversion of record content the module has.
PyObject* json_value_to_py(const records::Content& value) { return content_to_python(value); }

// Takes the rows by value so their strings can be moved into the columns. An absent name or symbol
// becomes empty text, and the address is turned into text here rather than at conversion.
PyObject* new_columns(std::vector<market::data::TokenInfo> rows) {
  auto address = reserved<std::string>(rows.size());
  auto name = reserved<std::string>(rows.size());
  auto symbol = reserved<std::string>(rows.size());
  auto decimals = reserved<std::uint8_t>(rows.size());
  auto verified = reserved<Flag>(rows.size());
  for (auto& row : rows) {
    address.push_back(address_text(row.address));
    name.push_back(row.name ? std::move(*row.name) : std::string());
    symbol.push_back(row.symbol ? std::move(*row.symbol) : std::string());
    decimals.push_back(row.decimals);
    verified.push_back(Flag{row.verified});
  }
  // Frees the rows' storage before the instance is made, so rows and columns do not both outlive
  // the loop.
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(address));
  data.emplace_back(std::move(name));
  data.emplace_back(std::move(symbol));
  data.emplace_back(std::move(decimals));
  data.emplace_back(std::move(verified));
  return wrap(kFamilyAllToken, std::move(data));
}

// `unix_seconds` turns each timestamp into signed seconds for the `Sequence[int]` column.
PyObject* new_columns(std::vector<market::data::BlockInfo> rows) {
  auto number = reserved<std::uint64_t>(rows.size());
  auto timestamp = reserved<std::int64_t>(rows.size());
  for (const auto& row : rows) {
    number.push_back(row.number);
    timestamp.push_back(unix_seconds(row.timestamp));
  }
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(number));
  data.emplace_back(std::move(timestamp));
  return wrap(kFamilyBlockInfo, std::move(data));
}

// Call names and JSON contents are moved; `from` keeps raw address bytes, which become text only
// when `move_as_dict` runs.
PyObject* new_columns(std::vector<market::data::UniswapV3PoolCallsRowData> rows) {
  auto timestamp = reserved<std::int64_t>(rows.size());
  auto block_number = reserved<std::uint64_t>(rows.size());
  auto trace_index = reserved<std::uint32_t>(rows.size());
  auto call_name = reserved<std::string>(rows.size());
  auto from = reserved<types::AddressBytes>(rows.size());
  auto json = reserved<records::Content>(rows.size());
  for (auto& row : rows) {
    timestamp.push_back(unix_seconds(row.timestamp));
    block_number.push_back(row.block_number);
    trace_index.push_back(row.trace_index);
    call_name.push_back(std::move(row.call_name));
    from.push_back(row.from);
    json.push_back(std::move(row.data));
  }
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(timestamp));
  data.emplace_back(std::move(block_number));
  data.emplace_back(std::move(trace_index));
  data.emplace_back(std::move(call_name));
  data.emplace_back(std::move(from));
  data.emplace_back(std::move(json));
  return wrap(kFamilyPoolCalls, std::move(data));
}

// Thirteen columns in `kPairPoolsFacts` order. `created_at` and `evaluated_at` become text through
// `utc_text`, and the fee tier stays in millionths until it is converted to a Decimal.
PyObject* new_columns(std::vector<market::data::UniswapV3TokenPairPoolsRowData> rows) {
  const std::size_t n = rows.size();
  auto pool_address = reserved<std::string>(n);
  auto created_at = reserved<std::string>(n);
  auto token0_address = reserved<std::string>(n);
  auto token0_symbol = reserved<std::string>(n);
  auto token0_decimals = reserved<std::uint8_t>(n);
  auto token1_address = reserved<std::string>(n);
  auto token1_symbol = reserved<std::string>(n);
  auto token1_decimals = reserved<std::uint8_t>(n);
  auto fee_tier = reserved<FeeTier>(n);
  auto evaluated_at = reserved<std::string>(n);
  auto tvl = reserved<double>(n);
  auto volume = reserved<double>(n);
  auto fees = reserved<double>(n);
  for (auto& row : rows) {
    pool_address.push_back(address_text(row.pool_address));
    created_at.push_back(market::data::utc_text(row.created_at));
    token0_address.push_back(address_text(row.token0_address));
    token0_symbol.push_back(row.token0_symbol ? std::move(*row.token0_symbol) : std::string());
    token0_decimals.push_back(row.token0_decimals);
    token1_address.push_back(address_text(row.token1_address));
    token1_symbol.push_back(row.token1_symbol ? std::move(*row.token1_symbol) : std::string());
    token1_decimals.push_back(row.token1_decimals);
    fee_tier.push_back(FeeTier{row.fee_tier});
    evaluated_at.push_back(market::data::utc_text(row.evaluated_at));
    tvl.push_back(row.total_value_locked_usd);
    volume.push_back(row.volume_usd);
    fees.push_back(row.fees_usd);
  }
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(pool_address));
  data.emplace_back(std::move(created_at));
  data.emplace_back(std::move(token0_address));
  data.emplace_back(std::move(token0_symbol));
  data.emplace_back(std::move(token0_decimals));
  data.emplace_back(std::move(token1_address));
  data.emplace_back(std::move(token1_symbol));
  data.emplace_back(std::move(token1_decimals));
  data.emplace_back(std::move(fee_tier));
  data.emplace_back(std::move(evaluated_at));
  data.emplace_back(std::move(tvl));
  data.emplace_back(std::move(volume));
  data.emplace_back(std::move(fees));
  return wrap(kFamilyPairPools, std::move(data));
}

PyObject* new_columns(std::vector<market::data::UniswapV3PoolExchangeRateRowData> rows) {
  auto timestamp = reserved<std::int64_t>(rows.size());
  auto block_number = reserved<std::uint64_t>(rows.size());
  auto rate = reserved<double>(rows.size());
  for (const auto& row : rows) {
    timestamp.push_back(unix_seconds(row.timestamp));
    block_number.push_back(row.block_number);
    rate.push_back(row.exchange_rate);
  }
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(timestamp));
  data.emplace_back(std::move(block_number));
  data.emplace_back(std::move(rate));
  return wrap(kFamilyExchangeRate, std::move(data));
}

// `token_id` keeps its `std::optional`, so absent ids become `None` in Python.
PyObject* new_columns(std::vector<market::data::UniswapV3PoolLiquidityPositionsRowData> rows) {
  auto token_id = reserved<std::optional<std::uint64_t>>(rows.size());
  auto owner = reserved<types::AddressBytes>(rows.size());
  auto tick_lower = reserved<std::int32_t>(rows.size());
  auto tick_upper = reserved<std::int32_t>(rows.size());
  auto lp_amount = reserved<LpAmount>(rows.size());
  for (const auto& row : rows) {
    token_id.push_back(row.token_id);
    owner.push_back(row.owner);
    tick_lower.push_back(row.tick_lower);
    tick_upper.push_back(row.tick_upper);
    lp_amount.push_back(LpAmount{row.lp_amount});
  }
  rows = {};
  std::vector<ColumnData> data;
  data.emplace_back(std::move(token_id));
  data.emplace_back(std::move(owner));
  data.emplace_back(std::move(tick_lower));
  data.emplace_back(std::move(tick_upper));
  data.emplace_back(std::move(lp_amount));
  return wrap(kFamilyPositions, std::move(data));
}

// Finds a class's type cell by its Python name: `FieldDesc` first, then the six family names; any
// other name gives nullptr. A lookup creates the class's statics if this is their first use.
TypeObjectCell* column_cell(std::string_view name) {
  if (name == "FieldDesc") return &field_desc_class().cell();
  for (std::size_t f = 0; f < kFamilies; ++f) {
    if (name == kClassNames[f]) return &columns_class(f).cell();
  }
  return nullptr;
}

}  // namespace corvane::python::kestrix
