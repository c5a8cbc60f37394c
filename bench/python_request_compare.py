"""The Python user's rows, measured in one process against an exact pure-Python V3 pool written for
this benchmark (Python integers, the on-chain tick math, swap step and tick bitmap words; no metrics):

  - a swap inside one tick, sent by a Python generator, one request per block (whole cost per request);
  - 10,000 swaps submitted by an actor and run in one block (the run only, per swap);
  - a swap crossing 10 initialized ticks, sent by a Python generator.

(The binding of one request alone, `TxRequest` with a dict payload to the engine's request, is
BM_RequestBinding of bench/python_layer_bindings_bench.cc.)

Each row is run REPEAT times; min and median are printed, and the ratios of the minimums.

    python_request_compare.py BUILD_DIR [REPEAT]
"""
import bisect
import math
import os
import statistics
import sys
import time

BUILD = sys.argv[1]
REPEAT = int(sys.argv[2]) if len(sys.argv) > 2 else 5
sys.path.insert(0, os.path.join(BUILD, "python"))
import corvane  # noqa: E402

# ---- the pure-Python pool ------------------------------------------------------------------------

Q96, Q128 = 1 << 96, 1 << 128
MIN_TICK, MAX_TICK = -887272, 887272
MIN_SQRT, MAX_SQRT = 4295128739, 1461446703485210103287273052203988822378723970342
U256 = (1 << 256) - 1


def sqrt_ratio_at_tick(tick):
    a = abs(tick)
    r = 0xfffcb933bd6fad37aa2d162d1a594001 if a & 1 else 1 << 128
    for bit, m in ((0x2, 0xfff97272373d413259a46990580e213a), (0x4, 0xfff2e50f5f656932ef12357cf3c7fdcc),
                   (0x8, 0xffe5caca7e10e4e61c3624eaa0941cd0), (0x10, 0xffcb9843d60f6159c9db58835c926644),
                   (0x20, 0xff973b41fa98c081472e6896dfb254c0), (0x40, 0xff2ea16466c96a3843ec78b326b52861),
                   (0x80, 0xfe5dee046a99a2a811c461f1969c3053), (0x100, 0xfcbe86c7900a88aedcffc83b479aa3a4),
                   (0x200, 0xf987a7253ac413176f2b074cf7815e54), (0x400, 0xf3392b0822b70005940c7a398e4b70f3),
                   (0x800, 0xe7159475a2c29b7443b29c7fa6e889d9), (0x1000, 0xd097f3bdfd2022b8845ad8f792aa5825),
                   (0x2000, 0xa9f746462d870fdf8a65dc1f90e061e5), (0x4000, 0x70d869a156d2a1b890bb3df62baf32f7),
                   (0x8000, 0x31be135f97d08fd981231505542fcfa6), (0x10000, 0x9aa508b5b7a84e1c677de54f3e99bc9),
                   (0x20000, 0x5d6af8dedb81196699c329225ee604), (0x40000, 0x2216e584f5fa1ea926041bedfe98),
                   (0x80000, 0x48a170391f7dc42444e8fa2)):
        if a & bit:
            r = (r * m) >> 128
    if tick > 0:
        r = U256 // r
    return (r >> 32) + (1 if r % (1 << 32) else 0)


