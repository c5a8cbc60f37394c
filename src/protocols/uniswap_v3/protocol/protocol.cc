#include "protocols/uniswap_v3/protocol/protocol.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "engine/value_context.h"
#include "logging/subscriber.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/conversions.h"
#include "protocols/uniswap_v3/actions/generic_swap.h"
#include "protocols/uniswap_v3/actions/pool_state_debug.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"
#include "spot/oracle.h"

namespace corvane::uniswap_v3::protocol {
namespace {

// A value that its JSON text reads back as itself: null, a boolean, an unsigned or a negative
// integer, a UTF-8 text. (A float's text may read back as another kind, so floats go through it.)
bool same_through_json(const records::Content& value) {
  switch (value.kind()) {
    case records::Content::Kind::Null:
    case records::Content::Kind::Bool:
    case records::Content::Kind::U64:
      return true;
    case records::Content::Kind::I64:
      return *value.get<std::int64_t>() < 0;
    case records::Content::Kind::String:
      return !records::utf8_check(*value.get<std::string>()).has_value();
    default:
      return false;
  }
}

}  // namespace

records::Content generic_payload_value(const ledger::GenericPayload& payload) {
  for (const auto& [key, value] : payload.args) {
    if (!same_through_json(value)) return payload.to_json_value();
  }
  records::Content::Map args;
  args.reserve(payload.args.size());
  for (const auto& [key, value] : payload.args) {
    records::Content copy = value;
    copy.position.reset();  // a value read from its text has no place in a document
    args.emplace_back(records::Content(key.as_str()), std::move(copy));
  }
  records::Content::Map entries;
  entries.reserve(2);
  entries.emplace_back(records::Content("name"), records::Content(payload.name.as_str()));
  entries.emplace_back(records::Content("args"), records::Content(std::move(args)));
  return records::Content(std::move(entries));
}

namespace {

using Error = tl::unexpected<errors::ChainedError>;
Error fail(const GenericError& e) {
  if (e.cause().empty()) return Error(errors::ChainedError(e.message()));
  return Error(errors::ChainedError(e.cause()).context(e.message()));
}

constexpr const char* kMissingState = "protocols should always exist in shared state if they exist in the simulator";

// Pool changes go into the pool state's journal, made in place by `writer`; the request's change
// log receives the marks.
class RefSink final : public uniswap_v3::ChangeSink {
 public:
  explicit RefSink(const revertible::JournalWriter<UniswapV3StateChange>& writer) : ChangeSink(&writer), writer_(writer) {}
  void push(UniswapV3StateChange&& change) override { writer_.emplace(std::move(change)); }

 private:
  const revertible::JournalWriter<UniswapV3StateChange>& writer_;
};

// The wallets of the address book through the request's revertible context. An action asks for
// the same owner's wallet several times (who acts, then each token read, paid and credited): the
// last owner's holdings are kept, found once, with where its last two tokens' holdings are, and
// every change records one holding change. During the action only this object changes wallets,
// and it removes neither a wallet nor a holding, so what it keeps stays valid while it lives.
class CtxWallets final : public uniswap_v3::PoolWallets {
 public:
  explicit CtxWallets(engine::SharedStateCtx& ctx) : PoolWallets(true), ctx_(ctx) {}

