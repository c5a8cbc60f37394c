/*
 * Keeps one actor's token balances, its Uniswap v3 position records and the ids generated for
 * those positions, and formats numbers and errors for messages and debug text. Balances are stored
 * unscaled per token symbol. The per-token decimals in tokens_metadata convert them to and from
 * scaled decimals and floats, so a token without metadata cannot be scaled and reads as 0.0. The
 * constructor scales the initial balances once. transfer_to and transfer_from then move unscaled
 * amounts, and failures come back as WalletError values whose display and debug text are built
 * here.
 */
#include "ledger/wallet.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "logging/subscriber.h"
#include "types/debug_text.h"

namespace corvane::ledger {

namespace {

// "Some(\"fee\")" style text without the Some: the action as plain text, or the stand-in text.
std::string_view action_or_default(const ActionName& action) {
  // Gives the plain action text, or a fixed fallback when no action is set; used only in log
  // lines.
  return action ? std::string_view(*action) : std::string_view("No reason provided");
}

double to_float(const UnscaledAmount& amount, std::uint8_t decimals) {
  return decimal::unscaled_to_float(amount, decimals);
}

}  // namespace

// ---- numbers -----------------------------------------------------------------------------------

std::string plain_number_text(double v) {
  // NaN and infinities are handled first because the digit layout below expects a mantissa
  // followed by an exponent.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  // The shortest round-trip digits in scientific form, then laid out without an exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exponent = 0;
  // std::from_chars does not accept a leading '+', so it is skipped. A '-' is parsed normally,
  // which gives negative exponents.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (digits == "0") return out + "0";
  // value = 0.digits... × 10^(exponent + 1)
  const int point = exponent + 1;  // digits before the decimal point
  // Example: 0.001 gives "1e-03", so digits is "1" and point is -2, producing "0.001". With 1500,
  // "1.5e+03" gives digits "15" and point 4, the next branch pads to "1500". With 1234.5, digits
  // "12345" and point 4 split into "1234.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Adds ".0" to finite whole numbers so they read as floats: 1 becomes "1.0" and 1500 becomes
// "1500.0". NaN, "inf" and "-inf" are left as they are.
std::string float_debug(double v) {
  std::string text = plain_number_text(v);
  if (std::isfinite(v) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Renders an absent action as None and a present one as Some with the quoted text.
std::string action_debug(const ActionName& action) {
  if (!action) return "None";
  return "Some(" + types::debug_quoted(*action) + ")";
}

// A NaN value, or a NaN power of ten, gives a NaN amount. Zero skips the multiply and returns a
// default Decimal. Otherwise the value is multiplied by 10^decimals, so 1.5 with 6 decimals
// becomes 1500000.
UnscaledAmount scaled_to_unscaled(const Decimal& value, std::uint8_t decimals) {
  if (value.is_nan()) return unscaled(Decimal::nan());
  const Decimal power = Decimal::pow10(decimals);
  if (power.is_nan()) return unscaled(Decimal::nan());
  if (value.is_zero()) return unscaled(Decimal());
  return unscaled(value.checked_mul(power));
}

// ---- records -------------------------------------------------------------------------------------

TokenSymbol TokenMetadata::placeholder_symbol() {
  // Built once on first call and returned by value afterwards. The make result is dereferenced
  // without a check, so "?" must be accepted by TokenSymbol::make.
  static const TokenSymbol symbol = *TokenSymbol::make(std::string_view("?"));
  return symbol;
}

Identifier Wallet::placeholder_actor() {
  static const Identifier name = *Identifier::make(std::string_view("_"));
  return name;
}

std::string TokenMetadata::debug() const {
  return fmt::format("TokenMetadata {{ name: {}, symbol: {}, decimals: {} }}", name.debug(), symbol.debug(),
                     decimals);
}

// The two fee-growth doubles are compared by their bits, not with ==. So NaN equals a NaN with the
// same bits, while 0.0 and -0.0 differ.
bool operator==(const LPTokenUniv3& a, const LPTokenUniv3& b) {
  auto same_bits = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return a.token_id == b.token_id && a.tick_lower == b.tick_lower && a.tick_upper == b.tick_upper &&
         a.liquidity == b.liquidity && a.pool_name == b.pool_name &&
         same_bits(a.fee_growth_inside_0_last_x128, b.fee_growth_inside_0_last_x128) &&
         same_bits(a.fee_growth_inside_1_last_x128, b.fee_growth_inside_1_last_x128) &&
         a.tokens_owed_0 == b.tokens_owed_0 && a.tokens_owed_1 == b.tokens_owed_1;
}

std::string LPTokenUniv3::debug() const {
  return fmt::format(
      "LPTokenUniv3 {{ token_id: {}, tick_lower: {}, tick_upper: {}, liquidity: {}, pool_name: {}, "
      "fee_growth_inside_0_last_x128: {}, fee_growth_inside_1_last_x128: {}, tokens_owed_0: {}, tokens_owed_1: {} }}",
      types::debug_quoted(token_id), tick_lower, tick_upper, liquidity.to_string(), types::debug_quoted(pool_name),
      float_debug(fee_growth_inside_0_last_x128), float_debug(fee_growth_inside_1_last_x128),
      tokens_owed_0.to_string(), tokens_owed_1.to_string());
}

// ---- errors --------------------------------------------------------------------------------------

double WalletErrorAlternatives::InsufficientBalances::amount() const { return decimals ? to_float(required, *decimals) : 0.0; }
// Without decimals the stored amounts cannot be scaled, so amount() and available() both report
// 0.0.
double WalletErrorAlternatives::InsufficientBalances::available() const {
  return decimals ? to_float(balance, *decimals) : 0.0;
}

// Amounts go through plain_number_text, so very large or very small balances print without an
// exponent.
std::string WalletError::display_of(const InsufficientBalances& e) {
  return fmt::format("Insufficient balance: {} {} required, {} available for actor {} action {}",
                     plain_number_text(e.amount()), e.token.as_str(), plain_number_text(e.available()),
                     e.actor_name.as_str(), action_debug(e.action_name));
}
std::string WalletError::display_of(const InsufficientLiquidity& e) {
  return fmt::format("Insufficient liquidity for token {} owned by actor {} action {}", e.token_id,
                     e.actor_name.as_str(), action_debug(e.action_name));
}
std::string WalletError::display_of(const MissingERC721& e) {
  return fmt::format("Missing ERC721 token {} for actor {} action {}", e.token_id, e.actor_name.as_str(),
                     action_debug(e.action_name));
}
std::string WalletError::display_of(const InvalidAmount& e) {
  return fmt::format("Invalid amount: {} {} cannot be withdrawn for actor {} action {}", e.amount, e.token.as_str(),
                     e.actor_name.as_str(), action_debug(e.action_name));
}

// Debug text uses float_debug, so whole amounts print as "5.0" where the display text shows "5".
std::string WalletError::debug_of(const InsufficientBalances& e) {
  return fmt::format("InsufficientBalances {{ amount: {}, token: {}, available: {}, actor_name: {}, action_name: {} }}",
                     float_debug(e.amount()), e.token.debug(), float_debug(e.available()), e.actor_name.debug(),
                     action_debug(e.action_name));
}
std::string WalletError::debug_of(const InsufficientLiquidity& e) {
  return fmt::format("InsufficientLiquidity {{ token_id: {}, actor_name: {}, action_name: {} }}",
                     types::debug_quoted(e.token_id), e.actor_name.debug(), action_debug(e.action_name));
}
std::string WalletError::debug_of(const MissingERC721& e) {
  return fmt::format("MissingERC721 {{ token_id: {}, actor_name: {}, action_name: {} }}",
                     types::debug_quoted(e.token_id), e.actor_name.debug(), action_debug(e.action_name));
}
std::string WalletError::debug_of(const Conversion& e) {
  return fmt::format("Conversion({})", decimal::debug_name(e.failure));
}
std::string WalletError::debug_of(const MissingToken& e) {
  return fmt::format("MissingToken {{ token_name: {} }}", types::debug_quoted(e.token_name));
}
std::string WalletError::debug_of(const InvalidAmount& e) {
  return fmt::format("InvalidAmount {{ amount: {}, token: {}, actor_name: {}, action_name: {} }}",
                     types::debug_quoted(e.amount), e.token.debug(), e.actor_name.debug(), action_debug(e.action_name));
}

// ---- wallet --------------------------------------------------------------------------------------

Wallet::Wallet(const FixedMap<TokenSymbol, Decimal>& initial, TokensMetadata metadata,
               std::vector<LPTokenUniv3> positions, Identifier actor)
    : tokens_metadata(std::move(metadata)), erc721_tokens(std::move(positions)), actor_name(std::move(actor)) {
  // An initial balance whose token has no metadata entry is dropped, not kept unscaled. Its
  // metadata and positions are still stored as passed in.
  for (const auto& [token, amount] : initial) {
    const auto meta = tokens_metadata.find(token);
    if (meta == tokens_metadata.end()) continue;  // no metadata: the balance cannot be scaled
    holdings.insert_or_assign(token, scaled_to_unscaled(amount, meta->second.decimals));
  }
}

void Wallet::drop_token(const TokenSymbol& token) { holdings.erase(token); }

// Appending may reallocate erc721_tokens, which invalidates references returned earlier by
// get_erc721_token or get_erc721_tokens_for_pool_name.
void Wallet::mint_erc721(LPTokenUniv3 token) { erc721_tokens.push_back(std::move(token)); }

void Wallet::transfer_to(const TokenSymbol& token, const UnscaledAmount& amount, const ActionName& action_name) {
  // A token not yet held gets an entry starting at zero. The amount is then added as given, with
  // no sign or NaN check at this point.
  auto [it, inserted] = holdings.try_emplace(token, UnscaledAmount{});
  (void)inserted;
  CORVANE_DEBUG(kLogTarget, fmt::format("Transfer {} of {} to wallet if the token exist for {}",
                                        decimal::to_string(amount), token.as_str(), action_or_default(action_name)));
  it->second.inner = it->second.inner.checked_add(amount.inner);
}

tl::expected<void, WalletError> Wallet::transfer_from(const TokenSymbol& token, const UnscaledAmount& typed,
                                                      const ActionName& action_name) {
  const Decimal& amount = typed.inner;
  // A zero debit succeeds with no lookup and no log line, even for a token that is not held.
  if (amount.is_zero()) return {};
  // A NaN debit would turn the balance into NaN (and a NaN passes every later check); a negative
  // debit would pass the balance check and raise the balance. Neither is a withdrawal.
  if (amount.is_nan() || amount.is_negative()) {
    return tl::make_unexpected(
        WalletError(WalletError::InvalidAmount{amount.to_string(), token, actor_name, action_name}));
  }
  const auto it = holdings.find(token);
  // A token that is not held counts as balance zero, so any positive debit of it fails below. A
  // NaN balance skips the comparison and stays NaN after the subtraction.
  const Decimal balance = it == holdings.end() ? Decimal() : it->second.inner;
  if (!balance.is_nan() && balance < amount) {
    // The error carries token_decimals(token). When the token has no metadata that is empty, and
    // the error then reports its amounts as 0.0.
    return tl::make_unexpected(WalletError(WalletError::InsufficientBalances{
        typed, token, unscaled(balance), token_decimals(token), actor_name, action_name}));
  }
  CORVANE_DEBUG(kLogTarget, fmt::format("Transfer {} of {} from wallet. for {}", decimal::to_string(typed),
                                        token.as_str(), action_or_default(action_name)));
  // Reached only when an entry exists, because a missing token has balance zero and a positive
  // amount already failed above.
  if (it != holdings.end()) it->second.inner = it->second.inner.checked_sub(amount);
  return {};
}

UnscaledAmount Wallet::get_balance_of(const TokenSymbol& token) const {
  const auto it = holdings.find(token);
  // A token not held reads as a default UnscaledAmount rather than an error.
  return it == holdings.end() ? UnscaledAmount{} : it->second;
}

double Wallet::get_balance_of_float(const TokenSymbol& token) const {
  const auto d = token_decimals(token);
  // Without metadata the result is 0.0, even if the token has a holding.
  if (!d) return 0.0;
  return to_float(get_balance_of(token), *d);
}

double Wallet::get_float_representation(const Decimal& amount, const TokenSymbol& token) const {
  // The token only gates the call. The amount is converted as given, with no scaling by the
  // token's decimals.
  if (!token_decimals(token)) return 0.0;
  return decimal::decimal_to_f64(amount);
}

std::vector<TokenSymbol> Wallet::get_list_tokens() const {
  std::vector<TokenSymbol> out;
  out.reserve(holdings.size());
  // The order follows the iteration order of holdings.
  for (const auto& entry : holdings) out.push_back(entry.first);
  return out;
}

std::optional<std::uint8_t> Wallet::token_decimals(const TokenSymbol& token) const {
  const auto it = tokens_metadata.find(token);
  if (it == tokens_metadata.end()) return std::nullopt;
  return it->second.decimals;
}

bool Wallet::has_enough_balance(const UnscaledAmount& amount, const TokenSymbol& token,
                                const ActionName& action_name) const {
  const UnscaledAmount balance = get_balance_of(token);
  // A NaN on either side counts as enough. The warning and its float conversions are built only
  // after this test fails.
  if (balance.inner.is_nan() || amount.inner.is_nan() || balance.inner >= amount.inner) return true;
  // The message (and its float conversions) is only built when the warning is wanted.
  const auto d = token_decimals(token);
  CORVANE_WARN(kLogTarget,
               fmt::format("Warning: Insufficient balance - {} {} required, {} available for actor {}",
                           plain_number_text(d ? to_float(amount, *d) : 0.0), token.as_str(),
                           plain_number_text(d ? to_float(balance, *d) : 0.0), actor_name.as_str()));
  if (action_name) CORVANE_DEBUG(kLogTarget, fmt::format("Action: {}", *action_name));
  return false;
}

tl::expected<std::reference_wrapper<const LPTokenUniv3>, WalletError> Wallet::get_erc721_token(
    std::string_view token_id, const ActionName& action_name) const {
  for (const auto& token : erc721_tokens) {
    // Returns the first position with a matching id. The reference points into erc721_tokens and
    // stays valid only while that vector is unchanged.
    if (token.token_id == token_id) return std::cref(token);
  }
  return tl::make_unexpected(WalletError(WalletError::MissingERC721{std::string(token_id), actor_name, action_name}));
}

tl::expected<std::vector<std::int32_t>, WalletError> Wallet::get_token_id_tick_range(
    std::string_view token_id, const ActionName& action_name) const {
  auto token = get_erc721_token(token_id, action_name);
  if (!token) return tl::make_unexpected(std::move(token.error()));
  // The result is always two elements: {tick_lower, tick_upper}.
  return std::vector<std::int32_t>{token->get().tick_lower, token->get().tick_upper};
}

std::vector<std::reference_wrapper<const LPTokenUniv3>> Wallet::get_erc721_tokens_for_pool_name(
    std::string_view pool_name) const {
  std::vector<std::reference_wrapper<const LPTokenUniv3>> out;
  for (const auto& token : erc721_tokens) {
    if (token.pool_name == pool_name) out.push_back(std::cref(token));
  }
  return out;
}

// Replaces the first position with the same id. If no position matches, nothing changes and the
// passed token is discarded.
void Wallet::replace_erc721_token(LPTokenUniv3 token) {
  for (auto& held : erc721_tokens) {
    if (held.token_id == token.token_id) {
      held = std::move(token);
      return;
    }
  }
}

tl::expected<void, WalletError> Wallet::has_enough_liquidity(const LPTokenUniv3& token, const BigInt& amount,
                                                             const ActionName& action_name) const {
  // Succeeds when the position's liquidity is at least the requested amount.
  if (big_at_least(token.liquidity, amount)) return {};
  return tl::make_unexpected(WalletError(WalletError::InsufficientLiquidity{token.token_id, actor_name, action_name}));
}

tl::expected<std::string, WalletError> Wallet::get_next_token_id(std::string_view token_id,
                                                                 std::string_view pool_name) {
  // Only a position that matches both the id and the pool counts. The error for a missing one
  // carries no action name.
  bool found = false;
  for (const auto& token : erc721_tokens) {
    if (token.token_id == token_id && token.pool_name == pool_name) {
      found = true;
      break;
    }
  }
  if (!found) {
    return tl::make_unexpected(WalletError(WalletError::MissingERC721{std::string(token_id), actor_name, std::nullopt}));
  }
  // Each (token id, pool name) pair keeps its own list, so the first call gives "<id>_#1" and the
  // next "<id>_#2". The count never goes down, because ids are only appended.
  auto& ids = mapping_token_ids[{std::string(token_id), std::string(pool_name)}];
  std::string id = fmt::format("{}_#{}", token_id, ids.size() + 1);
  ids.push_back(id);
  return id;
}

// Map entries appear in each map's iteration order. Metadata-store bytes print as decimal numbers.
std::string Wallet::debug() const {
  std::string out = "Wallet { holdings: {";
  bool first = true;
  for (const auto& [token, amount] : holdings) {
    out += first ? "" : ", ";
    first = false;
    out += token.debug() + ": " + amount.debug_string();
  }
  out += "}, tokens_metadata: {";
  first = true;
  for (const auto& [token, meta] : tokens_metadata) {
    out += first ? "" : ", ";
    first = false;
    out += token.debug() + ": " + meta.debug();
  }
  out += "}, erc721_tokens: [";
  for (std::size_t i = 0; i < erc721_tokens.size(); ++i) {
    out += i == 0 ? "" : ", ";
    out += erc721_tokens[i].debug();
  }
  out += "], actor_name: " + actor_name.debug() + ", mapping_token_ids: {";
  first = true;
  for (const auto& [key, ids] : mapping_token_ids) {
    out += first ? "" : ", ";
    first = false;
    out += "(" + types::debug_quoted(key.first) + ", " + types::debug_quoted(key.second) + "): [";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += types::debug_quoted(ids[i]);
    }
    out += "]";
  }
  out += "}, user_metadata_store: {";
  first = true;
  for (const auto& [key, bytes] : user_metadata_store) {
    out += first ? "" : ", ";
    first = false;
    out += types::debug_quoted(key) + ": [";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      out += i == 0 ? "" : ", ";
      out += std::to_string(bytes[i]);
    }
    out += "]";
  }
  out += "} }";
  return out;
}

}  // namespace corvane::ledger