def div_up(a, b):
    return -(-a // b)


def amount0_delta(sa, sb, liq, up):
    if sa > sb:
        sa, sb = sb, sa
    n = (liq << 96) * (sb - sa)
    return div_up(div_up(n, sb), sa) if up else n // sb // sa


def amount1_delta(sa, sb, liq, up):
    if sa > sb:
        sa, sb = sb, sa
    return div_up(liq * (sb - sa), Q96) if up else liq * (sb - sa) // Q96


def next_sqrt_from_input(s, liq, amount, zero_for_one):
    if zero_for_one:
        if amount == 0:
            return s
        n = liq << 96
        return div_up(n * s, n + amount * s)
    return s + (amount << 96) // liq


def next_sqrt_from_output(s, liq, amount, zero_for_one):
    if zero_for_one:
        return s - div_up(amount << 96, liq)
    n = liq << 96
    return div_up(n * s, n - amount * s)


def swap_step(s, target, liq, remaining, fee):
    zero_for_one = s >= target
    exact_in = remaining >= 0
    if exact_in:
        less_fee = remaining * (1_000_000 - fee) // 1_000_000
        amount_in = amount0_delta(target, s, liq, True) if zero_for_one else amount1_delta(s, target, liq, True)
        nxt = target if less_fee >= amount_in else next_sqrt_from_input(s, liq, less_fee, zero_for_one)
    else:
        amount_out = amount1_delta(target, s, liq, False) if zero_for_one else amount0_delta(s, target, liq, False)
        nxt = target if -remaining >= amount_out else next_sqrt_from_output(s, liq, -remaining, zero_for_one)
    full = nxt == target
    if zero_for_one:
        amount_in = amount_in if full and exact_in else amount0_delta(nxt, s, liq, True)
        amount_out = amount_out if full and not exact_in else amount1_delta(nxt, s, liq, False)
    else:
        amount_in = amount_in if full and exact_in else amount1_delta(s, nxt, liq, True)
        amount_out = amount_out if full and not exact_in else amount0_delta(s, nxt, liq, False)
    if not exact_in and amount_out > -remaining:
        amount_out = -remaining
    if exact_in and nxt != target:
        fee_amount = remaining - amount_in
    else:
        fee_amount = div_up(amount_in * fee, 1_000_000 - fee)
    return nxt, amount_in, amount_out, fee_amount


def tick_at_sqrt_ratio(s):
    """The greatest tick whose sqrt ratio is at most `s`: a float estimate, then settled exactly."""
    tick = int(math.floor(2.0 * math.log(s / Q96) / math.log(1.0001)))
    tick = min(max(tick, MIN_TICK), MAX_TICK)
    while tick > MIN_TICK and sqrt_ratio_at_tick(tick) > s:
        tick -= 1
    while tick < MAX_TICK and sqrt_ratio_at_tick(tick + 1) <= s:
        tick += 1
    return tick


class PyPool:
    """A V3 pool: ticks, liquidity net, fee growth global and outside; positions by (owner, range)."""

    def __init__(self, sqrt_price, fee=3000, spacing=60):
        self.s, self.tick, self.liq, self.fee, self.spacing = sqrt_price, tick_at_sqrt_ratio(sqrt_price), 0, fee, spacing
        self.fg = [0, 0]
        self.ticks = {}  # tick -> [liquidity_gross, liquidity_net, fee_outside0, fee_outside1]
        self.init = []  # initialized ticks, sorted
        self.positions = {}

    def _update(self, tick, delta, upper):
        t = self.ticks.get(tick)
        if t is None:
            t = self.ticks[tick] = [0, 0, *(self.fg if tick <= self.tick else (0, 0))]
            bisect.insort(self.init, tick)
        t[0] += delta
        t[1] += -delta if upper else delta

    def mint(self, owner, lower, upper, liquidity):
        self._update(lower, liquidity, False)
        self._update(upper, liquidity, True)
        self.positions[(owner, lower, upper)] = self.positions.get((owner, lower, upper), 0) + liquidity
        if lower <= self.tick < upper:
            self.liq += liquidity
        s0, s1 = sqrt_ratio_at_tick(lower), sqrt_ratio_at_tick(upper)
        s = min(max(self.s, s0), s1)
        return amount0_delta(s, s1, liquidity, True), amount1_delta(s0, s, liquidity, True)

    def _next_tick(self, zero_for_one):
        # The next initialized tick within one bitmap word, as on chain.
        compressed = self.tick // self.spacing
        if zero_for_one:
            word_low = (compressed >> 8) << 8
            i = bisect.bisect_right(self.init, self.tick) - 1
            if i >= 0 and self.init[i] // self.spacing >= word_low:
                return self.init[i], True
            return word_low * self.spacing, False
        compressed += 1
        word_high = ((compressed >> 8) << 8) + 255
        i = bisect.bisect_right(self.init, self.tick)
        if i < len(self.init) and self.init[i] // self.spacing <= word_high:
            return self.init[i], True
        return word_high * self.spacing, False

    def swap(self, zero_for_one, amount, limit=None):
        limit = limit if limit is not None else (MIN_SQRT + 1 if zero_for_one else MAX_SQRT - 1)
        remaining, calculated, exact_in = amount, 0, amount > 0
        k = 0 if zero_for_one else 1
        while remaining != 0 and self.s != limit:
            nxt_tick, initialized = self._next_tick(zero_for_one)
            nxt_tick = min(max(nxt_tick, MIN_TICK), MAX_TICK)
            target_tick = sqrt_ratio_at_tick(nxt_tick)
            target = max(target_tick, limit) if zero_for_one else min(target_tick, limit)
            start = self.s
            self.s, a_in, a_out, f = swap_step(self.s, target, self.liq, remaining, self.fee)
            if exact_in:
                remaining -= a_in + f
                calculated -= a_out
            else:
                remaining += a_out
                calculated += a_in + f
            if self.liq > 0:
                self.fg[k] = (self.fg[k] + (f << 128) // self.liq) & U256
            if self.s == target_tick:
                if initialized:
                    t = self.ticks[nxt_tick]
                    t[2], t[3] = self.fg[0] - t[2], self.fg[1] - t[3]
                    net = t[1]
                    self.liq += -net if zero_for_one else net
                self.tick = nxt_tick - 1 if zero_for_one else nxt_tick
            elif self.s != start:
                self.tick = tick_at_sqrt_ratio(self.s)
        used = amount - remaining
        return (used, calculated) if zero_for_one else (calculated, used)


# ---- corvane's side --------------------------------------------------------------------------------

CUSTOM = {"Custom": {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18,
                     "decimals1": 6, "initial_balance": {"amount": "1000", "unit": "token0"}}}
ORIGIN = 1438269973
FULL_L = 44721359549995792  # the custom pool's liquidity over the full range
START_TICK = -200313


class Sender:
    """Returns one request a block, taken in turn from `payloads`, for `blocks` blocks; none after."""

    def __init__(self, payloads, blocks):
        self.payloads, self.blocks, self.k = payloads, blocks, 0

    def id(self):
        return "sender_gen"

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block >= self.blocks or not self.payloads:
            return [], None
        payload = self.payloads[self.k % len(self.payloads)]
        self.k += 1
        return [corvane.TxRequest.new_random("weth_usdc", "trader", payload)], block + 1


def simulator(blocks, generator=None, submitted=(), ranges=()):
    t = corvane.SimulationTime.block_range(0, blocks, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN, ORIGIN + 12 * (blocks + 1)], ["2000", "2000"])
    state = corvane.SharedStateBuilder(spot)
    pool, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", t, state, CUSTOM)
    b = corvane.SimulatorBuilder(t, state)
    b.add_protocol(pool)
    b.set_observe_all_interval(0)
    trader = b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 10**7).with_balance("USDC", 10**11))
    for lower, upper, liquidity in ranges:
        trader.submit_tx(corvane.TxRequest.new_random("weth_usdc", "trader", {"name": "raw_mint", "args": {
            "tick_lower": lower, "tick_upper": upper, "amount": str(liquidity)}}))
    for payload in submitted:
        trader.submit_tx(corvane.TxRequest.new_random("weth_usdc", "trader", payload))
    if generator is not None:
        b.add_tx_generator(generator)
    return b.build()


