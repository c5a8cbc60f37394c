/*
 * Turns decoded pool-call arguments into JSON content. to_json_value maps each variant alternative
 * to text or a boolean, and to_json_object pairs values with descriptor keys in order.
 * bytes_to_address right-aligns up to 20 bytes into an address.
 */
#include "market/tables/json_value_constructors.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "market/data/client.h"
#include "types/overloaded.h"

namespace corvane::market::tables {

namespace json_value_constructors {

records::Content to_json_value(const AbiValue& value) {
  return std::visit(types::Overloaded{
                        [](const AddressBytes& a) { return records::Content(market::data::address_hex(a)); },
                        [](bool b) { return records::Content(b); },
                        [](const auto& integer) { return records::Content(integer.to_string()); },
                    },
                    value);
}

records::Content to_json_object(std::span<const AbiValue> values, std::span<const ParameterDescriptor> parameters) {
  // Checked before the loop, so indexing parameters[i] never runs past its end.
  if (values.size() != parameters.size())
    throw std::logic_error("pool-call arguments and their descriptors differ in number");
  records::Content::Map object;
  object.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    object.emplace_back(records::Content(std::string(parameters[i].key)), to_json_value(values[i]));
  return records::Content(std::move(object));
}

}  // namespace json_value_constructors

tl::expected<AddressBytes, market::data::AddressTextError> bytes_to_address(std::span<const std::uint8_t> bytes) {
  AddressBytes address{};
  if (bytes.size() > address.size())
    return tl::unexpected(market::data::AddressTextError{market::data::AddressTextError::Kind::InvalidLength});
  // Copying to the end leaves zeros in front: {0xAB, 0xCD} fills the last two bytes, and an empty
  // span gives the zero address.
  std::copy(bytes.begin(), bytes.end(), address.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  return address;
}

}  // namespace corvane::market::tables
