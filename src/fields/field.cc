#include "fields/field.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "fields/errors.h"

namespace corvane::fields {

DynField::DynField(std::shared_ptr<const Field> field) : field_(std::move(field)) {
  if (!field_) throw FieldInvariantError("DynField without a field object");
}

std::uint64_t DynField::hash() const {
  FieldHasher hasher;
  field_->hash_into(hasher);
  return hasher.finish();
}

std::string DynField::debug() const { return "DynField(" + field_->debug() + ")"; }

namespace {

void write_sorted(std::string& out, std::span<const FieldOption*> present) {
  // Stable: equal keys keep their given order. std::string_view compares bytes as unsigned
  // characters, a shorter key first when it is a prefix of the other.
  std::stable_sort(present.begin(), present.end(),
                   [](const FieldOption* a, const FieldOption* b) { return a->key < b->key; });
  out += ":{";
  bool first = true;
  for (const FieldOption* option : present) {
    if (!first) out += ", ";
    first = false;
    out += option->key;
    out += "=\"";
    out += *option->value;
    out += '"';
  }
  out += '}';
}

}  // namespace

void write_named_field(std::string& out, std::string_view name, std::span<const FieldOption> options) {
  out += name;
  // Fields carry one or two options; the common case sorts pointers on the stack.
  constexpr std::size_t kInline = 8;
  std::array<const FieldOption*, kInline> inline_slots{};
  std::vector<const FieldOption*> heap_slots;
  std::size_t count = 0;
  for (const auto& option : options) count += option.value.has_value() ? 1 : 0;
  if (count == 0) return;
  std::span<const FieldOption*> present;
  if (count <= kInline) {
    present = std::span<const FieldOption*>(inline_slots.data(), count);
  } else {
    heap_slots.resize(count);
    present = std::span<const FieldOption*>(heap_slots);
  }
  std::size_t i = 0;
  for (const auto& option : options) {
    if (option.value) present[i++] = &option;
  }
  write_sorted(out, present);
}

}  // namespace corvane::fields