  bool has_wallet(const uniswap_v3::Owner& owner) const override { return holdings(owner) != nullptr; }
  Balance balance(const uniswap_v3::Owner& owner, const types::TokenSymbol& token) const override {
    engine::WalletHoldings* w = holdings(owner);
    if (w == nullptr) return Balance{true, uniswap_v3::U128()};
    const engine::WalletHoldings::Position at = located(*w, token);
    if (!w->holds(at)) return Balance{true, uniswap_v3::U128()};
    const decimal::Decimal& d = at->second.inner;
    if (d.is_nan()) return Balance{false, {}};
    // A whole amount (scale 0, as the pool writes them) is its own normal form.
    const decimal::Decimal n = d.scale() == 0 ? d : d.normalized();
    if (n.scale() != 0) return Balance{false, {}};
    if (n.is_negative() && !n.is_zero()) return Balance{false, {}};
    return Balance{true, uniswap_v3::U128(n.mantissa())};
  }
  void set_balance(const uniswap_v3::Owner& owner, const types::TokenSymbol& token,
                   const uniswap_v3::U128& amount) override {
    engine::WalletHoldings& w = existing(owner);
    engine::WalletHoldings::Position& at = located(w, token);
    at = engine::set_balance(w, at, token, amount_of(amount));
  }
  void on_collect(const uniswap_v3::Owner&, const uniswap_v3::Pair<uniswap_v3::U128>& amounts) override {
    CORVANE_DEBUG(kLogTarget, "UniswapV3::do_collect_wallet, amount: Pair(" + amounts.first.to_string() + ", " +
                                  amounts.second.to_string() + ")",
                  {});
  }
  void credit(const uniswap_v3::Owner& owner, const types::TokenSymbol& token,
              const uniswap_v3::U128& amount) override {
    engine::WalletHoldings& w = existing(owner);
    engine::WalletHoldings::Position& at = located(w, token);
    at = engine::transfer_to_revertible(w, at, token, amount_of(amount), std::string_view("UniswapV3 collect wallet"));
  }
  // Taken when both holdings are there as whole amounts in their plain form (as the pool writes
  // them), the output fits and the input is covered: the general settlement then credits the input
  // token 0 and sets the output token to what it holds (neither changes nor records anything), so
  // what remains is the output's credit and the input's payment, recorded in that order as there.
  // Its debug events (the collect, each transfer and balance) are left to it.
  bool settle_swap(const uniswap_v3::Owner& owner, const types::TokenSymbol& in_token, const uniswap_v3::U128& in_amount,
                   const types::TokenSymbol& out_token, const uniswap_v3::U128& out_amount) override {
    if (logging::enabled(logging::Level::Debug, kLogTarget) ||
        logging::enabled(logging::Level::Debug, ledger::Wallet::kLogTarget)) {
      return false;
    }
    engine::WalletHoldings* w = holdings(owner);
    if (w == nullptr) return false;
    // Found directly: the kept slots serve an action that asks for a holding again and again; this
    // asks once (and copies no token text for them).
    const auto [in_at, out_at] = w->locate_pair(in_token, out_token);
    if (!w->holds(in_at) || !w->holds(out_at)) return false;
    if (!plain_whole(in_at->second.inner) || !plain_whole(out_at->second.inner)) return false;
    // The mantissas are read where they are held (an optional copy of each, stored in halves and
    // read back whole, stalls).
    const decimal::u128 held_in = in_at->second.inner.mantissa();
    const decimal::u128 held_out = out_at->second.inner.mantissa();
    const decimal::u128 paid = in_amount.low_u128();
    const decimal::u128 received = out_amount.low_u128();
    // Both below 2^96: the sum cannot wrap.
    if (held_in < paid || held_out + received > decimal::Decimal::kMaxMantissa) return false;
    // The tokens are the pool's own values, which outlive the request: the change records refer
    // to them.
    w->add_lasting(out_at, out_token, amount_of(out_amount));
    w->set_lasting(in_at, in_token, amount_of(uniswap_v3::U128(held_in - paid)));
    return true;
  }

