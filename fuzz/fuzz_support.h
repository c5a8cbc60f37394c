#pragma once

// What every fuzz target shares: the input as text, and the check that a reader's value, once
// written, reads back to a value that writes the same form again. A broken check aborts, so that
// libFuzzer keeps the input as a crash like any sanitizer finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The error of a failed read as text, whatever the reader's error type.
template <class E>
std::string describe(const E& error) {
  if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(error));
  } else if constexpr (requires { error.alternate(); }) {
    return error.alternate();
  } else if constexpr (requires { error.to_string(); }) {
    return error.to_string();
  } else if constexpr (requires { error.display(); }) {
    return error.display();
  } else if constexpr (requires { message(error); }) {
    return std::string(message(error));
  } else {
    return "(error)";
  }
}

template <class Form>
std::string printable(const Form& form) {
  if constexpr (std::is_same_v<Form, std::vector<std::uint8_t>>) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : form) {
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
    return out;
  } else {
    return std::string(form);
  }
}

[[noreturn]] inline void fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "fuzz check failed: %s\n  first:  %s\n  second: %s\n", what, first.c_str(), second.c_str());
  std::abort();
}

template <class Form>
std::string_view view_of(const Form& form) {
  if constexpr (std::is_same_v<Form, std::vector<std::uint8_t>>) {
    return {reinterpret_cast<const char*>(form.data()), form.size()};
  } else {
    return std::string_view(form);
  }
}

// The one normalisation a text form may make on its second round: a negative zero decimal (read
// from the float -0.0) is written "-0", and the text "-0" reads as zero, written "0". Both texts
// are the decimal's defined behaviour; any other difference is a fault.
inline std::string without_negative_zero(std::string_view form) {
  std::string out;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form.compare(i, 4, "\"-0\"") == 0) {
      out += "\"0\"";
      i += 3;
    } else {
      out += form[i];
    }
  }
  return out;
}

// `read(text)` gives an expected-like result (or an optional); `write(value)` gives a string or a byte vector.
// When `input` reads, its written form must read back and write to the same form.
template <class Read, class Write>
void check_stable(std::string_view input, Read&& read, Write&& write) {
  auto first = read(input);
  if (!first) return;
  const auto once = write(*first);
  auto second = read(view_of(once));
  if (!second) {
    if constexpr (requires { second.error(); }) {
      fail("the written form does not read back", printable(once), describe(second.error()));
    } else {
      fail("the written form does not read back", printable(once), "");
    }
  }
  const auto twice = write(*second);
  if (once == twice) return;
  if constexpr (std::is_same_v<std::decay_t<decltype(once)>, std::string>) {
    if (without_negative_zero(once) == twice) {
      auto third = read(twice);
      if (third && write(*third) == twice) return;
    }
  }
  fail("write -> read -> write is not stable", printable(once), printable(twice));
}

// Readers without a writer: reading must fail cleanly or succeed, nothing else.
template <class Read>
void check_reads(std::string_view input, Read&& read) {
  auto result = read(input);
  (void)result;
}

}  // namespace corvane::fuzz
