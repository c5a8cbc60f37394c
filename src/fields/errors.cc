#include "fields/errors.h"

#include <fmt/format.h>

namespace corvane::fields {

using errors::debug_quote;

std::string UnknownField::display() const { return fmt::format("Unknown field {}", name); }

std::string UnknownField::debug() const { return fmt::format("UnknownField({})", debug_quote(name)); }

std::string ParameterError::display() const {
  struct Visitor {
    std::string operator()(const UnknownPositionalParameter& e) const {
      return fmt::format("Unknown positional parameter {}: {}", e.position, e.value);
    }
    std::string operator()(const UnknownNamedParameter& e) const {
      return fmt::format("Unknown named parameter {}: {}", e.name, e.value);
    }
    std::string operator()(const MissingNamedPosParameter& e) const {
      return fmt::format("Missing named positional parameter {}({})", e.name, e.position);
    }
    std::string operator()(const MissingNamedParameter& e) const {
      return fmt::format("Missing named parameter {}", e.name);
    }
    std::string operator()(const DuplicateParameter& e) const {
      return fmt::format("Duplicate parameter {}: {} and {} at position {}", e.name, e.named_value,
                         e.positional_value, e.position);
    }
  };
  return std::visit(Visitor{}, value_);
}

std::string ParameterError::debug() const {
  struct Visitor {
    std::string operator()(const UnknownPositionalParameter& e) const {
      return fmt::format("UnknownPositionalParameter({}, {})", e.position, debug_quote(e.value));
    }
    std::string operator()(const UnknownNamedParameter& e) const {
      return fmt::format("UnknownNamedParameter({}, {})", debug_quote(e.name), debug_quote(e.value));
    }
    std::string operator()(const MissingNamedPosParameter& e) const {
      return fmt::format("MissingNamedPosParameter({}, {})", debug_quote(e.name), e.position);
    }
    std::string operator()(const MissingNamedParameter& e) const {
      return fmt::format("MissingNamedParameter({})", debug_quote(e.name));
    }
    std::string operator()(const DuplicateParameter& e) const {
      return fmt::format("DuplicateParameter({}, {}, {}, {})", debug_quote(e.name), debug_quote(e.named_value),
                         debug_quote(e.positional_value), e.position);
    }
  };
  return std::visit(Visitor{}, value_);
}

ErrorReport ErrorReport::with_cause(std::string text, ErrorReport cause, std::source_location where) {
  ErrorReport outer(Message{std::move(text)}, where);
  outer.cause_ = std::make_shared<const ErrorReport>(std::move(cause));
  return outer;
}

std::string ErrorReport::display() const {
  struct Visitor {
    std::string operator()(const UnknownField& e) const { return e.display(); }
    std::string operator()(const ParameterError& e) const { return e.display(); }
    std::string operator()(const Message& e) const { return e.text; }
  };
  return std::visit(Visitor{}, kind_);
}

std::string ErrorReport::alternate() const {
  std::string text = display();
  for (const ErrorReport* inner = cause_.get(); inner; inner = inner->cause_.get()) {
    text += ": ";
    text += inner->display();
  }
  return text;
}

std::string ErrorReport::debug() const {
  struct Visitor {
    std::string operator()(const UnknownField& e) const { return e.debug(); }
    std::string operator()(const ParameterError& e) const { return fmt::format("ParameterError({})", e.debug()); }
    std::string operator()(const Message& e) const { return debug_quote(e.text); }
  };
  std::string text = std::visit(Visitor{}, kind_);
  if (cause_) text = fmt::format("{} caused by {}", text, cause_->debug());
  return text;
}

errors::ChainedError ErrorReport::to_chained() const {
  if (!cause_) return errors::ChainedError(display());
  return cause_->to_chained().context(display());
}

}  // namespace corvane::fields
