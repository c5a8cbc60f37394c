// Random sequences of mints, burns and swaps run against the pool and against a plain big-integer
// model of the published pool written here from the published algorithm: both must agree on
// price, tick, liquidity, amounts, fee growth and every tick after every action.

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/pool/action_harness.h"
#include "protocols/uniswap_v3/pool/fees_calculator.h"
#include "protocols/uniswap_v3/pool/memory_wallets.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"

namespace corvane::uniswap_v3 {
namespace {

using boost::multiprecision::cpp_int;
using testing::addr;

namespace model {

// The 2^96 scale of sqrt prices: sqrt_at(0) must equal it, and run_sequence starts the model pool
// here, at a price ratio of one.
const cpp_int kQ96 = cpp_int(1) << 96;
// The 2^128 scale of fee growth per unit of liquidity, also the starting ratio of sqrt_at for even
// ticks.
const cpp_int kQ128 = cpp_int(1) << 128;
// The 256-bit ceiling: mul_div results above it throw "overflow", and growth and outside values
// are masked with it so they wrap modulo 2^256.
const cpp_int kMax256 = (cpp_int(1) << 256) - 1;
// Inclusive lower and exclusive upper bound of the prices tick_at accepts;
// ModelTickMathMatchesPublishedBounds checks that sqrt_at of kMinTick and kMaxTick gives these two
// values.
const cpp_int kMinSqrt("4295128739");
const cpp_int kMaxSqrt("1461446703485210103287273052203988822378723970342");
constexpr int kMinTick = -887272;
constexpr int kMaxTick = 887272;

// Thrown with a short code; run_sequence compares the code text with the pool's error only for
// "AS" and "SPL", and otherwise only whether both sides failed.
struct Fail {
  std::string code;
};

// Floor of a*b/d, exact in big integers: only the result is held to 256 bits, so a large product
// alone never throws. Example: mul_div(3, 5, 4) = 3.
cpp_int mul_div(const cpp_int& a, const cpp_int& b, const cpp_int& d) {
  const cpp_int r = a * b / d;
  if (r > kMax256) throw Fail{"overflow"};
  return r;
}
// Rounds up on any remainder: 3*5 = 15, 15/4 = 3 remainder 3, so 4.
cpp_int mul_div_up(const cpp_int& a, const cpp_int& b, const cpp_int& d) {
  cpp_int r = a * b / d;
  if ((a * b) % d != 0) ++r;
  if (r > kMax256) throw Fail{"overflow"};
  return r;
}
// Ceiling division for non-negative operands: div_up(7, 2) = 4, div_up(8, 2) = 4.
cpp_int div_up(const cpp_int& a, const cpp_int& b) { return a / b + ((a % b) != 0 ? 1 : 0); }

// Builds the ratio bit by bit from |tick|: bit 0 picks the starting value, each higher set bit
// multiplies by a table factor and shifts 128 bits back down; positive ticks invert at the end.
// Throws "T" outside the tick range.
cpp_int sqrt_at(int tick) {
  if (tick < kMinTick || tick > kMaxTick) throw Fail{"T"};
  static const char* kFactors[] = {
      "0xfff97272373d413259a46990580e213a", "0xfff2e50f5f656932ef12357cf3c7fdcc", "0xffe5caca7e10e4e61c3624eaa0941cd0",
      "0xffcb9843d60f6159c9db58835c926644", "0xff973b41fa98c081472e6896dfb254c0", "0xff2ea16466c96a3843ec78b326b52861",
      "0xfe5dee046a99a2a811c461f1969c3053", "0xfcbe86c7900a88aedcffc83b479aa3a4", "0xf987a7253ac413176f2b074cf7815e54",
      "0xf3392b0822b70005940c7a398e4b70f3", "0xe7159475a2c29b7443b29c7fa6e889d9", "0xd097f3bdfd2022b8845ad8f792aa5825",
      "0xa9f746462d870fdf8a65dc1f90e061e5", "0x70d869a156d2a1b890bb3df62baf32f7", "0x31be135f97d08fd981231505542fcfa6",
      "0x9aa508b5b7a84e1c677de54f3e99bc9", "0x5d6af8dedb81196699c329225ee604", "0x2216e584f5fa1ea926041bedfe98",
      "0x48a170391f7dc42444e8fa2"};
  // |tick| is at most 887272 < 2^20, so bits 0 to 19 cover it; bit i uses kFactors[i - 1].
  const unsigned abs = static_cast<unsigned>(tick < 0 ? -tick : tick);
  cpp_int ratio = (abs & 1) ? cpp_int("0xfffcb933bd6fad37aa2d162d1a594001") : kQ128;
  for (unsigned i = 1; i < 20; ++i) {
    if (abs & (1u << i)) ratio = (ratio * cpp_int(kFactors[i - 1])) >> 128;
  }
  // Inverting against 2^256 - 1 turns the ratio for -tick into the ratio for tick.
  if (tick > 0) ratio = kMax256 / ratio;
  // Drops 32 fraction bits, rounding up on any nonzero remainder; for tick 0 the ratio 2^128
  // shifts to exactly 2^96.
  return (ratio >> 32) + ((ratio % (cpp_int(1) << 32)) != 0 ? 1 : 0);
}

// The greatest tick whose sqrt price does not exceed the price, by bisection.
int tick_at(const cpp_int& price) {
  // Throws "R" unless kMinSqrt <= price < kMaxSqrt.
  if (price < kMinSqrt || price >= kMaxSqrt) throw Fail{"R"};
  // Bisection keeping sqrt_at(lo) <= price (true at kMinTick, whose sqrt price is kMinSqrt) and
  // the answer inside [lo, hi].
  int lo = kMinTick, hi = kMaxTick;
  while (lo < hi) {
    // Rounds mid up so that lo = mid always moves: with lo = 0 and hi = 1, mid is 1, never 0.
    const int mid = lo + (hi - lo + 1) / 2;
    if (sqrt_at(mid) <= price) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// Token0 for liquidity l between two sqrt prices, l*2^96*(b-a)/b then /a, both divisions rounded
// the same way; argument order does not matter, and a zero lower price throws.
cpp_int amount0(cpp_int a, cpp_int b, const cpp_int& l, bool up) {
  if (a > b) std::swap(a, b);
  if (a == 0) throw Fail{"zero price"};
  const cpp_int n1 = l << 96, n2 = b - a;
  return up ? div_up(mul_div_up(n1, n2, b), a) : mul_div(n1, n2, b) / a;
}
// Token1 for liquidity l between two sqrt prices: l*(b-a)/2^96, rounded up or down.
cpp_int amount1(cpp_int a, cpp_int b, const cpp_int& l, bool up) {
  if (a > b) std::swap(a, b);
  return up ? mul_div_up(l, b - a, kQ96) : mul_div(l, b - a, kQ96);
}

// Price after adding (add) or taking out `amount` of token0. Adding uses n1*p/(n1+amount*p)
// rounded up, and falls back to n1/(n1/p + amount) when the product or the sum passes 256 bits.
cpp_int next_from_amount0(const cpp_int& p, const cpp_int& l, const cpp_int& amount, bool add) {
  if (amount == 0) return p;
  const cpp_int n1 = l << 96;
  const cpp_int product = amount * p;
  if (add) {
    if (product <= kMax256 && n1 + product <= kMax256) return mul_div_up(n1, p, n1 + product);
    return div_up(n1, n1 / p + amount);
  }
  // Taking out throws when amount*p reaches n1 (the price would fall to zero or below) or the
  // price would not fit 160 bits.
  if (product > kMax256 || n1 <= product) throw Fail{"price underflow"};
  const cpp_int r = mul_div_up(n1, p, n1 - product);
  if (r >= (cpp_int(1) << 160)) throw Fail{"overflow"};
  return r;
}
// Adding token1 raises the price by amount*2^96/l rounded down; taking it out lowers it by that
// quotient rounded up, and throws if the price would reach zero.
cpp_int next_from_amount1(const cpp_int& p, const cpp_int& l, const cpp_int& amount, bool add) {
  if (add) {
    const cpp_int r = p + amount * kQ96 / l;
    if (r >= (cpp_int(1) << 160)) throw Fail{"overflow"};
    return r;
  }
  const cpp_int q = div_up(amount * kQ96, l);
  if (p <= q) throw Fail{"price underflow"};
  return p - q;
}

// One step's price reached, input without fee, output, and fee.
struct Step {
  cpp_int next, in, out, fee;
};

// The price falls when current >= target; remaining >= 0 means exact input. Exact input takes the
// fee off first and stops at target if the rest covers the input needed, else moves the price by
// that rest; exact output works the same way from the output.
Step swap_step(const cpp_int& current, const cpp_int& target, const cpp_int& l, const cpp_int& remaining,
               unsigned fee) {
  const bool zfo = current >= target;
  const bool exact_in = remaining >= 0;
  Step s;
  if (exact_in) {
    const cpp_int less_fee = mul_div(remaining, 1000000 - fee, 1000000);
    s.in = zfo ? amount0(target, current, l, true) : amount1(current, target, l, true);
    s.next = less_fee >= s.in ? target
                              : (zfo ? next_from_amount0(current, l, less_fee, true)
                                     : next_from_amount1(current, l, less_fee, true));
  } else {
    s.out = zfo ? amount1(target, current, l, false) : amount0(current, target, l, false);
    s.next = -remaining >= s.out ? target
                                 : (zfo ? next_from_amount1(current, l, -remaining, false)
                                        : next_from_amount0(current, l, -remaining, false));
  }
  // Amounts are recomputed from the price actually reached, except the one already computed for a
  // step that got all the way to target.
  const bool max = target == s.next;
  if (zfo) {
    if (!(max && exact_in)) s.in = amount0(s.next, current, l, true);
    if (!(max && !exact_in)) s.out = amount1(s.next, current, l, false);
  } else {
    if (!(max && exact_in)) s.in = amount1(current, s.next, l, true);
    if (!(max && !exact_in)) s.out = amount0(current, s.next, l, false);
  }
  // Exact output never pays out more than is still asked for.
  if (!exact_in && s.out > -remaining) s.out = -remaining;
  // An exact-input step stopping short of target keeps all unused remainder as fee; otherwise fee
  // = in*fee/(1e6-fee) rounded up, e.g. in 997000 at fee 3000 gives 3000.
  s.fee = exact_in && s.next != target ? remaining - s.in : mul_div_up(s.in, fee, 1000000 - fee);
  return s;
}

// Gross and net liquidity referencing the tick, and fee growth outside it for each token.
struct TickInfo {
  cpp_int gross, net, outside0, outside1;
};

// The published pool reduced to what a swap and a liquidity change touch.
struct Pool {
  // Fee in millionths: 3000 takes 0.3% of the input.
  unsigned fee = 3000;
  int spacing = 60;
  cpp_int price;
  int tick = 0;
  cpp_int liquidity;
  cpp_int growth0, growth1;
  std::map<int, TickInfo> ticks;
  std::set<int> initialized;  // compressed ticks

  // Floor division: compress(-1, 60) is -1, compress(-60, 60) is -1, compress(59, 60) is 0.
  static int compress(int tick, int spacing) {
    int c = tick / spacing;
    if (tick < 0 && tick % spacing != 0) --c;
    return c;
  }
  // Searches only within one 256-entry word. Downward: greatest initialized index <= c in c's
  // word, else the word's first index, uninitialized. Upward: from c+1 to the end of c+1's word; c
  // = 255 searches 256 to 511.
  std::pair<int, bool> next_in_word(bool lte) const {
    const int c = compress(tick, spacing);
    if (lte) {
      // Right shift of a negative int floors, so c = -1 lies in the word starting at -256.
      const int word_start = (c >> 8) * 256;
      auto it = initialized.upper_bound(c);
      if (it != initialized.begin() && *std::prev(it) >= word_start) return {*std::prev(it) * spacing, true};
      return {word_start * spacing, false};
    }
    const int word_end = ((c + 1) >> 8) * 256 + 255;
    auto it = initialized.lower_bound(c + 1);
    if (it != initialized.end() && *it <= word_end) return {*it * spacing, true};
    return {word_end * spacing, false};
  }

  // A newly initialized tick at or below the current tick starts with outside growth equal to
  // global growth; the initialized set changes only when gross moves between zero and nonzero.
  // Throws if gross goes negative.
  void update_tick(int t, const cpp_int& delta, bool upper) {
    TickInfo& info = ticks[t];
    const cpp_int before = info.gross;
    info.gross += delta;
    if (info.gross < 0) throw Fail{"LiquidityUnderflow"};
    if (before == 0 && t <= tick) {
      info.outside0 = growth0;
      info.outside1 = growth1;
    }
    info.net += upper ? -delta : delta;
    if ((before == 0) != (info.gross == 0)) {
      if (info.gross == 0) initialized.erase(compress(t, spacing)); else initialized.insert(compress(t, spacing));
    }
  }

  // Amounts owed to the pool (positive) or paid out (negative) for a liquidity change.
  std::pair<cpp_int, cpp_int> modify(int lower, int upper, const cpp_int& delta) {
    // Ticks left with zero gross are removed so that the map's size can be compared with the
    // pool's tick count after each action.
    if (delta != 0) {
      update_tick(lower, delta, false);
      update_tick(upper, delta, true);
      if (ticks[lower].gross == 0) ticks.erase(lower);
      if (ticks[upper].gross == 0) ticks.erase(upper);
    }
    if (delta == 0) return {0, 0};
    // Adding liquidity owes amounts rounded up; removing pays rounded-down amounts, returned
    // negative.
    auto signed0 = [&](const cpp_int& a, const cpp_int& b) {
      return delta < 0 ? cpp_int(-amount0(a, b, -delta, false)) : amount0(a, b, delta, true);
    };
    auto signed1 = [&](const cpp_int& a, const cpp_int& b) {
      return delta < 0 ? cpp_int(-amount1(a, b, -delta, false)) : amount1(a, b, delta, true);
    };
    // The current tick picks the case: below the range only token0, inside it both tokens and
    // active liquidity changes, at or above it only token1. Tick 0 with range -60..60 is inside.
    if (tick < lower) return {signed0(sqrt_at(lower), sqrt_at(upper)), 0};
    if (tick < upper) {
      auto r = std::make_pair(signed0(price, sqrt_at(upper)), signed1(sqrt_at(lower), price));
      liquidity += delta;
      if (liquidity < 0) throw Fail{"LiquidityUnderflow"};
      return r;
    }
    return {0, signed1(sqrt_at(lower), sqrt_at(upper))};
  }

  struct SwapResult {
    cpp_int amount0, amount1, fees;
  };
  // Without a limit, the limit sits one inside the price bounds, as sim_limit does. "AS" is
  // checked before "SPL", and both throw before anything changes.
  SwapResult swap(bool zfo, const cpp_int& specified, std::optional<cpp_int> limit_opt) {
    const cpp_int limit = limit_opt ? *limit_opt : (zfo ? cpp_int(kMinSqrt + 1) : cpp_int(kMaxSqrt - 1));
    if (specified == 0) throw Fail{"AS"};
    if (zfo ? !(limit < price && limit > kMinSqrt) : !(limit > price && limit < kMaxSqrt)) throw Fail{"SPL"};
    const bool exact_in = specified > 0;
    cpp_int remaining = specified, calculated = 0, fees = 0;
    cpp_int growth = zfo ? growth0 : growth1;
    cpp_int l = liquidity, p = price;
    int t = tick;
    // Steps until the specified amount is used up or the price reaches the limit.
    while (remaining != 0 && p != limit) {
      const cpp_int start = p;
      auto [next, init] = next_in_word(zfo);
      next = std::clamp(next, kMinTick, kMaxTick);
      const cpp_int price_next = sqrt_at(next);
      // The step aims at the next tick's price unless the limit comes first in the swap's
      // direction.
      const cpp_int target = (zfo ? price_next < limit : price_next > limit) ? limit : price_next;
      const Step s = swap_step(p, target, l, remaining, fee);
      p = s.next;
      fees += s.fee;
      // Exact input: remaining falls by input plus fee and calculated goes negative by the output.
      // Exact output: the negative remaining rises by the output and calculated grows by input
      // plus fee.
      if (exact_in) {
        remaining -= s.in + s.fee;
        calculated -= s.out;
      } else {
        remaining += s.out;
        calculated += s.in + s.fee;
      }
      // Growth per liquidity, fee*2^128/l rounded down and wrapped; with zero liquidity the fee
      // still counts in fees but no growth is booked.
      if (l > 0) growth = (growth + s.fee * kQ128 / l) & kMax256;
      // Reaching an initialized tick flips each outside value to global minus outside, taking the
      // running growth for the input token; going down subtracts net, going up adds it.
      if (p == price_next) {
        if (init) {
          TickInfo& info = ticks.at(next);
          const cpp_int g0 = zfo ? growth : growth0, g1 = zfo ? growth1 : growth;
          info.outside0 = (g0 - info.outside0) & kMax256;
          info.outside1 = (g1 - info.outside1) & kMax256;
          l += zfo ? -info.net : info.net;
          if (l < 0) throw Fail{"LiquidityUnderflow"};
        }
        // Crossing down leaves the tick one below, e.g. 59 after crossing 60 downward; crossing up
        // leaves it at the crossed tick.
        t = zfo ? next - 1 : next;
      } else if (p != start) {
        // A move inside the range recomputes the tick by bisection; an unmoved price keeps it.
        t = tick_at(p);
      }
      // Written every step because next_in_word reads the member, so the next search starts from
      // the new tick.
      tick = t;
    }
    price = p;
    tick = t;
    liquidity = l;
    (zfo ? growth0 : growth1) = growth;
    // Amount used from the specified side; when zfo equals exact_in the specified token is token0,
    // e.g. an exact-input zfo swap returns used as amount0 and the negative calculated as amount1.
    const cpp_int used = specified - remaining;
    if (zfo == exact_in) return {used, calculated, fees};
    return {calculated, used, fees};
  }
};

}  // namespace model

// Converts through the decimal string, so signs and widths need no bit handling.
template <unsigned Bits>
cpp_int big(const wide_int::UInt<Bits>& v) { return cpp_int(v.to_string()); }
template <unsigned Bits>
cpp_int big(const wide_int::Int<Bits>& v) { return cpp_int(v.to_string()); }
// Two's-complement bits of a signed value read back as a signed big integer.
cpp_int big_signed(const I128& v) { return cpp_int(v.to_string()); }

// Positions the model accepted, so burns pick only ranges that exist.
struct ModelPosition {
  Owner owner;
  int lower, upper;
  cpp_int liquidity;
};

// Each action runs on the pool through the action functions and on the model; failures must agree,
// and successes must leave the same state.
void run_sequence(std::uint64_t seed, int actions) {
  // Each action is 12 seconds after the previous one.
  constexpr std::int64_t kStart = 1'700'000'000;
  UniswapV3 pool = testing::weth_usdc_pool("pool_1", kStart, 1);
  UniswapV3State state = pool.initial_state;
  PoolChangeLog log;
  MemoryWallets wallets;
  const std::vector<Owner> owners = {addr(1), addr(2), addr(3)};
  // Balance for each owner in each token.
  const U128 rich = U128::from_dec_or_throw("10000000000000000000000000000");  // 10^28 < 2^96
  for (const Owner& o : owners) wallets.add_wallet(o, {{"WETH", rich}, {"USDC", rich}});
  model::Pool ref;
  ref.price = model::kQ96;
  std::vector<ModelPosition> positions;
  std::mt19937_64 rng(seed);
  // Inclusive on both ends.
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  // A number with a nonzero leading digit and min_digits to max_digits digits.
  auto magnitude = [&](int min_digits, int max_digits) {
    cpp_int v = uniform(1, 9);
    const int digits = static_cast<int>(uniform(min_digits, max_digits));
    for (int i = 1; i < digits; ++i) v = v * 10 + uniform(0, 9);
    return v;
  };

  const clock::SimulationTime time;
  const auto numeraire = [] { return NumerairePrice::Result(1.0); };
  int unpaid = 0;
  int swaps = 0;
  for (int n = 0; n < actions; ++n) {
    const std::int64_t now = kStart + 12 * (n + 1);
    // Kinds 0 to 2 mint (also whenever no position exists), 3 and 4 burn, 5 to 9 swap.
    const int kind = static_cast<int>(uniform(0, 9));
    const Owner& owner = owners[static_cast<std::size_t>(uniform(0, 2))];
    const std::uint64_t block = static_cast<std::uint64_t>(n) + 2;
    const ActionContext ctx{pool, StateHandle{state, log}, wallets, owner, now, false, time, block, numeraire};
    std::string where = "seed " + std::to_string(seed) + " action " + std::to_string(n);
    std::optional<std::string> ref_error;
    std::optional<std::string> error;
    // Model state kept so that an action the pool rejects for payment can be undone on both sides.
    const model::Pool saved = ref;
    const std::size_t positions_before = positions.size();
    if (kind < 3 || positions.empty()) {
      const int centre = model::Pool::compress(ref.tick, 60);
      // Both ends are multiples of 60 near the current compressed tick; the clamps keep upper at
      // least 60 above lower.
      const int lower = std::clamp(static_cast<int>((centre + uniform(-40, 30)) * 60), -887220, 887160);
      const int upper = std::min(lower + static_cast<int>(uniform(1, 40) * 60), 887220);
      const cpp_int l = magnitude(8, 20);
      where += " mint";
      // The balance drops must equal what the model says the mint owes.
      const U128 before0 = wallets.get(owner, "WETH"), before1 = wallets.get(owner, "USDC");
      auto r = execute_mint(ctx, MintArgs{std::nullopt, lower, upper, U128::from_dec_or_throw(l.str()), std::nullopt});
      if (!r) error = r.error().message();
      try {
        auto [a0, a1] = ref.modify(lower, upper, l);
        if (r) {
          EXPECT_EQ(big(before0 - wallets.get(owner, "WETH")), a0) << where;
          EXPECT_EQ(big(before1 - wallets.get(owner, "USDC")), a1) << where;
        }
        positions.push_back({owner, lower, upper, l});
      } catch (const model::Fail& f) {
        ref_error = f.code;
      }
    } else if (kind < 5) {
      auto& p = positions[static_cast<std::size_t>(uniform(0, static_cast<std::int64_t>(positions.size()) - 1))];
      // All of the position, or a fifth to the whole of it.
      const cpp_int l = uniform(0, 1) ? p.liquidity : p.liquidity / uniform(1, 5);
      where += " burn";
      const ActionContext owner_ctx{pool,  StateHandle{state, log}, wallets, p.owner, now, false, time, block,
                                    numeraire};
      // Owed amounts before the burn, to compare with the model's payout.
      const Pair<U128> owed_before = state.positions.at(p.owner).at(TickRange{p.lower, p.upper}).tokens_owed;
      auto r = execute_burn(owner_ctx, BurnArgs{std::nullopt, p.lower, p.upper, U128::from_dec_or_throw(l.str())});
      if (!r) error = r.error().message();
      try {
        auto [a0, a1] = ref.modify(p.lower, p.upper, -l);
        if (r) {
          // Principal out of the burn plus the fees grown since the last refresh.
          const Pair<U128> owed = state.positions.at(p.owner).at(TickRange{p.lower, p.upper}).tokens_owed;
          // Owed amounts rise by at least the principal, since accrued fees come in too.
          EXPECT_GE(big(owed.first - owed_before.first), -a0) << where;
          EXPECT_GE(big(owed.second - owed_before.second), -a1) << where;
        }
        p.liquidity -= l;
      } catch (const model::Fail& f) {
        ref_error = f.code;
      }
    } else {
      // Mostly toward the starting price, so that the walk stays where the liquidity is.
      const bool zfo = uniform(0, 3) == 0 ? uniform(0, 1) == 1 : ref.tick > 0;
      cpp_int amount = magnitude(1, 20);
      if (uniform(0, 2) == 0) amount = -amount;
      std::optional<cpp_int> limit;
      if (uniform(0, 2) == 0) {
        // A negative distance puts the limit on the wrong side, which tests "SPL"; up to 1000 is
        // added to the tick's price.
        const int away = static_cast<int>(uniform(-200, 3000));
        const int t = std::clamp(ref.tick + (zfo ? -away : away), model::kMinTick, model::kMaxTick);
        limit = model::sqrt_at(t) + uniform(0, 1000);
      }
      where += " swap";
      // The fee the swap-fee simulation predicts from a shadow copy of the pool as it stands.
      const U160 sim_limit = limit ? U160::from_dec_or_throw(limit->str())
                                   : (zfo ? MIN_SQRT_RATIO + U160(std::uint64_t{1}) : MAX_SQRT_RATIO - U160(std::uint64_t{1}));
      // Built from the state before the swap, so its fee prediction must equal the fee the model
      // books.
      const UniswapV3MetricsCollector shadow = new_metrics_collector(
          types::SharedStr("pool_1"), pool.token, pool.token_decimals, pool.fee, pool.tick_spacing, state.slot0.tick,
          state.liquidity, state.slot0.sqrt_price_x96, state.ticks, 1);
      const auto predicted = fees_calculator::simulate_swap_fees(shadow, zfo, I256::from_dec_or_throw(amount.str()),
                                                                 sim_limit, shadow.ticks_liquidity_net);
      std::optional<U160> impl_limit;
      if (limit) impl_limit = U160::from_dec_or_throw(limit->str());
      auto r = execute_swap(ctx, SwapArgs{std::nullopt, zfo, I256::from_dec_or_throw(amount.str()), impl_limit});
      if (!r) error = r.error().message();
      try {
        auto res = ref.swap(zfo, amount, limit);
        if (r) {
          EXPECT_EQ(big(r->amount0), res.amount0) << where;
          EXPECT_EQ(big(r->amount1), res.amount1) << where;
          EXPECT_EQ(big(r->fee_total), res.fees) << where;
          ASSERT_TRUE(predicted) << where << ": " << predicted.error().message();
          EXPECT_EQ(big(*predicted), res.fees) << where << " (fee simulation)";
          ++swaps;
        }
      } catch (const model::Fail& f) {
        ref_error = f.code;
      }
    }
    // Payments the model does not know: a wallet that cannot pay undoes the whole action.
    if (error && !ref_error && error->starts_with("Wallet ")) {
      log.revert_all(state);
      wallets.revert_all();
      ref = saved;
      positions.resize(positions_before);
      ++unpaid;
      continue;
    }
    // Otherwise the pool and the model must fail or succeed together.
    ASSERT_EQ(error.has_value(), ref_error.has_value())
        << where << ": " << error.value_or("ok") << " vs " << ref_error.value_or("ok");
    if (error) {
      log.revert_all(state);
      wallets.revert_all();
      // Only these two codes are checked by text.
      if (ref_error == "AS" || ref_error == "SPL") {
        EXPECT_EQ(*error, *ref_error) << where;
      }
      // The model changed nothing before its checks failed; a later failure is not expected here.
      ASSERT_TRUE(ref_error == "AS" || ref_error == "SPL") << where << ": " << *error;
      continue;
    }
    // Success: the change log is dropped and wallet changes kept.
    log.clear();
    wallets.commit();
    ASSERT_EQ(big(state.slot0.sqrt_price_x96), ref.price) << where;
    ASSERT_EQ(state.slot0.tick, ref.tick) << where;
    ASSERT_EQ(big(state.liquidity), ref.liquidity) << where;
    ASSERT_EQ(big(state.fee_growth_global_x128.first), ref.growth0) << where;
    ASSERT_EQ(big(state.fee_growth_global_x128.second), ref.growth1) << where;
    // The same tick count, with each model tick then found in the state.
    ASSERT_EQ(state.ticks.size(), ref.ticks.size()) << where;
    for (const auto& [t, info] : ref.ticks) {
      const Tick& tk = state.ticks.at(t);
      ASSERT_EQ(big(tk.liquidity_gross), info.gross) << where << " tick " << t;
      ASSERT_EQ(big_signed(tk.liquidity_net), info.net) << where << " tick " << t;
      ASSERT_EQ(big(tk.fee_growth_outside_x128.first), info.outside0) << where << " tick " << t;
      ASSERT_EQ(big(tk.fee_growth_outside_x128.second), info.outside1) << where << " tick " << t;
    }
    // The metrics collector's shadow of the pool follows it action by action.
    const UniswapV3MetricsCollector& shadow = state.metrics_collector;
    // The metrics collector's price, tick and liquidity must track the pool's.
    ASSERT_EQ(shadow.last_tick, state.slot0.tick) << where;
    ASSERT_EQ(shadow.last_sqrt_price_x96, state.slot0.sqrt_price_x96) << where;
    ASSERT_EQ(shadow.last_liquidity, state.liquidity) << where;
    for (const auto& [t, net] : shadow.ticks_liquidity_net) {
      const auto tk = state.ticks.find(t);
      // A tick missing from the pool's state must have net 0 in the shadow.
      ASSERT_EQ(net, tk == state.ticks.end() ? I128(0) : tk->second.liquidity_net) << where << " tick " << t;
    }
    // Every shadowed position must exist in the pool, with equal liquidity and owed amounts.
    for (const auto& [owner, map] : shadow.positions) {
      for (const auto& [range, m] : map) {
        const uniswap_v3::Position& p = state.positions.at(owner).at(range);
        ASSERT_EQ(m.liquidity, p.liquidity) << where;
        ASSERT_EQ(m.tokens_owed, p.tokens_owed) << where;
      }
    }
  }
  // Most actions must have been paid for, or the sequence tested little.
  EXPECT_LT(unpaid, actions / 4) << "seed " << seed;
  // At least a quarter of the actions must be swaps that succeeded.
  EXPECT_GT(swaps, actions / 4) << "seed " << seed;
}

// Anchors sqrt_at at both tick bounds and at tick 0.
TEST(SwapDifferential, ModelTickMathMatchesPublishedBounds) {
  EXPECT_EQ(model::sqrt_at(model::kMinTick), model::kMinSqrt);
  EXPECT_EQ(model::sqrt_at(model::kMaxTick), model::kMaxSqrt);
  EXPECT_EQ(model::sqrt_at(0), model::kQ96);
}

TEST(SwapDifferential, RandomSequencesAgreeWithTheModel) {
  // Four fixed seeds of 1500 actions each.
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) run_sequence(seed, 1500);
}

}  // namespace
}  // namespace corvane::uniswap_v3