 private:
  // Amounts reaching the wallets are below 2^96 (checked by the pool's settlement).
  static ledger::UnscaledAmount amount_of(const uniswap_v3::U128& amount) {
    const decimal::u128 mantissa = amount.low_u128();
    if (mantissa > decimal::Decimal::kMaxMantissa) throw std::logic_error("wallet amount beyond the decimal mantissa");
    return ledger::UnscaledAmount{decimal::Decimal::from_whole(mantissa)};
  }
  // Whether the amount is whole and non-negative in the form the pool writes (scale 0, as made from
  // its mantissa): only such a holding is read (its mantissa) and added to exactly as it stands.
  // (The form made from a mantissa at scale 0 is a number, at scale 0, without sign: any mantissa
  // a decimal holds is one from_parts takes.)
  static bool plain_whole(const decimal::Decimal& d) { return !d.is_nan() && d.scale() == 0 && !d.is_negative(); }
  // The owner's holdings, or nullptr without a wallet.
  engine::WalletHoldings* holdings(const uniswap_v3::Owner& owner) const {
    const ledger::EthAddr address(owner);
    if (!looked_up_ || owner_ != address) {
      owner_ = address;
      ctx_.holdings_mut(address, holdings_);
      looked_up_ = true;
      slots_[0].reset();
      slots_[1].reset();
    }
    return holdings_ ? &*holdings_ : nullptr;
  }
  // The pool changes only the holdings of owners it found a wallet for.
  engine::WalletHoldings& existing(const uniswap_v3::Owner& owner) {
    engine::WalletHoldings* w = holdings(owner);
    if (w == nullptr) throw revertible::InternalError("internal error: access to an empty optional handle");
    return *w;
  }

  // Where the token's holding is in the current owner's wallet (the pool asks with its own token
  // values: one buffer each, compared by address; the kept copy keeps the buffer alive).
  engine::WalletHoldings::Position& located(engine::WalletHoldings& w, const types::TokenSymbol& token) const {
    for (auto& slot : slots_) {
      if (slot && slot->token.text().same_buffer(token.text())) return slot->at;
    }
    auto& slot = slots_[next_slot_];
    next_slot_ ^= 1U;
    slot.emplace(Slot{token, w.locate(token)});
    return slot->at;
  }

