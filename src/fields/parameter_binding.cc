/*
 * Binds declared parameters to positional arguments and named options. The constructor folds
 * repeated keys and sorts the options so that take can binary-search them. take records what it
 * uses: consumed_ for positions and each entry's taken flag for names. finish reads those marks to
 * report the first left-over, so a declared parameter that is never taken has its argument
 * reported as unknown.
 */
#include "fields/parameter_binding.h"

#include <algorithm>
#include <string>

namespace corvane::fields {

ParameterBinder::ParameterBinder(std::span<const std::string_view> positional, std::span<const NamedArgument> named)
    : positional_(positional), consumed_(positional.size(), false) {
  named_.reserve(named.size());
  for (const auto& [key, value] : named) {
    // A linear search keeps one entry per key but overwrites its value, so {a:1},{a:3} becomes a
    // single a=3.
    auto same = std::find_if(named_.begin(), named_.end(), [&](const Entry& e) { return e.key == key; });
    if (same != named_.end()) {
      same->value = value;
    } else {
      named_.push_back(Entry{key, value, false});
    }
  }
  // The sort runs after folding, so keys are unique, which the lower_bound lookup in take relies
  // on.
  std::sort(named_.begin(), named_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

tl::expected<std::optional<std::string_view>, ParameterError> ParameterBinder::take(std::size_t position,
                                                                                    std::string_view name,
                                                                                    Accepts accepts,
                                                                                    Required required) {
  std::optional<std::string_view> positional_value;
  if (accepts == Accepts::NameOrPosition && position < positional_.size()) {
    // The position is marked consumed even when this call then fails as a duplicate.
    consumed_[position] = true;
    positional_value = positional_[position];
  }
  std::optional<std::string_view> named_value;
  auto entry = std::lower_bound(named_.begin(), named_.end(), name,
                                [](const Entry& e, std::string_view key) { return e.key < key; });
  // A taken entry is not handed out again, so two parameters with the same name bind the option
  // only once.
  if (entry != named_.end() && entry->key == name && !entry->taken) {
    entry->taken = true;
    named_value = entry->value;
  }
  if (positional_value && named_value) {
    return tl::unexpected(ParameterError(ParameterError::DuplicateParameter{
        std::string(name), std::string(*named_value), std::string(*positional_value), position}));
  }
  if (!positional_value && !named_value) {
    if (required == Required::Yes) {
      return tl::unexpected(ParameterError(ParameterError::MissingNamedPosParameter{std::string(name), position}));
    }
    return std::optional<std::string_view>{};
  }
  // At most one of the two values is present here.
  return positional_value ? positional_value : named_value;
}

tl::expected<void, ParameterError> ParameterBinder::finish() const {
  for (const auto& entry : named_) {
    if (!entry.taken) {
      return tl::unexpected(
          ParameterError(ParameterError::UnknownNamedParameter{std::string(entry.key), std::string(entry.value)}));
    }
  }
  for (std::size_t i = 0; i < positional_.size(); ++i) {
    if (!consumed_[i]) {
      return tl::unexpected(ParameterError(ParameterError::UnknownPositionalParameter{i, std::string(positional_[i])}));
    }
  }
  return {};
}

}  // namespace corvane::fields
