#pragma once

// Wallet: what one actor owns during a simulation. Balances are kept in each token's smallest
// unit; amounts in whole tokens are converted on the way in and floats in whole tokens are made on
// the way out, always with the token's `decimals` from the wallet's metadata. Wallet arithmetic
// never raises: a NaN operand or an overflow makes the balance NaN.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "decimal/decimal.h"
#include "errors/variant_error.h"
#include "decimal/typed_decimal.h"
#include "ledger/big_uint.h"
#include "types/format.h"
#include "types/identifier.h"
#include "types/shared_str.h"
#include "types/token_symbol.h"

namespace corvane::ledger {

using decimal::Decimal;
// An amount in the token's smallest unit.
using UnscaledAmount = decimal::TypedDecimal<decimal::Unscaled>;
using types::Identifier;
using types::SharedStr;
using types::TokenSymbol;

struct TokenMetadata {
  SharedStr name;
  TokenSymbol symbol = placeholder_symbol();
  std::uint8_t decimals = 0;

  // A valid symbol for default-constructed records that a reader fills in afterwards.
  static TokenSymbol placeholder_symbol();
  std::string debug() const;
  friend bool operator==(const TokenMetadata&, const TokenMetadata&) = default;
};

// A Uniswap V3 liquidity position held as an ERC-721 token.
struct LPTokenUniv3 {
  std::string token_id;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  BigUint liquidity;
  std::string pool_name;
  double fee_growth_inside_0_last_x128 = 0.0;
  double fee_growth_inside_1_last_x128 = 0.0;
  BigUint tokens_owed_0;
  BigUint tokens_owed_1;

  std::string debug() const;
  // Bitwise equality of the floats, so that NaN fee growths compare equal after a round trip.
  friend bool operator==(const LPTokenUniv3& a, const LPTokenUniv3& b);
};

using ActionName = std::optional<std::string>;

struct WalletErrorAlternatives {
  // The amounts are kept in smallest units with the token's decimals (none without metadata);
  // the floats in whole tokens are made when asked for, so that a failed debit stays cheap.
  struct InsufficientBalances {
    UnscaledAmount required;
    TokenSymbol token;
    UnscaledAmount balance;
    std::optional<std::uint8_t> decimals;
    Identifier actor_name;
    ActionName action_name;

    // Whole tokens; 0.0 when the token has no metadata.
    double amount() const;
    double available() const;
  };
  struct InsufficientLiquidity {
    std::string token_id;
    Identifier actor_name;
    ActionName action_name;
  };
  struct MissingERC721 {
    std::string token_id;
    Identifier actor_name;
    ActionName action_name;
  };
  struct Conversion {
    decimal::ConversionFailure failure;
  };
  struct MissingToken {
    std::string token_name;
  };
  // A NaN, infinite or negative debit, refused before it can change a balance.
  struct InvalidAmount {
    std::string amount;  // the amount's text
    TokenSymbol token;
    Identifier actor_name;
    ActionName action_name;
  };

  using Variant =
      std::variant<InsufficientBalances, InsufficientLiquidity, MissingERC721, Conversion, MissingToken, InvalidAmount>;
};

class WalletError : public errors::VariantError<WalletError, WalletErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const InsufficientBalances& e);
  static std::string display_of(const InsufficientLiquidity& e);
  static std::string display_of(const MissingERC721& e);
  static std::string display_of(const Conversion&) { return "Failed to convert value"; }
  static std::string display_of(const MissingToken&) { return "Missing token id"; }
  static std::string display_of(const InvalidAmount& e);
  static std::string debug_of(const InsufficientBalances& e);
  static std::string debug_of(const InsufficientLiquidity& e);
  static std::string debug_of(const MissingERC721& e);
  static std::string debug_of(const Conversion& e);
  static std::string debug_of(const MissingToken& e);
  static std::string debug_of(const InvalidAmount& e);
};

template <class K, class V>
using FixedMap = std::unordered_map<K, V, types::FixedHash<K>>;

// The maps of a wallet iterate in key order: the stored forms write them in that order, and a
// wallet read back iterates (and writes) them exactly as the wallet it was saved from, whatever
// order its entries were inserted in. (A hash map iterates in an order that its insertion
// history decides, which a read-back does not reproduce.)
using Holdings = std::map<TokenSymbol, UnscaledAmount>;
using TokensMetadata = std::map<TokenSymbol, TokenMetadata>;
using MappingTokenIds = std::map<std::pair<std::string, std::string>, std::vector<std::string>>;
using UserMetadataStore = std::map<std::string, std::vector<std::uint8_t>>;

