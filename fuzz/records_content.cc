// The record framework's own readers: any JSON, YAML or MessagePack value read as buffered
// content (what every tagged, untagged and flattened record reads first). JSON and MessagePack
// are written back in their own format, YAML content as JSON; write -> read -> write must be
// stable. The first byte picks the format.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "records/content.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/yaml.h"

namespace records = corvane::records;
using records::Content;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto input = corvane::fuzz::as_text(data + 1, size - 1);
  const auto read_json = [](std::string_view t) { return records::from_json<Content>(t); };
  const auto write_json = [](const Content& c) { return records::to_json(c); };
  switch (data[0] % 4) {
    case 0: corvane::fuzz::check_stable(input, read_json, write_json); break;
    case 1: {
      auto content = records::parse_yaml(input);
      if (content) corvane::fuzz::check_stable(records::to_json(*content), read_json, write_json);
      break;
    }
    default: {
      const auto layout = data[0] % 4 == 2 ? records::MsgpackLayout::Positional : records::MsgpackLayout::Named;
      corvane::fuzz::check_stable(
          input, [](std::string_view b) { return records::from_msgpack<Content>(b); },
          [layout](const Content& c) { return records::to_msgpack(c, layout); });
      break;
    }
  }
  return 0;
}
