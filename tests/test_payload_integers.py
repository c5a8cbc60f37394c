"""Python ints of any size where Python values become records: an int beyond 64 bits reaches the
readers as the exact number its decimal text is (the pool's readers of wide values take it), and a
value its reader refuses fails that one request, logged and skipped like any failing request, while
the run goes on."""
import json
import pathlib

import pytest

import corvane
from run_support import ORIGIN_TS

HERE = pathlib.Path(__file__).resolve().parent
TxRequest = corvane.TxRequest

# WETH/USDC at 2,000 over the full tick range with little liquidity (a millionth of a WETH), so that
# a swap of a few tokens takes the price as far as any limit. It starts at tick -200312, with a sqrt
# price of about 2**81.55.
CUSTOM = {"symbol_token0": "WETH", "symbol_token1": "USDC", "fee_tier": "0.003", "decimals0": 18, "decimals1": 6,
          "initial_balance": {"amount": "0.000001", "unit": "token0"}}
START_TICK = -200312
TWO_96_HEX = "0x1000000000000000000000000"
WETH_VOLUME = 'weth_usdc.total_volume:{token="WETH"}'


class Swaps:
    """At block 0 a swap with `args`; at block 1 a small plain swap, which shows the run going on."""

    def __init__(self, args):
        self.args = args

    def id(self):
        return "swaps"

    def next(self, clock, state, metrics):
        if clock.current_block() == 0:
            return [TxRequest.new_random("weth_usdc", "trader", {"name": "swap", "args": self.args})], 1
        plain = {"name": "swap", "args": {"amount0_in": "0.0000001"}}
        return [TxRequest.new_random("weth_usdc", "trader", plain)], None


def builder(pool=CUSTOM):
    time = corvane.SimulationTime.block_range(0, 1, False)
    spot = corvane.SpotOracleBuilder("USDC")
    spot.add_custom_process("WETH/USDC", [ORIGIN_TS, ORIGIN_TS + 36], ["2000", "2000"])
    state = corvane.SharedStateBuilder(spot)
    protocol, _ = corvane.implementations.UniswapV3NativeFactory().build("weth_usdc", time, state, {"Custom": pool})
    b = corvane.SimulatorBuilder(time, state)
    b.add_protocol(protocol)
    b.set_observe_all_interval(1)
    return b


def swap_run(args):
    """The pool's tick and its WETH volume at blocks 0 and 1."""
    b = builder()
    b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 10).with_balance("USDC", 10**12))
    b.add_tx_generator(Swaps(args))
    values = b.build().run_to_dict()
    return {name: values[name]["values"] for name in ("weth_usdc.current_tick", WETH_VOLUME)}


@pytest.mark.parametrize("limit", [2**96, TWO_96_HEX, str(2**96)])
def test_a_sqrt_price_limit_given_as_an_int_is_read_as_its_text(limit):
    # More USDC than it takes to reach the limit 2**96 (price 1): the swap stops at the limit, at tick 0
    # (one below the limit would be tick -1).
    swap = {"amount1_in": "1000", "sqrt_price_limit_x96": limit}
    ran = swap_run(swap)
    assert ran["weth_usdc.current_tick"][0] == 0.0
    assert ran == swap_run(dict(swap, sqrt_price_limit_x96=TWO_96_HEX))


def test_an_actor_handle_takes_a_request_with_a_wide_int():
    b = builder()
    handle = b.add_actor(corvane.ActorBuilder("trader").with_balance("WETH", 0).with_balance("USDC", 10**6))
    swap = {"name": "swap", "args": {"amount1_in": "1000", "sqrt_price_limit_x96": 2**96}}
    handle.submit_tx(TxRequest.new_random("weth_usdc", "trader", swap))
    assert handle.pending_tx_count() == 1
    assert b.build().run_to_dict()["weth_usdc.current_tick"]["values"][0] == 0.0


def test_a_pool_configuration_reads_a_wide_int_as_its_text():
    def stored(amount):
        b = builder(dict(CUSTOM, initial_balance={"amount": amount, "unit": "token0"}))
        return b.build().to_json()

    assert stored(2**70) == stored(str(2**70))


RUN = """
import json, sys
sys.path.insert(0, {here!r})
import corvane
from test_payload_integers import swap_run
corvane.activate_log()
print(json.dumps(swap_run({args!r})))
"""


@pytest.mark.parametrize("limit, tick", [
    # Read: the swap stops at the limit, at the tick floor(log((limit / 2**96) ** 2) / log(1.0001)).
    (2**63 - 1, -457501),
    (2**64, -443637),
    (2**128 - 1, 443636),
    # Refused by the reader of a 160-bit unsigned limit.
    (2**160, None),
    (2**256, None),
    (-2**70, None),
])
def test_wide_ints_are_read_exactly_or_fail_their_own_request(run_python, limit, tick):
    # Towards the limit: down with WETH in below the starting price, up with USDC in above it.
    amount = ("amount0_in", "1") if limit < 2**81 else ("amount1_in", "1000000000000")
    args = {amount[0]: amount[1], "sqrt_price_limit_x96": limit}
    done = run_python(RUN.format(here=str(HERE), args=args), CORVANE_LOG="warn", NO_COLOR="1")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    ran = json.loads(next(line for line in lines if line.startswith("{")))
    skipped = [line for line in lines if " WARN " in line]
    ticks, weth = ran["weth_usdc.current_tick"], ran[WETH_VOLUME]
    if tick is None:
        # The payload as stored holds the int's exact digits.
        payload = f'{{"name":"swap","args":{{"{amount[0]}":"{amount[1]}","sqrt_price_limit_x96":"{limit}"}}}}'
        assert len(skipped) == 1 and skipped[0].endswith(
            f"(state divergence): value: {payload}: data did not match any variant of untagged enum UserOrRaw"), lines
        assert ticks[0] == START_TICK and weth[0] == 0.0
    else:
        assert skipped == [], lines
        assert ticks[0] == tick
    # Block 1's swap runs either way.
    assert weth[1] > weth[0]