// Shortest decimal text of a float that reads back to it, never with an exponent: 1.5, 1, 0.0001,
// NaN, inf.
std::string plain_number_text(double v);
// The debug text of a float: as plain_number_text, with ".0" added to whole numbers (1.0).
std::string float_debug(double v);
// The debug text of an optional action name: None, or Some("...") with debug escapes.
std::string action_debug(const ActionName& action);

class Wallet {
 public:
  static constexpr std::string_view kLogTarget = "simulator::wallet";

  Wallet() = default;  // empty wallet of a placeholder actor; readers fill it in
  // Balances are given in whole tokens. Tokens without metadata are dropped.
  Wallet(const FixedMap<TokenSymbol, Decimal>& holdings, TokensMetadata tokens_metadata,
         std::vector<LPTokenUniv3> erc721_tokens, Identifier actor_name);

  // ---- fields (public: the serialised forms and the revertible views work on them) ----
  Holdings holdings;
  TokensMetadata tokens_metadata;
  std::vector<LPTokenUniv3> erc721_tokens;
  Identifier actor_name = placeholder_actor();
  MappingTokenIds mapping_token_ids;
  UserMetadataStore user_metadata_store;

  static Identifier placeholder_actor();

  // ---- operations ----
  void drop_token(const TokenSymbol& token);
  void mint_erc721(LPTokenUniv3 token);
  // Credit. Never fails; a negative amount lowers the balance.
  void transfer_to(const TokenSymbol& token, const UnscaledAmount& amount, const ActionName& action_name);
  // Debit. Fails with InsufficientBalances when the balance is short; refuses (InvalidAmount) a
  // NaN or negative amount, which would otherwise poison or raise the balance. Nothing changes on
  // failure.
  tl::expected<void, WalletError> transfer_from(const TokenSymbol& token, const UnscaledAmount& amount,
                                                const ActionName& action_name);
  UnscaledAmount get_balance_of(const TokenSymbol& token) const;
  double get_balance_of_float(const TokenSymbol& token) const;
  double get_float_representation(const Decimal& amount, const TokenSymbol& token) const;
  std::vector<TokenSymbol> get_list_tokens() const;
  std::optional<std::uint8_t> token_decimals(const TokenSymbol& token) const;
  bool has_enough_balance(const UnscaledAmount& amount, const TokenSymbol& token, const ActionName& action_name) const;
  tl::expected<std::reference_wrapper<const LPTokenUniv3>, WalletError> get_erc721_token(
      std::string_view token_id, const ActionName& action_name) const;
  tl::expected<std::vector<std::int32_t>, WalletError> get_token_id_tick_range(std::string_view token_id,
                                                                              const ActionName& action_name) const;
  std::vector<std::reference_wrapper<const LPTokenUniv3>> get_erc721_tokens_for_pool_name(
      std::string_view pool_name) const;
  void replace_erc721_token(LPTokenUniv3 token);
  tl::expected<void, WalletError> has_enough_liquidity(const LPTokenUniv3& token, const BigInt& amount,
                                                       const ActionName& action_name) const;
  tl::expected<std::string, WalletError> get_next_token_id(std::string_view token_id, std::string_view pool_name);

  // The fields whose changes a request records (revertible record): the engine's execution
  // context changes wallets only through them, so a failed request can restore the wallet.
  static constexpr auto revertible_fields() {
    return std::make_tuple(&Wallet::holdings, &Wallet::tokens_metadata, &Wallet::erc721_tokens, &Wallet::actor_name,
                           &Wallet::mapping_token_ids, &Wallet::user_metadata_store);
  }

  std::string debug() const;
  friend bool operator==(const Wallet&, const Wallet&) = default;
};

// value × 10^decimals; NaN when value is NaN, 10^decimals does not exist or the product overflows.
UnscaledAmount scaled_to_unscaled(const Decimal& value, std::uint8_t decimals);
// Shorthand for an amount in smallest units.
inline UnscaledAmount unscaled(const Decimal& value) { return UnscaledAmount{value}; }

}  // namespace corvane::ledger

template <>
struct fmt::formatter<corvane::ledger::WalletError> : corvane::types::DisplayDebugFormatter {};
