/*
 * Implements the "PyObject" request payload. A clone shares the same Python object, both stored
 * writers and the content form go through the pickling layer, and one reader per format is
 * installed so stored payloads come back as new PyObjectPayload instances.
 */
#include "python/object_payload.h"

#include <cstdint>

#include <fmt/format.h>

#include "python/interpreter.h"
#include "python/object_pickling.h"
#include "records/content_reader.h"

namespace corvane::python {

namespace {

template <class R>
records::Result<ledger::BoxedPayload> read_object(R& r, records::Token& t) {
  // A failed unpickle becomes the reader's failure; otherwise the new reference is boxed as a
  // fresh payload.
  auto object = read_pickled(r, t);
  if (!object) return records::fail(std::move(object.error()));
  return ledger::BoxedPayload(std::make_unique<PyObjectPayload>(std::move(*object)));
}

}  // namespace

std::string PyObjectPayload::debug() const {
  // Shows only the object's address, never its contents, so producing debug text runs no Python
  // code.
  return fmt::format("Payload({})", static_cast<const void*>(object_.get()));
}

ledger::BoxedPayload PyObjectPayload::clone() const {
  Attach attach;  // the copy takes a new reference to the same object
  return std::make_unique<PyObjectPayload>(object_);
}

void PyObjectPayload::write(records::JsonWriter& w) const { write_pickled(w, object_.get()); }
void PyObjectPayload::write(records::MsgpackWriter& w) const { write_pickled(w, object_.get()); }

records::Content PyObjectPayload::to_json_value() const {
  const std::string bytes = pickle_object(object_.get());
  records::Content::Seq items;
  items.reserve(bytes.size());
  // Each pickle byte becomes one unsigned number, matching write_pickled; for example, a
  // three-byte pickle becomes a three-element sequence.
  for (unsigned char c : bytes) items.emplace_back(static_cast<std::uint64_t>(c));
  return records::Content(std::move(items));
}

bool install_object_payload_readers() {
  // The static makes one install attempt per process; later calls return the first attempt's
  // result.
  static const bool installed = ledger::install_payload_readers(
      ledger::PayloadKind{PyObjectPayload::kTypeName, &read_object<records::JsonReader>,
                             &read_object<records::MsgpackReader>, &read_object<records::ContentReader>});
  return installed;
}

}  // namespace corvane::python
