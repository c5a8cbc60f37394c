/*
 * A hand-written recursive-descent parser for conditions: comparisons of arithmetic expressions,
 * combined with AND, OR and NOT, where expressions are built from aggregations, calls, identifiers
 * and numbers. Each rule takes a position, tries its alternatives in a fixed order, and advances
 * the position only on success. A failed alternative records an expected label at the furthest
 * position reached, and that label set becomes the parse error. Hidden scopes silence reporting in
 * sub-rules, Depth and deepen bound recursion, and conversion or depth failures throw Stop, which
 * only run catches.
 */
#include "micro_language/parser.h"

#include <charconv>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

namespace corvane::micro_language {

// The labels come from a std::set, so they are deduplicated and sorted before they are joined with
// ", " after "one of ".
std::string ParseErrorDetails::display() const {
  std::string set;
  if (expected.empty()) {
    set = "<unreported>";
  } else if (expected.size() == 1) {
    set = expected.front();
  } else {
    set = "one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i != 0) set += ", ";
      set += expected[i];
    }
  }
  return fmt::format("error at {}:{}: expected {}", line, column, set);
}

namespace {

// A conversion failure or a too deep nesting ends the whole parse at once; it never leaves
// parse_condition.
struct Stop {
  Error error;
};

// Only space, tab and newline count as whitespace, so a carriage return ends a token.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident_char(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Ident {
  std::string_view text;
  std::size_t end;
};

struct Option {
  MetricOption option;
  std::size_t end;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // After the condition, only trailing whitespace may remain. Otherwise "EOF" is reported at the
  // stop position, where it joins any labels already gathered there.
  Result<ConditionNode> run() {
    try {
      std::size_t p = ws(0);
      if (ConditionPtr c = condition(p, 0)) {
        p = ws(p);
        if (p == s_.size()) return std::move(*c);
        report(p, "EOF");
      }
      return tl::unexpected(Error::parse(details()));
    } catch (Stop& stop) {
      return tl::unexpected(std::move(stop.error));
    }
  }