def timed(make, action):
    times = []
    for _ in range(REPEAT):
        subject = make()
        start = time.perf_counter()
        action(subject)
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


SMALL = [{"name": "swap", "args": {"amount0_in": "0.01"}}, {"name": "swap", "args": {"amount1_in": "20"}}]
# 28 adjacent ranges one spacing wide around the price, each with a tenth of the full-range liquidity.
BASE = (START_TICK // 60) * 60
RANGES = [(BASE + 60 * k, BASE + 60 * (k + 1), FULL_L // 10) for k in range(-14, 14)]
CROSS = [{"name": "swap", "args": {"amount0_in": "38"}}, {"name": "swap", "args": {"amount1_in": "70000"}}]


def py_pool(ranges=()):
    pool = PyPool(sqrt_ratio_at_tick(START_TICK) + 12345)
    pool.mint("lp", -887220, 887220, FULL_L)
    for lower, upper, liquidity in ranges:
        pool.mint("trader", lower, upper, liquidity)
    return pool


def py_requests(pool, payloads, count):
    """The same shape of work in pure Python: a generator-like call making the request dict each block,
    its amount text parsed to the token's integer units, then the swap."""
    for k in range(count):
        payload = dict(payloads[k % len(payloads)])
        args = payload["args"]
        if "amount0_in" in args:
            pool.swap(True, int(float(args["amount0_in"]) * 10**18))
        else:
            pool.swap(False, int(float(args["amount1_in"]) * 10**6))


def ticks_crossed():
    """How many initialized ticks one CROSS swap of each direction crosses in the Python pool."""
    pool = py_pool(RANGES)
    start = pool.tick
    crossed = []
    for zero_for_one, amount in ((True, 38 * 10**18), (False, 70000 * 10**6)):
        before = pool.tick
        pool.swap(zero_for_one, amount)
        lo, hi = sorted((before, pool.tick))
        crossed.append(sum(1 for t in pool.init if lo < t <= hi))
    return start, pool.tick, crossed


N_GEN, N_BATCH = 20_000, 10_000
rows = []


def row(name, corvane_pair, python_pair, unit_count):
    c_min, c_med = (x / unit_count * 1e6 for x in corvane_pair)
    if python_pair is None:
        rows.append((name, c_min, c_med, None, None, None))
        return
    p_min, p_med = (x / unit_count * 1e6 for x in python_pair)
    rows.append((name, c_min, c_med, p_min, p_med, p_min / c_min))


row("swap inside one tick, Python generator (per request)",
    timed(lambda: simulator(N_GEN, Sender(SMALL, N_GEN)), lambda s: s.run()),
    timed(py_pool, lambda p: py_requests(p, SMALL, N_GEN)), N_GEN)
row("10,000 actor-submitted swaps in one block (per swap)",
    timed(lambda: simulator(1, submitted=[SMALL[k % 2] for k in range(N_BATCH)]), lambda s: s.run()),
    timed(py_pool, lambda p: py_requests(p, SMALL, N_BATCH)), N_BATCH)
N_CROSS = 5_000
row("swap crossing 10 ticks, Python generator (per request)",
    timed(lambda: simulator(N_CROSS, Sender(CROSS, N_CROSS), ranges=RANGES), lambda s: s.run()),
    timed(lambda: py_pool(RANGES), lambda p: py_requests(p, CROSS, N_CROSS)), N_CROSS)
print(f"repeats: {REPEAT}; min and median per unit, in µs; ratio = pure-Python min / corvane min")
print(f"{'row':<98} {'corvane min':>11} {'median':>8} {'Python min':>10} {'median':>8} {'ratio':>6}")
for name, c_min, c_med, p_min, p_med, ratio in rows:
    tail = f"{p_min:>10.2f} {p_med:>8.2f} {ratio:>5.1f}x" if ratio is not None else f"{'—':>10} {'—':>8} {'—':>6}"
    print(f"{name:<98} {c_min:>11.2f} {c_med:>8.2f} {tail}")
start, end, crossed = ticks_crossed()
print(f"ticks crossed by the two crossing swaps in the Python pool: {crossed} (tick {start} -> {end})")