  struct Slot {
    types::TokenSymbol token;
    engine::WalletHoldings::Position at;
  };
  engine::SharedStateCtx& ctx_;
  mutable std::optional<Slot> slots_[2];
  mutable unsigned next_slot_ = 0;
  mutable bool looked_up_ = false;
  mutable ledger::EthAddr owner_;
  mutable std::optional<engine::WalletHoldings> holdings_;
};

std::optional<uniswap_v3::Owner> from_of(const std::optional<uniswap_v3::actions::EthAddrConfig>& from) {
  if (!from) return std::nullopt;
  return from->value;
}

}  // namespace

std::string PoolProtocolState::debug() const { return uniswap_v3::actions::debug_text(state_); }

std::string TypedTxRequest::debug() const {
  ledger::TxRequest shown;
  shown.protocol = protocol;
  shown.source = source;
  shown.sender = sender;
  shown.order = order;
  shown.payload = std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(payload);
  return "Typed" + shown.debug();
}

std::string UniswapV3Native::debug() const { return uniswap_v3::actions::debug_text(pool_); }

tl::expected<ledger::TxRequest, errors::ChainedError> UniswapV3Native::build_tx_payload(
    const types::IdentifierOrAddr& protocol, types::SharedStr source, ledger::EthAddr sender,
    const records::Content& value) const {
  auto read = uniswap_v3::actions::read_user_or_raw(value);
  tl::expected<uniswap_v3::actions::UserOrRaw, errors::ChainedError> action =
      read ? tl::expected<uniswap_v3::actions::UserOrRaw, errors::ChainedError>(std::move(*read))
           : tl::unexpected(errors::ChainedError(read.error().message()));
  action = engine::with_value_context(std::move(action), value);
  if (!action) return Error(action.error());
  ledger::TxRequest request;
  request.protocol = protocol;
  request.source = std::move(source);
  request.sender = sender;
  request.order = 0.0;
  if (auto* raw = std::get_if<RawUniswapV3Action>(&*action)) {
    request.payload = std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(std::move(*raw));
  } else {
    request.payload = std::make_unique<uniswap_v3::actions::PyUniswapV3ActionPayload>(
        std::move(std::get<uniswap_v3::actions::PyUniswapV3Action>(*action)));
  }
  return request;
}

tl::expected<const RawUniswapV3Action*, errors::ChainedError> UniswapV3Native::raw_action(
    const ledger::TxRequest& request, const UniswapV3State& state, std::optional<RawUniswapV3Action>& storage,
    SwapPayloadMemo* memo) const {
  using Found = std::optional<tl::expected<const RawUniswapV3Action*, errors::ChainedError>>;
  auto convert_user = [&](const uniswap_v3::actions::PyUniswapV3Action& user) -> Found {
    auto converted = uniswap_v3::actions::convert::into_raw(user, pool_.token_decimals.first, pool_.token_decimals.second,
                                                            pool_.tick_spacing, state, request.sender.bytes());
    if (!converted) return fail(converted.error());
    return &storage.emplace(std::move(*converted));
  };
  // `owned`: the payload dies before the action is used, so a raw action is copied into `storage`.
  auto from_box = [&](const ledger::TxRequestPayload& payload, bool owned) -> Found {
    if (const auto* raw = payload.downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>()) {
      if (!owned) return &raw->action;
      return &storage.emplace(raw->action);
    }
    if (const auto* user = payload.downcast<uniswap_v3::actions::PyUniswapV3ActionPayload>()) return convert_user(user->action);
    return std::nullopt;
  };
  if (request.payload) {
    // A payload is of one kind: the generic one, the most common, is asked for first.
    if (const auto* generic = request.payload->downcast<ledger::GenericPayload>()) {
      // The common swap is read straight from the arguments (a repeated one is taken from the memo);
      // any other payload through its document.
      const SwapPayloadMemo::Settings settings{pool_.token_decimals.first, pool_.token_decimals.second,
                                               pool_.tick_spacing};
      const bool simple_shape = generic->name.as_str() == "swap" && generic->args.size() == 1;
      if (memo != nullptr && simple_shape) {
        if (const RawUniswapV3Action* kept = memo->find(*generic, settings)) return kept;
      }
      if (auto swap = simple_shape ? uniswap_v3::actions::simple_user_swap(*generic) : std::nullopt) {
        auto converted = uniswap_v3::actions::convert::swap_into_raw(*swap, settings.decimals0, settings.decimals1,
                                                                     settings.tick_spacing);
        if (!converted) return fail(converted.error());
        const RawUniswapV3Action& action = storage.emplace(std::move(*converted));
        if (memo != nullptr) memo->keep(*generic, settings, action);
        return &action;
      }
      auto built = build_tx_payload(request.protocol, request.source, request.sender, generic_payload_value(*generic));
      if (!built) return Error(built.error());
      if (auto r = from_box(*built->payload, true)) return std::move(*r);
    } else if (auto r = from_box(*request.payload, false)) {
      return std::move(*r);
    }
  }
  return Error(errors::ChainedError(request.debug() + " cannot be parsed for protocol " + std::string(pool_.id.as_str())));
}

tl::expected<TypedTxRequest, errors::ChainedError> UniswapV3Native::parse_payload(const ledger::TxRequest& request,
                                                                                 const UniswapV3State& state) const {
  std::optional<RawUniswapV3Action> storage;
  auto action = raw_action(request, state, storage, nullptr);
  if (!action) return Error(action.error());
  return TypedTxRequest{request.protocol, request.source, request.sender, request.order, **action};
}

tl::expected<void, errors::ChainedError> UniswapV3Native::execute_tx(const clock::SimulationClock& clock,
                                                                    engine::SharedStateCtx& ctx,
                                                                    ledger::TxRequest&& request) {
  auto state_ref = ctx.get_protocol_state_mut(*this);
  // The state itself: its records are made in place through the journal writer below, so the
  // narrowed handle (and its recorder) is not needed.
  auto& boxed = state_ref.unrecorded();
  PoolProtocolState* pool_state = boxed ? boxed->template downcast<PoolProtocolState>() : nullptr;
  if (pool_state == nullptr) throw std::logic_error(kMissingState);
  // The action is read in place; the typed request is made only for the debug event.
  std::optional<RawUniswapV3Action> storage;
  auto action = raw_action(request, pool_state->state(), storage, &swap_memo_);
  if (!action) return Error(action.error());
  CORVANE_DEBUG(kLogTarget,
                "Execute " +
                    TypedTxRequest{request.protocol, request.source, request.sender, request.order, **action}.debug(),
                {});
  auto now = clock.current_time();
  if (!now) return Error(errors::ChainedError::from(now.error()));

  const auto writer = state_ref.journal_writer<PoolProtocolState>();
  if (!writer) throw std::logic_error(kMissingState);
  RefSink sink(*writer);
  CtxWallets wallets(ctx);
  const bool replay = !replay_generators.empty() && !request.origin.as_str().empty() &&
                      std::find(replay_generators.begin(), replay_generators.end(), request.origin.as_str()) !=
                          replay_generators.end();
  const clock::SimulationTime& time = *clock.simulation_time();
  const std::uint64_t block = clock.current_block();
  // The oracle is read-only here and the block fixed: the price asked by every booking of the
  // action (each refresh after a swap asks) is looked up once.
  std::optional<double> numeraire_known;
  const auto numeraire = [&]() -> uniswap_v3::NumerairePrice::Result {
    if (numeraire_known) return *numeraire_known;
    auto q = ctx.spot_oracle.get_spot_in_numeraire(pool_.token.second, time, block);
    if (!q) return tl::unexpected(q.error().display());
    numeraire_known = *q;
    return *q;
  };
  const uniswap_v3::ActionContext action_ctx{pool_,
                                             uniswap_v3::StateHandle{pool_state->state(), sink},
                                             wallets,
                                             request.sender.bytes(),
                                             now->unix_seconds,
                                             replay,
                                             time,
                                             block,
                                             numeraire};
  tl::expected<void, GenericError> result;
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, uniswap_v3::actions::RawMint>) {
          result = uniswap_v3::execute_mint(action_ctx, {from_of(a.from), a.tick.tick_lower.value,
                                                         a.tick.tick_upper.value, a.amount.value, a.token_id});
        } else if constexpr (std::is_same_v<A, uniswap_v3::actions::RawBurn>) {
          result = uniswap_v3::execute_burn(action_ctx, {from_of(a.from), a.tick.tick_lower.value,
                                                         a.tick.tick_upper.value, a.amount.value});
        } else if constexpr (std::is_same_v<A, uniswap_v3::actions::RawCollect>) {
          result = uniswap_v3::execute_collect(
              action_ctx, {from_of(a.from), a.tick.tick_lower.value, a.tick.tick_upper.value,
                           a.amount_requested.amount_0_requested.value, a.amount_requested.amount_1_requested.value});
        } else {
          // The arguments are made in place (a copy would read the limit's flag, just stored as one
          // byte, back in a wide load).
          uniswap_v3::SwapArgs args{from_of(a.from), a.zero_for_one, a.amount_specified.value, std::nullopt};
          if (a.sqrt_price_limit_x96) args.sqrt_price_limit_x96 = a.sqrt_price_limit_x96->value;
          auto r = uniswap_v3::execute_swap(action_ctx, args);
          if (!r) result = tl::unexpected(r.error());
        }
      },
      (*action)->value);
  if (!result) return fail(result.error());
  return {};
}

bool UniswapV3Native::grant_origin(std::string_view generator_id) {
  if (std::find(replay_generators.begin(), replay_generators.end(), generator_id) != replay_generators.end()) {
    return false;
  }
  replay_generators.emplace_back(generator_id);
  return true;
}

const UniswapV3State* SharedStatePools::pool_state(const types::IdentifierOrAddr& protocol) const {
  auto it = state_.protocol_states.find(protocol);
  if (it == state_.protocol_states.end() || !it->second) return nullptr;
  const auto* pool = it->second->downcast<PoolProtocolState>();
  return pool == nullptr ? nullptr : &pool->state();
}

}  // namespace corvane::uniswap_v3::protocol
