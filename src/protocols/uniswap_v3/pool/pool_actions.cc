#include "protocols/uniswap_v3/pool/pool_actions.h"

#include <algorithm>
#include <utility>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/metrics.h"
#include "protocols/uniswap_v3/pool/observations.h"
#include "protocols/uniswap_v3/math/sqrt_price_math.h"
#include "protocols/uniswap_v3/math/swap_math.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/math/tick_math.h"
#include "protocols/uniswap_v3/pool/ticks.h"
#include "types/fetch_ahead.h"

namespace corvane::uniswap_v3 {
namespace {

using Error = tl::unexpected<GenericError>;

Error fail(const char* text) { return Error(GenericError(text)); }

// Wallet balances live in a 96-bit decimal mantissa.
const U256 kWalletLimit = U256::pow2(96);

// The address whose wallet acts, refusing what only the replay generator may do.
tl::expected<Owner, GenericError> acting_owner(const ActionContext& ctx, const std::optional<Owner>& from,
                                               bool needs_wallet) {
  const Owner owner = from.value_or(ctx.sender);
  if (ctx.replay) return owner;
  if (from && *from != ctx.sender) return fail(kFromIsNotSender);
  if (needs_wallet && !ctx.wallets.has_wallet(owner)) return Error(GenericError(no_wallet_message(owner)));
  return owner;
}

// The same with whether the address has a wallet, looked up once for the whole action.
struct Acting {
  Owner owner;
  bool has_wallet = false;
  // The owner's key in the pool's positions: none without a wallet (such positions are not tracked).
  std::optional<Owner> key() const { return has_wallet ? std::optional<Owner>(owner) : std::nullopt; }
};
tl::expected<Acting, GenericError> acting(const ActionContext& ctx, const std::optional<Owner>& from) {
  auto owner = acting_owner(ctx, from, false);
  if (!owner) return Error(owner.error());
  const bool has_wallet = ctx.wallets.has_wallet(*owner);
  if (!ctx.replay && !has_wallet) return Error(GenericError(no_wallet_message(*owner)));
  return Acting{*owner, has_wallet};
}

// Debits both amounts from the payer's wallet, which exists. Token0 is checked first; an amount
// the wallet cannot hold, or one it does not hold, fails before anything changes.
tl::expected<void, GenericError> debit(const UniswapV3& pool, PoolWallets& wallets, const Owner& payer,
                                       const Pair<U256>& amounts) {
  const PoolWallets::Balance b0 = wallets.balance(payer, pool.token.first);
  const PoolWallets::Balance b1 = wallets.balance(payer, pool.token.second);
  auto check = [&](const PoolWallets::Balance& b, const U256& amount,
                   const types::TokenSymbol& token) -> tl::expected<void, GenericError> {
    if (amount >= kWalletLimit) return Error(GenericError(out_of_range_message(payer, token, amount)));
    const U128 a = amount.resize<128>();
    if (b.exact && b.amount >= a) return {};
    const U128 shortfall = !b.exact || b.amount > a ? a : a - b.amount;
    return Error(GenericError(depleted_message(payer, token, shortfall.to_string())));
  };
  if (auto ok = check(b0, amounts.first, pool.token.first); !ok) return ok;
  if (auto ok = check(b1, amounts.second, pool.token.second); !ok) return ok;
  wallets.set_balance(payer, pool.token.first, b0.amount - amounts.first.resize<128>());
  wallets.set_balance(payer, pool.token.second, b1.amount - amounts.second.resize<128>());
  return {};
}

// The same, or nothing without a wallet.
tl::expected<void, GenericError> pay(const UniswapV3& pool, PoolWallets& wallets, const Owner& payer,
                                     const Pair<U256>& amounts) {
  if (!wallets.has_wallet(payer)) return {};
  return debit(pool, wallets, payer, amounts);
}

// Credits both amounts to the address's wallet, which exists.
tl::expected<void, GenericError> credit_wallet(const UniswapV3& pool, PoolWallets& wallets, const Owner& owner,
                                               const Pair<U256>& amounts) {
  if (amounts.first >= kWalletLimit) return Error(GenericError(out_of_range_message(owner, pool.token.first, amounts.first)));
  if (amounts.second >= kWalletLimit) {
    return Error(GenericError(out_of_range_message(owner, pool.token.second, amounts.second)));
  }
  const Pair<U128> narrow{amounts.first.resize<128>(), amounts.second.resize<128>()};
  wallets.on_collect(owner, narrow);
  wallets.credit(owner, pool.token.first, narrow.first);
  wallets.credit(owner, pool.token.second, narrow.second);
  return {};
}

// The same, or nothing without a wallet.
tl::expected<void, GenericError> credit(const UniswapV3& pool, PoolWallets& wallets, const Owner& owner,
                                        const Pair<U256>& amounts) {
  if (!wallets.has_wallet(owner)) return {};
  return credit_wallet(pool, wallets, owner, amounts);
}

// A swap that pays out one token and takes in the other, settled by the wallets in one step when
// they take it (see PoolWallets::settle_swap); false leaves it to the general settlement.
bool settled_in_one_step(const ActionContext& ctx, const Owner& owner, bool zero_for_one, const SwapOutcome& out) {
  if (!ctx.wallets.settles_in_one_step()) return false;
  const I256& paid_out = zero_for_one ? out.amount1 : out.amount0;
  const I256& taken_in = zero_for_one ? out.amount0 : out.amount1;
  if (!paid_out.is_negative() || !taken_in.is_positive()) return false;
  const U256 out_amount = paid_out.unsigned_abs();
  const U256 in_amount = taken_in.unsigned_abs();
  // Amounts a wallet cannot hold (2^96 and more, beyond 96 bits) fail in the general settlement,
  // with its message.
  if (out_amount.bit_length() > 96 || in_amount.bit_length() > 96) return false;
  const UniswapV3& pool = ctx.pool;
  return ctx.wallets.settle_swap(owner, zero_for_one ? pool.token.first : pool.token.second, in_amount.resize<128>(),
                                 zero_for_one ? pool.token.second : pool.token.first, out_amount.resize<128>());
}

// The path a swap took, for the collector's fee figures, and the positions it went through,
// refreshed after settlement. Their storage is kept from swap to swap (actions do not nest), so
// that a swap allocates nothing for them: one thread-local object, whose address a swap asks for
// once (out of line, so that it is not asked again at each use).
struct SwapScratch {
  SwapPath path;
  TouchedPositions touched;
  std::vector<TouchedRecord> touched_records;
};
[[gnu::noinline]] SwapScratch& swap_scratch() {
  thread_local SwapScratch scratch;
  return scratch;
}

}  // namespace

std::string no_wallet_message(const Owner& owner) {
  return "Address " + owner_text(owner) + " has no wallet to trade with";
}

std::string depleted_message(const Owner& payer, const types::TokenSymbol& token, const std::string& shortfall) {
  return "Wallet " + owner_text(payer) + " (" + std::string(token.as_str()) + ") is depleted, needed " + shortfall +
         " more !";
}

std::string out_of_range_message(const Owner& owner, const types::TokenSymbol& token, const U256& amount) {
  return "Wallet " + owner_text(owner) + " (" + std::string(token.as_str()) + "): amount " + amount.to_string() +
         " exceeds the wallet's range";
}

tl::expected<Pair<I256>, GenericError> modify_position(const UniswapV3& pool, const StateHandle& h,
                                                       const std::optional<Owner>& owner_key,
                                                       std::int32_t tick_lower, std::int32_t tick_upper,
                                                       const I128& liquidity_delta, std::uint32_t time,
                                                       Position** position_out, FeeCredit* credit_out) {
  // Ticks are compared at their full 32 bits: a raw value outside the 24-bit range is refused by
  // these checks instead of being narrowed onto some valid tick.
  if (!(tick_lower < tick_upper)) return fail("TLU");
  if (!(tick_lower >= MIN_TICK)) return fail("TLM");
  if (!(tick_upper <= MAX_TICK)) return fail("TUM");
  UniswapV3State& s = h.state;
  const TickIndex tick = s.slot0.tick;
  const TickRange range{tick_lower, tick_upper};
  // The oracle's reading of the present, kept for the write of an in-range change below.
  std::optional<observations::Present> now;
  Pair<U256> inside;
  if (liquidity_delta.is_zero()) {
    inside = ticks::get_fee_growth_inside(s.ticks, range, tick, s.fee_growth_global_x128);
  } else {
    // A tick update reads the oracle's cumulatives only when it initialises a bound at or below the
    // current tick, which takes an addition with the lower bound not above it; the observation at
    // the present cannot fail, so leaving it out elsewhere changes nothing.
    observations::Cumulatives cumulatives{};
    if (liquidity_delta.is_positive() && tick_lower <= tick) {
      now = observations::present(s.observations, time, tick, s.slot0.observation_index, s.liquidity);
      cumulatives = {now->observation.tick_cumulative, now->observation.seconds_per_liquidity_cumulative_x128};
    }
    auto lower = ticks::update(h, tick_lower, tick, liquidity_delta, s.fee_growth_global_x128,
                               cumulatives.seconds_per_liquidity_cumulative_x128, cumulatives.tick_cumulative,
                               time, false, pool.max_liquidity_per_tick);
    if (!lower) return Error(lower.error());
    // Taken before the upper bound's update, which may add a tick and so move the map's iterators
    // (never its records).
    const Tick& lower_tick = lower->tick->second;
    auto upper = ticks::update(h, tick_upper, tick, liquidity_delta, s.fee_growth_global_x128,
                               cumulatives.seconds_per_liquidity_cumulative_x128, cumulatives.tick_cumulative,
                               time, true, pool.max_liquidity_per_tick);
    if (!upper) return Error(upper.error());
    if (lower->flipped && upper->flipped) {
      if (auto ok = tick_bitmap::flip_tick_pair(h, tick_lower, tick_upper, pool.tick_spacing); !ok) {
        return Error(ok.error());
      }
    } else if (lower->flipped || upper->flipped) {
      if (auto ok = tick_bitmap::flip_tick(h, lower->flipped ? tick_lower : tick_upper, pool.tick_spacing); !ok) {
        return Error(ok.error());
      }
    }
    inside = ticks::get_fee_growth_inside(lower_tick, upper->tick->second, range, tick, s.fee_growth_global_x128);
    if (liquidity_delta.is_negative()) {
      // A bound no range references any more goes. Its update above recorded the tick as it was
      // before this change, and undoing that record puts the tick back whether or not it is still
      // there, so the removal needs no record of its own. A removal adds no tick, so both
      // iterators still stand.
      if (lower->flipped) ticks::remove(s.ticks, lower->tick);
      if (upper->flipped) ticks::remove(s.ticks, upper->tick);
    }
  }
  if (auto position = positions::get_or_create(h, owner_key, range)) {
    Position& p = *position->position;
    if (credit_out != nullptr) {
      credit_out->fee_growth_inside_before = p.fee_growth_inside_last_x128;
      credit_out->liquidity = p.liquidity;
    }
    if (auto ok = positions::update(*position, liquidity_delta, inside, credit_out != nullptr ? &credit_out->fees : nullptr);
        !ok) {
      return Error(ok.error());
    }
    if (position_out != nullptr) *position_out = &p;
  }
  Pair<I256> amounts{};
  if (liquidity_delta.is_zero()) return amounts;
  auto sqrt_lower = math::tick_math::get_sqrt_ratio_at_tick(tick_lower);
  if (!sqrt_lower) return Error(sqrt_lower.error());
  auto sqrt_upper = math::tick_math::get_sqrt_ratio_at_tick(tick_upper);
  if (!sqrt_upper) return Error(sqrt_upper.error());
  if (s.slot0.tick < tick_lower) {
    auto a0 = math::sqrt_price_math::get_amount0_delta_signed(*sqrt_lower, *sqrt_upper, liquidity_delta);
    if (!a0) return Error(a0.error());
    amounts.first = *a0;
  } else if (s.slot0.tick < tick_upper) {
    // Nothing the oracle reads has changed since `now` was taken: slot0 and the liquidity are
    // set only below.
    if (!now) now = observations::present(s.observations, time, s.slot0.tick, s.slot0.observation_index, s.liquidity);
    auto written = observations::write(h, s.slot0.observation_index, *now, s.slot0.observation_cardinality,
                                       s.slot0.observation_cardinality_next);
    if (!written) return Error(written.error());
    // Both fields in one record, and none when the write of the block had already been made.
    if (written->index != s.slot0.observation_index || written->cardinality != s.slot0.observation_cardinality) {
      h.push(UniswapV3StateChange::SetSlot0{s.slot0});
      s.slot0.observation_index = written->index;
      s.slot0.observation_cardinality = written->cardinality;
    }
    auto a0 = math::sqrt_price_math::get_amount0_delta_signed(s.slot0.sqrt_price_x96, *sqrt_upper, liquidity_delta);
    if (!a0) return Error(a0.error());
    auto a1 = math::sqrt_price_math::get_amount1_delta_signed(*sqrt_lower, s.slot0.sqrt_price_x96, liquidity_delta);
    if (!a1) return Error(a1.error());
    amounts = {*a0, *a1};
    auto next = math::liquidity_add_delta(s.liquidity, liquidity_delta);
    if (!next) return Error(to_generic(next.error()));
    set_liquidity(h, *next);
  } else {
    auto a1 = math::sqrt_price_math::get_amount1_delta_signed(*sqrt_lower, *sqrt_upper, liquidity_delta);
    if (!a1) return Error(a1.error());
    amounts.second = *a1;
  }
  return amounts;
}

tl::expected<BurnOutcome, GenericError> burn(const UniswapV3& pool, const StateHandle& h,
                                             const std::optional<Owner>& owner_key, std::int32_t tick_lower,
                                             std::int32_t tick_upper, const U128& amount, std::uint32_t time) {
  if (amount > U128::pow2(127)) return fail(kCannotConvertU128ToI128);
  const I128 delta = -I128::from_bits(amount);
  Position* position = nullptr;
  FeeCredit credit;
  auto amounts = modify_position(pool, h, owner_key, tick_lower, tick_upper, delta, time, &position, &credit);
  if (!amounts) return Error(amounts.error());
  BurnOutcome out{TickRange{tick_lower, tick_upper}, amount, amounts->first.unsigned_abs(),
                  amounts->second.unsigned_abs(), owner_key, position, credit};
  if (position != nullptr) {
    // The burnt amounts join what is owed modulo 2^128, as the fees do. The position's update has
    // just recorded the whole position as it was before the burn, so this needs no record.
    const Owner& owner = *owner_key;
    position->tokens_owed =
        Pair<U128>{positions::credit_owed(position->tokens_owed.first, out.amount0, owner, out.range, 0),
                   positions::credit_owed(position->tokens_owed.second, out.amount1, owner, out.range, 1)};
  }
  return out;
}

namespace {

// The burn of nothing that refreshes a position a swap went through, answering the pool's position
// afterwards. For a position the pool holds it credits the same fees as `burn` with amount 0, with
// one lookup instead of four, and records only what changes value: a burn of nothing keeps the
// liquidity and credits no burnt amounts, so those records would restore what is already there.
// Anything else (a bound out of range, a position the pool lacks) takes the full burn.
struct Refreshed {
  const Position* position = nullptr;
  bool credited = false;  // `credit` holds what the refresh credited
  FeeCredit credit;
};
// The touched positions come grouped by owner more often than not: `owner_map` keeps the map of the
// last owner looked up (maps of the pool's positions stay where they are while others are added), so
// that an owner key is hashed once for a run of its positions.
struct OwnerMapCache {
  const Owner* owner = nullptr;
  PositionMap* map = nullptr;
};
// Touched positions of one width follow each other by lower tick, so that one's upper tick is
// mostly the next one's lower tick: the last two tick records found are kept. Refreshes neither add
// nor remove ticks, so the records stay where they are during the loop.
class TickRecords {
 public:
  const Tick& get(const TicksMap& ticks, TickIndex tick) {
    for (const Slot& slot : slots_) {
      if (slot.record != nullptr && slot.tick == tick) return *slot.record;
    }
    Slot& slot = slots_[next_];
    next_ ^= 1U;
    slot = Slot{tick, &ticks::get(ticks, tick)};
    return *slot.record;
  }

