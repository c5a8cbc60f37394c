#include "protocols/uniswap_v3/actions/action_payloads.h"

#include "records/content_reader.h"
#include "ledger/address_book.h"

namespace corvane::uniswap_v3 {

bool install_action_payload_readers() {
  using simulator::read_payload_as;
  const bool raw = simulator::install_payload_readers(simulator::PayloadKind{
      RawUniswapV3Action::kPayloadTypeName, &read_payload_as<RawUniswapV3ActionPayload, records::JsonReader>,
      &read_payload_as<RawUniswapV3ActionPayload, records::MsgpackReader>,
      &read_payload_as<RawUniswapV3ActionPayload, records::ContentReader>});
  const bool user = simulator::install_payload_readers(simulator::PayloadKind{
      PyUniswapV3Action::kPayloadTypeName, &read_payload_as<PyUniswapV3ActionPayload, records::JsonReader>,
      &read_payload_as<PyUniswapV3ActionPayload, records::MsgpackReader>,
      &read_payload_as<PyUniswapV3ActionPayload, records::ContentReader>});
  return raw && user;
}

simulator::TxRequest to_request(const RequestTemplate& request_template, RawUniswapV3Action action) {
  const simulator::EthAddr sender = request_template.sender
                                        ? simulator::EthAddr(*request_template.sender)
                                        : simulator::AddressBook::address_of(request_template.source.as_str());
  return simulator::TxRequest(request_template.protocol, request_template.source, sender,
                              request_template.order.value_or(0.0),
                              std::make_unique<RawUniswapV3ActionPayload>(std::move(action)));
}

records::Result<UserOrRaw> read_user_or_raw(const records::Content& payload) {
  if (auto raw = records::from_content<RawUniswapV3Action>(payload)) return UserOrRaw(std::move(*raw));
  if (auto user = records::from_content<PyUniswapV3Action>(payload)) return UserOrRaw(std::move(*user));
  return records::fail(records::Error::untagged("UserOrRaw"));
}

}  // namespace corvane::uniswap_v3