 private:
  // Failures inside hidden rules move nothing and report nothing.
  struct Hidden {
    // hidden_ is a counter, so hidden scopes nest, and the destructor restores it even when Stop
    // unwinds through the scope.
    explicit Hidden(Parser& p) : parser(p) { ++parser.hidden_; }
    ~Hidden() { --parser.hidden_; }
    Parser& parser;
  };
  // Each call to expression or condition takes one Depth, so plain recursion is bounded by
  // kMaxNestingDepth.
  struct Depth {
    explicit Depth(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxNestingDepth) {
        throw Stop{Error(Error::Kind::NestingTooDeep,
                         fmt::format("condition nested deeper than {} levels", kMaxNestingDepth))};
      }
    }
    ~Depth() { --parser.depth_; }
    Parser& parser;
  };

  // Each operator joined to a left operand deepens the tree by one level, as a nesting does: the
  // walks over the tree (checking, evaluation, destruction) recurse that deep.
  void deepen(int& chained) {
    // chained counts the levels added in the current call, so the caller can subtract them from
    // depth_ when it returns.
    ++chained;
    if (++depth_ > kMaxNestingDepth) {
      throw Stop{Error(Error::Kind::NestingTooDeep,
                       fmt::format("condition nested deeper than {} levels", kMaxNestingDepth))};
    }
  }

  // Only the furthest position keeps labels: a report behind it is ignored, and a report beyond it
  // discards the earlier labels. For example, reports at 3 "a", 5 "b", 5 "c" and 4 "d" leave {b,
  // c} at position 5.
  void report(std::size_t pos, std::string_view label) {
    if (hidden_ != 0) return;
    if (!reported_ || pos > furthest_) {
      furthest_ = pos;
      labels_.clear();
      reported_ = true;
    }
    if (pos == furthest_) labels_.emplace(label);
  }

  // offset is a byte offset, line adds the newlines before it, and column adds the code points
  // between the last newline and it.
  ParseErrorDetails details() const {
    ParseErrorDetails d;
    d.offset = furthest_;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < furthest_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++d.line;
        line_start = i + 1;
      }
    }
    // Code points: every byte that is not a UTF-8 continuation byte starts one.
    for (std::size_t i = line_start; i < furthest_ && i < s_.size(); ++i) {
      if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++d.column;
    }
    d.expected.assign(labels_.begin(), labels_.end());
    return d;
  }

  std::size_t ws(std::size_t p) const {
    while (p < s_.size() && is_ws(s_[p])) ++p;
    return p;
  }

  // Clamping p keeps substr from throwing std::out_of_range when a position lies past the end of
  // the text.
  bool starts(std::size_t p, std::string_view lit) const { return s_.substr(std::min(p, s_.size())).starts_with(lit); }

  // A literal: reports itself in double quotes when it fails.
  bool lit(std::size_t& p, std::string_view l) {
    // The position advances only on a match, so a caller can try the next alternative from the
    // same place.
    if (starts(p, l)) {
      p += l.size();
      return true;
    }
    // The quoted label is only built when it can still count.
    if (hidden_ == 0 && (!reported_ || p >= furthest_)) report(p, fmt::format("\"{}\"", l));
    return false;
  }

  // Neither this rule nor the other token rules skip leading whitespace; callers call ws
  // themselves.
  std::optional<Ident> identifier(std::size_t p) {
    if (p < s_.size() && is_ident_start(s_[p])) {
      std::size_t e = p + 1;
      while (e < s_.size() && is_ident_char(s_[e])) ++e;
      return Ident{s_.substr(p, e - p), e};
    }
    report(p, "identifier");
    return std::nullopt;
  }

  // "0", or a digit 1-9 and more digits; the value must fit a signed 64-bit integer.
  std::optional<std::pair<std::int64_t, std::size_t>> integer(std::size_t p) {
    // A leading zero returns immediately, so "012" reads as 0 and leaves "12" for the caller.
    if (p < s_.size() && s_[p] == '0') return std::pair<std::int64_t, std::size_t>{0, p + 1};
    if (p < s_.size() && s_[p] >= '1' && s_[p] <= '9') {
      std::size_t e = p + 1;
      while (e < s_.size() && is_digit(s_[e])) ++e;
      std::int64_t v = 0;
      // from_chars reports result_out_of_range for values above the int64 maximum, such as
      // 9223372036854775808, and the throw then ends the whole parse.
      const auto [ptr, ec] = std::from_chars(s_.data() + p, s_.data() + e, v);
      if (ec != std::errc() || ptr != s_.data() + e) {
        throw Stop{Error(Error::Kind::IntegerConversion,
                         fmt::format("while parsing integer number '{}'", s_.substr(p, e - p)),
                         "number too large to fit in a signed 64-bit integer")};
      }
      return std::pair<std::int64_t, std::size_t>{v, e};
    }
    report(p, "integer");
    return std::nullopt;
  }

  // The sign is optional and the value is dropped; only the end position is returned. Running
  // hidden keeps a failed integer from reporting "integer".
  std::optional<std::size_t> relative_integer(std::size_t p) {
    Hidden h(*this);
    std::size_t q = p;
    if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
    if (auto i = integer(q)) return i->second;
    return std::nullopt;
  }

  // The text is scanned as an optional sign, digits, an optional '.' with any digits after it, and
  // an optional exponent. "1." is accepted, and an exponent without digits is not consumed: "2e"
  // reads as 2 with the 'e' left over.
  std::optional<std::pair<Number, std::size_t>> number(std::size_t p) {
    std::size_t e;
    {
      Hidden h(*this);
      auto ip = relative_integer(p);
      if (!ip) {
        // The count is lowered for this rule's own hidden scope only. Under an outer hidden scope
        // it stays nonzero, and "float" is not reported.
        --hidden_;
        report(p, "float");
        ++hidden_;
        return std::nullopt;
      }
      e = *ip;
      if (e < s_.size() && s_[e] == '.') {
        ++e;
        while (e < s_.size() && is_digit(s_[e])) ++e;
      }
      if (e < s_.size() && (s_[e] == 'e' || s_[e] == 'E')) {
        if (auto x = relative_integer(e + 1)) e = *x;
      }
    }
    const std::string_view text = s_.substr(p, e - p);
    auto d = decimal::Decimal::parse(text);
    if (!d) {
      throw Stop{Error(Error::Kind::FloatConversion, fmt::format("while parsing float number '{}'", text),
                       std::string(decimal::message(d.error())))};
    }
    return std::pair<Number, std::size_t>{*d, e};
  }

  // A double-quoted text without escapes, or a word.
  std::optional<std::pair<std::string, std::size_t>> value(std::size_t p) {
    // The first following '"' closes the text, and no escapes are recognised. An unclosed quote
    // fails without any report.
    if (p < s_.size() && s_[p] == '"') {
      const std::size_t close = s_.find('"', p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::pair<std::string, std::size_t>{std::string(s_.substr(p + 1, close - p - 1)), close + 1};
    }
    if (auto id = identifier(p)) return std::pair<std::string, std::size_t>{std::string(id->text), id->end};
    return std::nullopt;
  }

  // A component is an identifier or "0x" followed by exactly 40 hexadecimal characters. The
  // character after the 40th is not examined here.
  std::optional<std::size_t> component(std::size_t p) {
    Hidden h(*this);
    if (auto id = identifier(p)) return id->end;
    if (starts(p, "0x") && p + 42 <= s_.size()) {
      for (std::size_t i = p + 2; i < p + 42; ++i) {
        if (!is_hex(s_[i])) return std::nullopt;
      }
      return p + 42;
    }
    return std::nullopt;
  }

  // With a key but no '=', the rule falls back to reading the key as an unnamed value, so `a`
  // becomes a bare option. Only the single "metric option" label is reported, at p.
  std::optional<Option> option(std::size_t p) {
    {
      Hidden h(*this);
      if (auto key = identifier(p)) {
        std::size_t q = ws(key->end);
        if (q < s_.size() && s_[q] == '=') {
          q = ws(q + 1);
          if (auto v = value(q)) return Option{MetricOption{std::string(key->text), std::move(v->first)}, v->second};
        }
      }
      if (auto v = value(p)) return Option{MetricOption{std::nullopt, std::move(v->first)}, v->second};
    }
    report(p, "metric option");
    return std::nullopt;
  }

  // ":{" ws options ws "}", starting at the ":{".
  std::optional<std::pair<std::vector<MetricOption>, std::size_t>> option_block(std::size_t p) {
    // The first option is optional, so ":{}" is accepted. After a comma with no valid option the
    // loop stops, and the '}' check at the comma fails; the further "metric option" report then
    // wins.
    if (!lit(p, ":{")) return std::nullopt;
    std::vector<MetricOption> options;
    std::size_t q = ws(p);
    if (auto first = option(q)) {
      options.push_back(std::move(first->option));
      q = first->end;
      for (;;) {
        std::size_t r = ws(q);
        if (r < s_.size() && s_[r] == ',') {
          auto next = option(ws(r + 1));
          if (!next) break;
          options.push_back(std::move(next->option));
          q = next->end;
        } else {
          // A missing comma is only reported as an alternative. The '}' check below still decides
          // whether the block succeeds.
          report(r, "option separator ','");
          break;
        }
      }
    }
    q = ws(q);
    if (q < s_.size() && s_[q] == '}') return std::pair{std::move(options), q + 1};
    report(q, "end of option '}'");
    return std::nullopt;
  }

  // The identifier takes an optional '@' and then at least two dot-joined components. A trailing
  // dot is not consumed, so "a.b." yields "a.b". The stored text and position exclude the '@'.
  std::optional<std::pair<RawIdentifier, std::size_t>> composed_identifier(std::size_t start) {
    std::size_t first = start;
    if (first < s_.size() && s_[first] == '@') ++first;
    std::size_t p = first;
    int count = 0;
    if (auto e = component(p)) {
      p = *e;
      count = 1;
      while (p < s_.size() && s_[p] == '.') {
        auto next = component(p + 1);
        if (!next) break;
        p = *next;
        ++count;
      }
    }
    if (count < 2) {
      // Without '@' the two positions coincide. With '@', start lies before first, so report keeps
      // only the label at first.
      report(first, "composed identifier");
      report(start, "composed identifier");
      return std::nullopt;
    }
    RawIdentifier raw{std::string(s_.substr(first, p - first)), {}, first};
    // Options are optional. When the block is absent or fails, such as a ":{" with no '}', the
    // identifier still succeeds and ends at p, and "metric options" is recorded as an alternative.
    if (auto block = option_block(p)) {
      raw.options = std::move(block->first);
      return std::pair{std::move(raw), block->second};
    }
    report(p, "metric options");
    return std::pair{std::move(raw), p};
  }

  // Each literal is a prefix of a later one, so the order matters: "t=t-1/365" is tried before
  // "t=t-", and "t=" before "t". When "t=t-" has no valid unit and "t=" finds no number, bare "t"
  // still matches and leaves "=t-..." unconsumed.
  std::optional<std::pair<TimeArgument, std::size_t>> time_argument(std::size_t pos) {
    std::size_t p = pos;
    if (lit(p, "last_update")) return std::pair<TimeArgument, std::size_t>{LastUpdate{}, p};
    p = pos;
    if (lit(p, "t=t-1/365")) return std::pair<TimeArgument, std::size_t>{DelayedCurrentTime{{TimeUnit::Days, 1}}, p};
    p = pos;
    if (lit(p, "t=t-")) {
      p = ws(p);
      static constexpr std::pair<std::string_view, TimeUnit> kUnits[] = {
          {"weeks(", TimeUnit::Weeks}, {"days(", TimeUnit::Days}, {"hours(", TimeUnit::Hours},
          {"minutes(", TimeUnit::Minutes}};
      for (const auto& [text, unit] : kUnits) {
        std::size_t q = p;
        if (!lit(q, text)) continue;
        q = ws(q);
        // integer takes no sign, so "days(-1)" does not match.
        if (auto n = integer(q)) {
          q = ws(n->second);
          if (lit(q, ")")) return std::pair<TimeArgument, std::size_t>{DelayedCurrentTime{{unit, n->first}}, q};
        }
        // Once a unit prefix matches, a bad count or a missing ')' stops the search instead of
        // trying the remaining units.
        break;
      }
    }
    p = pos;
    if (lit(p, "t=")) {
      p = ws(p);
      if (auto n = number(p)) return std::pair<TimeArgument, std::size_t>{ExactTime{n->first}, n->second};
    }
    p = pos;
    if (lit(p, "t")) return std::pair<TimeArgument, std::size_t>{CurrentTime{}, p};
    return std::nullopt;
  }

  // Every alternative starts from pos, and pos changes only on success. The order decides
  // ambiguous input: "max of a.b between ..." is an aggregation, "f(x)" a call, "a.b" a composed
  // identifier and "x" a plain identifier. A number comes last, and its optional sign lets "-1"
  // stand as an operand.
  ExpressionPtr expression_operand(std::size_t& pos) {
    // 1. A parenthesised value.
    std::size_t p = pos;
    if (lit(p, "(")) {
      p = ws(p);
      if (ExpressionPtr inner = expression(p, 0)) {
        p = ws(p);
        if (lit(p, ")")) {
          pos = p;
          return inner;
        }
      }
    }
    // 2. Aggregation.
    if (auto name = identifier(pos)) {
      p = ws(name->end);
      if (lit(p, "of")) {
        p = ws(p);
        if (auto target = composed_identifier(p)) {
          p = ws(target->second);
          if (lit(p, "between")) {
            p = ws(p);
            if (auto begin = time_argument(p)) {
              p = ws(begin->second);
              if (lit(p, "and")) {
                p = ws(p);
                if (auto end = time_argument(p)) {
                  pos = end->second;
                  return make_expr(Expression::Aggregation{std::string(name->text),
                                                           TargetIdentifier{std::move(target->first)},
                                                           Window{std::move(begin->first), std::move(end->first)}});
                }
              }
            }
          }
        }
      }
    }
    // 3. Call.
    if (auto name = identifier(pos)) {
      p = ws(name->end);
      if (lit(p, "(")) {
        std::vector<Expression> args;
        std::size_t q = ws(p);
        // The first argument is optional, so "f()" gives an empty call. With "f(a,)" the loop
        // stops before the comma, and the ')' check fails there.
        if (ExpressionPtr first = expression(q, 0)) {
          args.push_back(std::move(*first));
          p = ws(q);
          for (;;) {
            std::size_t r = p;
            if (!lit(r, ",")) break;
            r = ws(r);
            ExpressionPtr next = expression(r, 0);
            if (!next) break;
            args.push_back(std::move(*next));
            p = ws(r);
          }
        }
        if (lit(p, ")")) {
          pos = p;
          return make_expr(Expression::Call{std::string(name->text), std::move(args)});
        }
      }
    }
    // 4. Composed identifier.
    if (auto raw = composed_identifier(pos)) {
      pos = raw->second;
      return make_expr(Expression::Identifier{std::move(raw->first)});
    }
    // 5. Plain identifier.
    if (auto name = identifier(pos)) {
      RawIdentifier raw{std::string(name->text), {}, pos};
      pos = name->end;
      return make_expr(Expression::Identifier{std::move(raw)});
    }
    // 6. Number literal.
    if (auto n = number(pos)) {
      pos = n->second;
      return make_expr(Expression::Literal{n->first});
    }
    return nullptr;
  }

  // Precedence climbing: m is the lowest operator level this call may consume. "+" and "-" parse
  // their right side at level 1, so "1-2-3" becomes Sub(Sub(1,2),3). "**" and "^" keep level 2 on
  // their right side, so "2^3^2" becomes Pow(2,Pow(3,2)).
  ExpressionPtr expression(std::size_t& pos, int m) {
    Depth depth(*this);
    std::size_t p = pos;
    ExpressionPtr left = expression_operand(p);
    if (!left) {
      report(pos, "expression");
      return nullptr;
    }
    struct Op {
      std::string_view text;
      int level;
      int right_m;
      int kind;  // index into the binary node kinds below
    };
    static constexpr Op kOps[] = {{"+", 0, 1, 0}, {"-", 0, 1, 1}, {"*", 1, 2, 2},
                                  {"/", 1, 2, 3}, {"**", 2, 2, 4}, {"^", 2, 2, 4}};
    int chained = 0;
    for (;;) {
      bool matched = false;
      // "*" is listed before "**". On "2**3" it matches first, its right operand fails at "*3",
      // and the loop moves on until "**" matches.
      for (const Op& op : kOps) {
        if (m > op.level) continue;
        std::size_t q = ws(p);
        if (!lit(q, op.text)) continue;
        q = ws(q);
        ExpressionPtr right = expression(q, op.right_m);
        // A failed right operand does not end the loop; the next operator is tried from the same
        // position.
        if (!right) continue;
        switch (op.kind) {
          case 0: left = make_expr(Expression::Add{std::move(left), std::move(right)}); break;
          case 1: left = make_expr(Expression::Sub{std::move(left), std::move(right)}); break;
          case 2: left = make_expr(Expression::Mul{std::move(left), std::move(right)}); break;
          case 3: left = make_expr(Expression::Div{std::move(left), std::move(right)}); break;
          default: left = make_expr(Expression::Pow{std::move(left), std::move(right)}); break;
        }
        p = q;
        matched = true;
        deepen(chained);
        break;
      }
      if (!matched) break;
    }
    // This removes the levels that deepen added, so depth_ returns to its value at entry, apart
    // from the one level Depth removes.
    depth_ -= chained;
    pos = p;
    return left;
  }

  ConditionPtr condition_operand(std::size_t& pos) {
    // 1-5. Comparisons. The left value is the same for every operator, so it is read once.
    {
      std::size_t p = ws(pos);
      if (ExpressionPtr left = expression(p, 0)) {
        const std::size_t after_left = ws(p);
        // "<" is tried before "<=". On "a <= b" its right operand fails at "= b", and the loop
        // goes on to "<=". The same holds for ">" and ">=".
        static constexpr std::string_view kCmp[] = {"=", "<", "<=", ">", ">="};
        for (std::size_t i = 0; i < 5; ++i) {
          std::size_t q = after_left;
          if (!lit(q, kCmp[i])) continue;
          q = ws(q);
          ExpressionPtr right = expression(q, 0);
          if (!right) continue;
          pos = ws(q);
          switch (i) {
            case 0: return make_cond(ConditionNode::Eq{std::move(left), std::move(right)});
            case 1: return make_cond(ConditionNode::Lt{std::move(left), std::move(right)});
            case 2: return make_cond(ConditionNode::Le{std::move(left), std::move(right)});
            case 3: return make_cond(ConditionNode::Gt{std::move(left), std::move(right)});
            default: return make_cond(ConditionNode::Ge{std::move(left), std::move(right)});
          }
        }
      }
    }
    // 6. Negation of one operand.
    {
      std::size_t p = pos;
      // Only all-upper or all-lower case is accepted. The operand is parsed at level 4, above both
      // AND and OR, so "NOT a AND b" becomes And(Not(a), b).
      bool neg = lit(p, "NOT");
      if (!neg) {
        p = pos;
        neg = lit(p, "not");
      }
      if (neg) {
        p = ws(p);
        if (ConditionPtr operand = condition(p, 4)) {
          pos = p;
          return make_cond(ConditionNode::Not{std::move(operand)});
        }
      }
    }
    // 7. Parenthesised condition.
    {
      // Comparisons come first, so "(a) = 1" is read as a comparison of a parenthesised
      // expression. Only input such as "(a = 1)" reaches this branch.
      std::size_t p = pos;
      if (lit(p, "(")) {
        p = ws(p);
        if (ConditionPtr inner = condition(p, 0)) {
          p = ws(p);
          if (lit(p, ")")) {
            pos = p;
            return inner;
          }
        }
      }
    }
    // 8-9. Literals.
    std::size_t p = pos;
    // The literals come last: "true" is first tried as an identifier in a comparison, which fails
    // for lack of an operator.
    if (lit(p, "true")) {
      pos = p;
      return make_cond(ConditionNode::Literal{true});
    }
    p = pos;
    if (lit(p, "false")) {
      pos = p;
      return make_cond(ConditionNode::Literal{false});
    }
    return nullptr;
  }

  // OR is level 1 and AND is level 2, and each right operand is parsed one level higher. Both are
  // therefore left-associative and AND binds tighter: "a OR b AND c" becomes Or(a, And(b, c)).
  ConditionPtr condition(std::size_t& pos, int m) {
    Depth depth(*this);
    std::size_t p = pos;
    ConditionPtr left = condition_operand(p);
    // Nothing is reported here; the labels come from the operand rules that failed.
    if (!left) return nullptr;
    int chained = 0;
    for (;;) {
      bool matched = false;
      // Level 1: OR (right operand at 2); level 2: AND (right operand at 3).
      for (int level = 1; level <= 2 && !matched; ++level) {
        if (m > level) continue;
        const std::string_view upper = level == 1 ? "OR" : "AND";
        const std::string_view lower = level == 1 ? "or" : "and";
        std::size_t q = ws(p);
        if (!lit(q, upper)) {
          q = ws(p);
          if (!lit(q, lower)) continue;
        }
        q = ws(q);
        ConditionPtr right = condition(q, level + 1);
        if (!right) continue;
        if (level == 1) left = make_cond(ConditionNode::Or{std::move(left), std::move(right)});
        else left = make_cond(ConditionNode::And{std::move(left), std::move(right)});
        p = q;
        matched = true;
        deepen(chained);
      }
      if (!matched) break;
    }
    depth_ -= chained;
    pos = p;
    return left;
  }

  // s_ is a view, so the text must outlive the parser. reported_ tells "no report yet" apart from
  // a report at offset 0.
  std::string_view s_;
  std::size_t furthest_ = 0;
  bool reported_ = false;
  std::set<std::string> labels_;
  int hidden_ = 0;
  int depth_ = 0;
};

}  // namespace

// A fresh parser is built for each call, so no reporting or depth state carries over between
// parses.
Result<ConditionNode> parse_condition(std::string_view text) { return Parser(text).run(); }

}  // namespace corvane::micro_language