 private:
  struct Slot {
    TickIndex tick = 0;
    const Tick* record = nullptr;
  };
  Slot slots_[2];
  unsigned next_ = 0;
};
struct RefreshLookups {
  OwnerMapCache owner_map;
  TickRecords ticks;
};
// The pool's record of a touched position: the one its index entry caches when there is one,
// else looked up (and then cached in the entry for the next swap).
Position* find_touched(UniswapV3State& s, const Owner& owner, const TickRange& range,
                       const PositionIndex::Entry* entry, OwnerMapCache& owner_map) {
  const PositionIndex& index = s.metrics_collector.position_index;
  if (entry != nullptr) {
    if (Position* cached = index.pool_position(*entry)) return cached;
  }
  if (owner_map.owner == nullptr || *owner_map.owner != owner) {
    auto o = s.positions.find(owner);
    owner_map = o == s.positions.end() ? OwnerMapCache{} : OwnerMapCache{&o->first, &o->second};
  }
  if (owner_map.map == nullptr) return nullptr;
  auto p = owner_map.map->find(range);
  if (p == owner_map.map->end()) return nullptr;
  if (entry != nullptr) index.remember_pool_position(*entry, &p->second);
  return &p->second;
}

// The records of the touched positions lie wherever they were made. While one position is
// refreshed, what the refresh of position `ahead` reads is asked for (the pool's record cached in
// its index entry, and the collector's record up to its fee growth), and so is the index entry of
// position `further`, whose cached record is read when it comes `ahead`.
void prefetch_refreshes(const PositionIndex& index, const std::vector<TouchedRecord>& records, std::size_t ahead,
                        std::size_t further) {
  if (further < records.size() && records[further].entry != nullptr) {
    types::fetch_line(&records[further].entry->pool);  // with pool_epoch, past the range and owner
  }
  if (ahead >= records.size()) return;
  const TouchedRecord& r = records[ahead];
  if (r.entry != nullptr) {
    if (const Position* position = index.pool_position(*r.entry)) types::fetch_bytes(position, sizeof(Position));
  }
  // The refresh reads and writes the owed tokens and fees and the fee growth, which lie apart.
  if (r.record != nullptr) types::fetch_bytes(r.record, sizeof(PositionMetrics));
}

tl::expected<void, GenericError> refresh_after_swap(const UniswapV3& pool, const StateHandle& h,
                                                    const std::optional<Owner>& owner_key, const TickRange& range,
                                                    const PositionIndex::Entry* entry,
                                                    const PositionMetrics* collector_record, std::uint32_t time,
                                                    RefreshLookups& lookups, Refreshed& out) {
  UniswapV3State& s = h.state;
  Position* position = nullptr;
  if (owner_key && range.lower < range.upper && range.lower >= MIN_TICK && range.upper <= MAX_TICK) {
    position = find_touched(s, *owner_key, range, entry, lookups.owner_map);
  }
  if (position == nullptr) {
    auto refreshed = burn(pool, h, owner_key, range.lower, range.upper, U128(), time);
    if (!refreshed) return Error(refreshed.error());
    out.position = refreshed->position;
    out.credited = false;
    return {};
  }
  // The lower tick first: it is mostly the upper tick of the range refreshed before, still kept.
  const Tick& lower = lookups.ticks.get(s.ticks, range.lower);
  const Tick& upper = lookups.ticks.get(s.ticks, range.upper);
  const Pair<U256> inside = ticks::get_fee_growth_inside(lower, upper, range, s.slot0.tick, s.fee_growth_global_x128);
  // A swap moves the growth of its input token only: the other token owes nothing, no product.
  auto tokens0 = positions::fees_earned(inside.first, position->fee_growth_inside_last_x128.first, position->liquidity);
  if (!tokens0) return Error(tokens0.error());
  auto tokens1 = positions::fees_earned(inside.second, position->fee_growth_inside_last_x128.second, position->liquidity);
  if (!tokens1) return Error(tokens1.error());
  const auto record = [&](RecordChange<Position>&& change) {
    h.push(UniswapV3StateChange::Positions{
        PositionsChange{PositionsChange::PositionField{*owner_key, range, std::move(change)}}});
  };
  // The owed tokens after the credit; the token the swap did not take in is credited nothing.
  const auto credited = [&]() {
    return Pair<U128>{
        tokens0->is_zero() ? position->tokens_owed.first
                           : positions::credit_owed(position->tokens_owed.first, *tokens0, *owner_key, range, 0),
        tokens1->is_zero() ? position->tokens_owed.second
                           : positions::credit_owed(position->tokens_owed.second, *tokens1, *owner_key, range, 1)};
  };
  out.credit.fee_growth_inside_before = position->fee_growth_inside_last_x128;
  out.credit.liquidity = position->liquidity;
  // What is credited modulo 2^128: the collector books the same amounts.
  out.credit.fees = Pair<U128>{tokens0->resize<128>(), tokens1->resize<128>()};
  const bool growth_moved = inside != position->fee_growth_inside_last_x128;
  const bool fees_owed = !tokens0->is_zero() || !tokens1->is_zero();
  out.credit.recorded = false;
  if ((growth_moved || fees_owed) && collector_record != nullptr &&
      collector_record->fee_growth_inside_last_x128 == position->fee_growth_inside_last_x128 &&
      collector_record->tokens_owed == position->tokens_owed) {
    // The collector's record of the position, in step with this one, takes the same growth and
    // owed tokens in its refresh next: one record undoes both refreshes.
    h.push(UniswapV3StateChange::PositionRefresh{*owner_key, range, position->fee_growth_inside_last_x128,
                                                 position->tokens_owed, collector_record->fees_owed});
    out.credit.recorded = true;
    position->fee_growth_inside_last_x128 = inside;
    position->tokens_owed = credited();
  } else if (growth_moved && fees_owed) {
    // Both fields move, as on most refreshes: one record of the whole position instead of two.
    record(whole_record_change(*position));
    position->fee_growth_inside_last_x128 = inside;
    position->tokens_owed = credited();
  } else if (growth_moved) {
    record(set_record_field<1>(*position, inside));
  } else if (fees_owed) {
    record(set_record_field<2>(*position, credited()));
  }
  out.position = position;
  out.credited = true;
  return {};
}

}  // namespace

tl::expected<void, GenericError> transfer_with_wallet(const UniswapV3& pool, PoolWallets& wallets,
                                                      const Owner& payer, const U128& amount0, const U128& amount1) {
  return pay(pool, wallets, payer, Pair<U256>{amount0.resize<256>(), amount1.resize<256>()});
}

tl::expected<void, GenericError> collect_to_wallet(const UniswapV3& pool, PoolWallets& wallets,
                                                   const Owner& owner, const Pair<U128>& amounts) {
  return credit(pool, wallets, owner, Pair<U256>{amounts.first.resize<256>(), amounts.second.resize<256>()});
}

tl::expected<void, GenericError> execute_mint(const ActionContext& ctx, const MintArgs& args) {
  auto who = acting(ctx, args.from);
  if (!who) return Error(who.error());
  if (args.tick_lower >= args.tick_upper || args.amount.is_zero()) return {};
  const auto key = who->key();
  if (args.amount >= U128::pow2(127)) return fail(kCannotConvertU128ToI128);
  auto time = block_timestamp(ctx.now_seconds);
  if (!time) return Error(time.error());
  Position* position = nullptr;
  FeeCredit credit;
  auto amounts = modify_position(ctx.pool, ctx.state, key, args.tick_lower, args.tick_upper,
                                 I128::from_bits(args.amount), *time, &position, &credit);
  if (!amounts) return Error(amounts.error());
  const TickRange range{args.tick_lower, args.tick_upper};
  if (auto ok = record_position_change(ctx.state, PositionChange{range, args.amount, key}, Direction::Add,
                                       position, args.token_id, ctx.time,
                                       ctx.block, ctx.numeraire, position != nullptr ? &credit : nullptr);
      !ok) {
    return Error(ok.error());
  }
  if (!who->has_wallet) return {};
  return debit(ctx.pool, ctx.wallets, who->owner,
               Pair<U256>{amounts->first.unsigned_abs(), amounts->second.unsigned_abs()});
}

tl::expected<void, GenericError> execute_burn(const ActionContext& ctx, const BurnArgs& args) {
  auto who = acting(ctx, args.from);
  if (!who) return Error(who.error());
  if (args.tick_lower >= args.tick_upper) return {};
  auto time = block_timestamp(ctx.now_seconds);
  if (!time) return Error(time.error());
  auto out = burn(ctx.pool, ctx.state, who->key(), args.tick_lower, args.tick_upper, args.amount, *time);
  if (!out) return Error(out.error());
  return record_position_change(ctx.state, PositionChange{out->range, out->amount, out->owner}, Direction::Remove,
                                out->position, std::nullopt, ctx.time, ctx.block, ctx.numeraire,
                                out->position != nullptr ? &out->credit : nullptr);
}

tl::expected<void, GenericError> execute_collect(const ActionContext& ctx, const CollectArgs& args) {
  auto owner = acting_owner(ctx, args.from, false);
  if (!owner) return Error(owner.error());
  if (!ctx.wallets.has_wallet(*owner)) return {};
  auto o = ctx.state.state.positions.find(*owner);
  if (o == ctx.state.state.positions.end()) return {};
  const TickRange range{args.tick_lower, args.tick_upper};
  auto p = o->second.find(range);
  if (p == o->second.end()) return {};
  Position& position = p->second;
  const Pair<U128> amounts{std::min(args.amount_0_requested, position.tokens_owed.first),
                           std::min(args.amount_1_requested, position.tokens_owed.second)};
  const Pair<U128> owed{position.tokens_owed.first - amounts.first, position.tokens_owed.second - amounts.second};
  ctx.state.push(UniswapV3StateChange::Positions{
      PositionsChange{PositionsChange::PositionField{*owner, range, set_record_field<2>(position, owed)}}});
  if (auto paid = collect_to_wallet(ctx.pool, ctx.wallets, *owner, amounts); !paid) return paid;
  record_collect(ctx.state, amounts, range, *owner);
  return {};
}

namespace {

// A burn of nothing moves the fees the swap earned each touched position into its tokens owed;
// the collector then books them. The swap's booking has just brought every position's LVR to
// this block and tick, and refreshes change neither, so they skip that pass. (Out of line: a swap
// through no tracked position makes none of the refreshes' lookups and cursors.)
[[gnu::noinline]] tl::expected<void, GenericError> refresh_touched(const ActionContext& ctx,
                                                                   const TouchedPositions& touched,
                                                                   const std::vector<TouchedRecord>& touched_records,
                                                                   std::uint32_t time) {
  const StateHandle& h = ctx.state;
  Refreshed refreshed;
  RefreshLookups lookups;
  NetCursor net_cursor;
  const PositionIndex& index = h.state.metrics_collector.position_index;
  for (std::size_t i = 0; i < touched.size(); ++i) {
    prefetch_refreshes(index, touched_records, i + 8, i + 16);
    const auto& [position_owner, range] = touched[i];
    const std::optional<Owner> key = position_owner;
    if (auto ok = refresh_after_swap(ctx.pool, h, key, range, touched_records[i].entry, touched_records[i].record,
                                     time, lookups, refreshed);
        !ok) {
      return ok;
    }
    if (auto ok = record_refresh(h, position_owner, range, touched_records[i].record, refreshed.position,
                                 refreshed.credited ? &refreshed.credit : nullptr, ctx.time, ctx.block, ctx.numeraire, net_cursor);
        !ok) {
      return ok;
    }
  }
  return {};
}

}  // namespace

tl::expected<SwapOutcome, GenericError> execute_swap(const ActionContext& ctx, const SwapArgs& args) {
  auto owner = acting_owner(ctx, args.from, true);
  if (!owner) return Error(owner.error());
  const bool zero_for_one = args.zero_for_one;
  static const U160 kMinLimit = MIN_SQRT_RATIO + U160(std::uint64_t{1});
  static const U160 kMaxLimit = MAX_SQRT_RATIO - U160(std::uint64_t{1});
  const U160 limit = args.sqrt_price_limit_x96.value_or(zero_for_one ? kMinLimit : kMaxLimit);
  const StateHandle& h = ctx.state;
  SwapScratch& kept = swap_scratch();
  SwapPath& path = kept.path;
  TouchedPositions& touched = kept.touched;
  std::vector<TouchedRecord>& touched_records = kept.touched_records;
  auto swapped = swap(ctx.pool, h, PoolSwapArgs{zero_for_one, args.amount_specified, limit}, ctx.now_seconds, &path);
  if (!swapped) return Error(swapped.error());
  const SwapOutcome out{swapped->amount0, swapped->amount1, swapped->fee_total};
  const auto time = static_cast<std::uint32_t>(ctx.now_seconds);  // the swap checked its range

  if (auto ok = record_swap(h, SwapParams{zero_for_one, args.amount_specified, limit},
                            SwapResult{out.amount0, out.amount1, swapped->sqrt_price_x96, swapped->liquidity,
                                       swapped->tick, &path, swapped->fee_total},
                            ctx.time, ctx.block, touched, &touched_records);
      !ok) {
    return Error(ok.error());
  }

  // Settlement: the output is credited before the input is debited; a failing debit leaves the
  // credit recorded for the caller's undo. The wallet is looked for once.
  if (ctx.wallets.has_wallet(*owner) && !settled_in_one_step(ctx, *owner, zero_for_one, out)) {
    const I256& out_amount = zero_for_one ? out.amount1 : out.amount0;
    if (out_amount.is_negative()) {
      const U256 m = out_amount.unsigned_abs();
      if (auto ok = credit_wallet(ctx.pool, ctx.wallets, *owner,
                                  zero_for_one ? Pair<U256>{U256(), m} : Pair<U256>{m, U256()});
          !ok) {
        return Error(ok.error());
      }
    }
    auto paid = [](const I256& a) { return a.is_positive() ? a.unsigned_abs() : U256(); };
    if (auto ok = debit(ctx.pool, ctx.wallets, *owner, Pair<U256>{paid(out.amount0), paid(out.amount1)}); !ok) {
      return Error(ok.error());
    }
  }

  if (!touched.empty()) {
    if (auto ok = refresh_touched(ctx, touched, touched_records, time); !ok) return Error(ok.error());
  }
  return out;
}

}  // namespace corvane::uniswap_v3
