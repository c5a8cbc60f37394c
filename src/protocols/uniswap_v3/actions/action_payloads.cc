/*
 * Registers readers for the raw and the user pool-action payloads in three record formats, builds
 * requests carrying a raw action, and reads buffered content as either action form.
 * install_action_payload_readers has to run before boxed payloads of these type names can be read.
 */
#include "protocols/uniswap_v3/actions/action_payloads.h"

#include "records/content_reader.h"
#include "ledger/address_book.h"

namespace corvane::uniswap_v3::actions {

// Both registrations run even if the first fails, and the result is true only when both succeed.
bool install_action_payload_readers() {
  using ledger::read_payload_as;
  const bool raw = ledger::install_payload_readers(ledger::PayloadKind{
      RawUniswapV3Action::kPayloadTypeName, &read_payload_as<RawUniswapV3ActionPayload, records::JsonReader>,
      &read_payload_as<RawUniswapV3ActionPayload, records::MsgpackReader>,
      &read_payload_as<RawUniswapV3ActionPayload, records::ContentReader>});
  const bool user = ledger::install_payload_readers(ledger::PayloadKind{
      PyUniswapV3Action::kPayloadTypeName, &read_payload_as<PyUniswapV3ActionPayload, records::JsonReader>,
      &read_payload_as<PyUniswapV3ActionPayload, records::MsgpackReader>,
      &read_payload_as<PyUniswapV3ActionPayload, records::ContentReader>});
  return raw && user;
}

ledger::TxRequest to_request(const RequestTemplate& request_template, RawUniswapV3Action action) {
  // A sender set in the template is used as given; otherwise the address comes from the address
  // book by the source text.
  const ledger::EthAddr sender = request_template.sender
                                        ? ledger::EthAddr(*request_template.sender)
                                        : ledger::AddressBook::address_of(request_template.source.as_str());
  return ledger::TxRequest(request_template.protocol, request_template.source, sender,
                              request_template.order.value_or(0.0),
                              std::make_unique<RawUniswapV3ActionPayload>(std::move(action)));
}

namespace {

// True when the payload's "name" is a text that names no raw action: its raw reading can only
// fail (an unknown variant), so it is not tried.
bool names_no_raw_action(const records::Content& payload) {
  // Only a text name allows skipping the raw attempt. A missing name, a byte-string name or a
  // numeric index returns false, so the raw reading is still tried.
  const records::Content* name = payload.find("name");
  const std::string* text = name != nullptr ? name->get<std::string>() : nullptr;
  if (text == nullptr) return false;
  for (std::string_view raw : RawUniswapV3Action::kNames) {
    if (*text == raw) return false;
  }
  return true;
}

}  // namespace

records::Result<UserOrRaw> read_user_or_raw(const records::Content& payload) {
  if (!names_no_raw_action(payload)) {
    if (auto raw = records::from_content<RawUniswapV3Action>(payload)) return UserOrRaw(std::move(*raw));
  }
  if (auto user = records::from_content<PyUniswapV3Action>(payload)) return UserOrRaw(std::move(*user));
  return records::fail(records::Error::untagged("UserOrRaw"));
}

}  // namespace corvane::uniswap_v3::actions
