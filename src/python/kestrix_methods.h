#pragma once

// The pieces of `KestrixDataProvider` that live in files of their own: the method rows of each
// query family, and the result objects the methods build from the query's records.

#include <Python.h>

#include <vector>

#include <string_view>

#include "market/node/slot0.h"
#include "python/class_kit.h"
#include "market/data/records.h"
#include "records/content.h"

namespace corvane::python::kestrix {

// kestrix_queries.cc: the eleven query methods. kestrix_spot.cc: the four that compute something
// of their own.
void append_query_methods(std::vector<PyMethodDef>& rows);
void append_spot_methods(std::vector<PyMethodDef>& rows);

// kestrix_spot.cc: the pool description of `get_univ3_pool_info` as a dict: numbers as float,
// texts as str, arrays as lists of their numbers and texts; null, boolean and object values give
// no entry. nullptr with the Python error when an insertion fails.
PyObject* pool_description_to_dict(const records::Content::Map& description);

// kestrix_results.cc: new result objects (nullptr with the error set).
PyObject* new_token_info(const market::data::TokenInfo& record);
PyObject* new_pool_info(const market::data::UniswapV3PoolInfo& record);
PyObject* new_slot0_data(const market::node::UniswapV3PoolSlot0Data& record);

// kestrix_columns.cc: the rows become one column object of their class.
PyObject* new_columns(std::vector<market::data::TokenInfo> rows);
PyObject* new_columns(std::vector<market::data::BlockInfo> rows);
PyObject* new_columns(std::vector<market::data::UniswapV3PoolCallsRowData> rows);
PyObject* new_columns(std::vector<market::data::UniswapV3TokenPairPoolsRowData> rows);
PyObject* new_columns(std::vector<market::data::UniswapV3PoolExchangeRateRowData> rows);
PyObject* new_columns(std::vector<market::data::UniswapV3PoolLiquidityPositionsRowData> rows);

// The type cells of the result classes (kestrix_results.cc) and of the column classes and
// `FieldDesc` (kestrix_columns.cc), by class name; nullptr for any other name.
TypeObjectCell* result_cell(std::string_view name);
TypeObjectCell* column_cell(std::string_view name);

}  // namespace corvane::python::kestrix
