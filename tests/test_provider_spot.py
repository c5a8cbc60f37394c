"""The provider's methods that compute something of their own: `get_spot_values`,
`get_spot_values_at_timestamps`, `get_timestamps_from_interval` and `get_univ3_pool_info`.

Rows are scripted as cache files of a few lines, read with KESTRIX_CACHE_ACTION=Read in a fresh
interpreter; file names come from the query name and SipHash-1-3 of the call's argument text,
computed by the test.
"""

import csv
import datetime
import json
import math
import shutil

import pytest

import msgpack

from kestrix_support import (BLOCKS_BY_NUMBER, OFFLINE, PRELUDE, ROOT, MarketDataServer, block, cache_name, calls,
                             run_json, seed, seed_msgpack, source_file)
from loopback import EXCHANGE_RATES, block_range, exchange_rate, field_bytes

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
ASSET = f"Asset {{ address: {POOL} }}"
PREFIX = "KestrixDataProvider error: "
ERROR = "KestrixDataProviderError"
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)


def rfc3339(seconds):
    """Seconds since the epoch (a float with at most millisecond fractions here) in the call-text form."""
    t = EPOCH + datetime.timedelta(seconds=seconds)
    text = t.strftime("%Y-%m-%dT%H:%M:%S")
    if t.microsecond:
        text += f".{t.microsecond // 1000:03d}" if t.microsecond % 1000 == 0 else f".{t.microsecond:06d}"
    return text + "Z"


def rate_rows(rows):
    return [{"timestamp": rfc3339(t), "block_number": i, "exchange_rate": r} for i, (t, r) in enumerate(rows)]


def window_args(instants):
    return (f"contract = {ASSET}, begin = Timestamp({rfc3339(min(instants))}), "
            f"end = Some(Timestamp({rfc3339(max(instants) + 100)})), limit = None, offset = None")


def block_args(begin, end=None, limit=None):
    some = (lambda v: "None" if v is None else f"Some({v})")
    return (f"contract = {ASSET}, begin = BlockNumber({begin}), "
            f"end = {some(None if end is None else f'BlockNumber({end})')}, limit = {some(limit)}, offset = None")


def run(code, cache, log=None):
    env = {"KESTRIX_CONFIG": OFFLINE, "KESTRIX_CACHE_DIR": cache, "KESTRIX_CACHE_ACTION": "Read"}
    if log:
        env["KESTRIX_LOG"] = log
    return run_json(PRELUDE + "p = kestrix.KestrixDataProvider()\n" + code, **env)


# --- get_spot_values ------------------------------------------------------------------------------------


def test_spot_values_over_blocks(tmp_path):
    rows = [(30, 3.0), (10, 1.0), (20, 2.0)]  # row order kept, whatever the times
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(100), rate_rows(rows))
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(100, 200, 5), rate_rows(rows[:1]))
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(7), None)
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(8), [])
    log = tmp_path / "calls.log"
    code = f"""
def spot(*args, **kwargs):
    times, values = p.get_spot_values(*args, **kwargs)
    return [[t.isoformat() for t in times], values]
cases = [lambda: spot("{POOL}", "100"), lambda: spot("{POOL}", "+100"), lambda: spot("{POOL}", "100", "200", 5),
         lambda: spot("{POOL}", "8"), lambda: spot("{POOL}", "7"), lambda: spot("{POOL}", "-1"),
         lambda: spot("{POOL}", ""), lambda: spot("{POOL}", "18446744073709551616"),
         lambda: spot("{POOL}", "1", "x"), lambda: spot("0X{POOL[2:]}", "1"),
         lambda: spot("{POOL}", "1", limit=-1), lambda: spot("{POOL}", "100")]
print(json.dumps([outcome(c) for c in cases]))
"""
    got = run(code, tmp_path, log)
    iso = (lambda s: (EPOCH + datetime.timedelta(seconds=s)).isoformat())
    assert got[0] == ["ok", repr([[iso(30), iso(10), iso(20)], [3.0, 1.0, 2.0]])]
    assert got[1] == got[0]
    assert got[2] == ["ok", repr([[iso(30)], [3.0]])]
    assert got[3] == ["ok", "[[], []]"]
    invalid = PREFIX + "Error in get_spot_values: "
    assert got[4:11] == [
        [ERROR, invalid + "Generic error: No data available for the given pool address"],
        [ERROR, invalid + "Invalid block number: invalid digit found in string"],
        [ERROR, invalid + "Invalid block number: cannot parse integer from empty string"],
        [ERROR, invalid + "Invalid block number: number too large to fit in target type"],
        [ERROR, invalid + "Invalid block number: invalid digit found in string"],
        [ERROR, invalid + f"Invalid asset address 0X{POOL[2:]}: input string has an invalid prefix"],
        ["OverflowError", "argument 'limit': can't convert negative int to unsigned"],
    ]
    assert got[11] == got[0]  # every argument error left the provider usable
    assert calls(log) == [f"uniswap_v3_pool_exchange_rate({block_args(100)})"] * 2 + [
        f"uniswap_v3_pool_exchange_rate({block_args(100, 200, 5)})",
        f"uniswap_v3_pool_exchange_rate({block_args(8)})",
        f"uniswap_v3_pool_exchange_rate({block_args(7)})",
        f"uniswap_v3_pool_exchange_rate({block_args(100)})"]


# --- get_spot_values_at_timestamps ------------------------------------------------------------------------

ROWS = [(10, 1.0), (20, 2.0), (20, 2.5)]
AT_CASES = [
    # (rows, requested seconds, values)
    (ROWS, [20], [2.5]),
    (ROWS, [15], [1.0]),
    (ROWS, [5], [1.0]),  # before the first row: the first row's rate
    (ROWS, [25], [2.5]),
    (ROWS, [25, 5, 25], [2.5, 1.0, 2.5]),
    (list(reversed([(10, 1.0), (20, 2.0), (30, 3.0)])), [10, 15, 20, 30], [1.0, 1.0, 2.0, 3.0]),
    ([(30, 3.0), (20, 2.0), (10, 1.0), (20, 2.5)], [20, 22], [2.5, 2.5]),  # B then A at 20 s: A answers
    ([(10.5, 2.0), (10.25, 1.0)], [10.25, 10.4, 10.5], [1.0, 1.0, 2.0]),
]


@pytest.mark.parametrize("rows, instants, values", AT_CASES)
def test_spot_values_at_timestamps(tmp_path, rows, instants, values):
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", window_args(instants), rate_rows(rows))
    requested = [f"EPOCH + datetime.timedelta(seconds={s})" for s in instants]
    code = f"""
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
print(json.dumps(p.get_spot_values_at_timestamps("{POOL}", [{", ".join(requested)}])))
"""
    assert run(code, tmp_path) == values


def test_spot_values_at_timestamps_edges(tmp_path):
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", window_args([5, 50]), [])
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", window_args([7]), None)
    log = tmp_path / "calls.log"
    code = f"""
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
at = lambda s: EPOCH + datetime.timedelta(seconds=s)
print(json.dumps([outcome(lambda: p.get_spot_values_at_timestamps("{POOL}", [])),
                  [math.isnan(v) for v in p.get_spot_values_at_timestamps("{POOL}", (at(50), at(5)))],
                  outcome(lambda: p.get_spot_values_at_timestamps("{POOL}", [at(7)])),
                  outcome(lambda: p.get_spot_values_at_timestamps("{POOL}", "2021")),
                  outcome(lambda: p.get_spot_values_at_timestamps("0x12", [at(7)]))]))
""".replace("print(", "import math\nprint(", 1)
    got = run(code, tmp_path, log)
    assert got[0] == ["ok", "[]"]
    assert got[1] == [True, True]
    assert got[2] == [ERROR, PREFIX + "Error in get_spot_values_at_timestamps: Generic error: No data available for "
                                      "the given pool address"]
    assert got[3] == ["TypeError", "argument 'timestamps': a str is not taken as a sequence of items"]
    assert got[4] == [ERROR, PREFIX + "Error in get_spot_values_at_timestamps: Invalid asset address 0x12: input "
                                      "string has an invalid number of bytes"]
    # The empty request asked nothing.
    assert calls(log) == [f"uniswap_v3_pool_exchange_rate({window_args([5, 50])})",
                          f"uniswap_v3_pool_exchange_rate({window_args([7])})"]


# --- the rows at the times of their blocks ----------------------------------------------------------------

LAST_BLOCK_BEFORE = "/chain.v1.BlockService/GetLastBlockBeforeTimestamp"
FIRST_BLOCK_AFTER = "/chain.v1.BlockService/GetFirstBlockAfterTimestamp"
T = 1_700_000_000  # the time of block 10; 12 s per block


def test_spot_values_carry_the_times_of_their_blocks(tmp_path):
    """The service sends exchange rates without a time: each row takes the time of its block from
    the blocks query, live under Write and then offline from the files that run wrote."""
    code = f"""
at = lambda s: datetime.datetime.fromtimestamp({T} + s, UTC)
times, values = p.get_spot_values("{POOL}", "10", "30")
print(json.dumps([[t.isoformat() for t in times], values,
                  p.get_spot_values_at_timestamps("{POOL}", [at(0), at(120), at(240)]),
                  p.get_spot_values_at_timestamps("{POOL}", [at(239), at(-5), at(130), at(1000), at(120)])]))
"""
    server = MarketDataServer()
    try:
        server.script(BLOCKS_BY_NUMBER, [block(n, T + 12 * (n - 10)) for n in range(10, 31)])
        server.script(LAST_BLOCK_BEFORE, [field_bytes(1, block(9, T - 12))])
        server.script(FIRST_BLOCK_AFTER, [field_bytes(1, block(40, T + 360))])
        # The USDC/WETH pool (6 and 18 decimals) at the square-root prices 1, 2 and 3 times 2^96.
        server.script(EXCHANGE_RATES, [exchange_rate(n, k << 96) for n, k in ((10, 1), (20, 2), (30, 3))])
        written = run_json(PRELUDE + "p = kestrix.KestrixDataProvider()\n" + code,
                           KESTRIX_CONFIG=source_file(tmp_path, server.port), KESTRIX_CACHE_DIR=tmp_path,
                           KESTRIX_CACHE_ACTION="Write", KESTRIX_LOG=tmp_path / "write.log")
        asked = {c["request"] for c in server.calls() if c["path"] == BLOCKS_BY_NUMBER}
    finally:
        server.stop()
    iso = (lambda s: datetime.datetime.fromtimestamp(T + s, datetime.timezone.utc).isoformat())
    rates = [1e-12, 4e-12, 9e-12]
    assert written[0] == [iso(0), iso(120), iso(240)]
    assert written[1] == pytest.approx(rates, rel=1e-12)
    assert written[2] == pytest.approx(rates, rel=1e-12)
    # Between two blocks the earlier rate; before the first the first; after the last the last.
    assert written[3] == pytest.approx([4e-12, 1e-12, 4e-12, 9e-12, 4e-12], rel=1e-12)
    assert asked == {block_range(10, 30).hex()}  # from the first row's block to the last's
    blocks = "blocks_by_number(blockchain = Ethereum, begin = 10, end = Some(30))"
    assert calls(tmp_path / "write.log").count(blocks) == 3
    # The service stopped, the same answers come from the cache; the rates' files kept their form.
    read_log = tmp_path / "read.log"
    assert run(code, tmp_path, read_log) == written
    assert all("[Read " in line for line in read_log.read_text().splitlines())
    assert calls(read_log).count(blocks) == 3


def test_stored_rows_without_times_take_them_from_the_block_query(tmp_path):
    def rows(*blocks):  # as the service's rows are stored: at the epoch
        return [{"timestamp": "1970-01-01T00:00:00Z", "block_number": n, "exchange_rate": n / 10} for n in blocks]

    def blocks_args(begin, end):
        return f"blockchain = Ethereum, begin = {begin}, end = Some({end})"
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(1), rows(20, 10, 20))
    seed(tmp_path, "blocks_by_number", blocks_args(10, 20),
         [{"number": n, "timestamp": f"2021-05-05T12:0{n // 10}:00Z"} for n in range(10, 21)])
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(2), rows(10, 30))
    seed(tmp_path, "blocks_by_number", blocks_args(10, 30), [{"number": 10, "timestamp": "2021-05-05T12:01:00Z"}])
    seed(tmp_path, "uniswap_v3_pool_exchange_rate", block_args(3), rows(40))  # its blocks were never stored
    code = f"""
def spot(begin):
    times, values = p.get_spot_values("{POOL}", begin)
    return [[t.isoformat() for t in times], values]
print(json.dumps([outcome(lambda: spot(b)) for b in ("1", "2", "3")]))
"""
    got = run(code, tmp_path)
    assert got[0] == ["ok", repr([["2021-05-05T12:02:00+00:00", "2021-05-05T12:01:00+00:00",
                                   "2021-05-05T12:02:00+00:00"], [2.0, 1.0, 2.0]])]
    failed = PREFIX + "Error in get_spot_values: Generic error: "
    assert got[1] == [ERROR, failed + "Block not found: 30"]
    path = tmp_path / cache_name("blocks_by_number", blocks_args(40, 40))
    assert got[2] == [ERROR, failed + f"Error reading cache file '{path}': No such file or directory (os error 2)"]


FIXTURE = ROOT / "tests" / "fixtures" / "backtest"


def test_recorded_rates_replay_at_the_times_of_their_blocks(tmp_path):
    """The back-test fixture's recorded rates (one every 5 blocks from 17000000 on, the blocks 12 s
    apart from 1680911891 on), read offline: each at its block's time, from the recorded block query."""
    cache = tmp_path / "cache"
    shutil.copytree(FIXTURE / "cache", cache)
    before = {p.name: p.read_bytes() for p in cache.rglob("*") if p.is_file()}
    code = PRELUDE + f"""
times, values = kestrix.KestrixDataProvider().get_spot_values("{POOL}", "17000000", "17001999")
print(json.dumps([[t.timestamp() for t in times], len(values)]))
"""
    log = tmp_path / "calls.log"
    got = run_json(code, KESTRIX_CONFIG=FIXTURE / "data_source.toml", KESTRIX_CACHE_DIR=cache,
                   KESTRIX_CACHE_ACTION="Read", KESTRIX_LOG=log)
    assert got == [[1_680_911_891 + 12 * (n - 17_000_000) for n in range(17_000_000, 17_002_000, 5)], 400]
    assert calls(log) == [f"uniswap_v3_pool_exchange_rate({block_args(17000000, 17001999)})",
                          "blocks_by_number(blockchain = Ethereum, begin = 17000000, end = Some(17001995))"]
    # Read as they are: the stored rows keep their form, and nothing was written.
    assert {p.name: p.read_bytes() for p in cache.rglob("*") if p.is_file()} == before


# --- get_timestamps_from_interval -------------------------------------------------------------------------


def test_timestamps_from_interval(tmp_path):
    args = ("blockchain = Ethereum, begin = Timestamp(2021-05-05T12:00:00Z), "
            "end = Some(2021-05-05 12:01:00.500 UTC)")
    seed(tmp_path, "blocks_by_timestamp", args,
         [{"number": 2, "timestamp": "2021-05-05T12:00:24.123456789Z"},
          {"number": 1, "timestamp": "2021-05-05T12:00:12Z"}])
    log = tmp_path / "calls.log"
    code = """
start = datetime.datetime(2021, 5, 5, 12, 0, tzinfo=UTC)
end = datetime.datetime(2021, 5, 5, 12, 1, 0, 500000, tzinfo=UTC)
times = p.get_timestamps_from_interval(start, end)
print(json.dumps([[repr(t) for t in times], all(t.tzinfo is datetime.timezone.utc for t in times),
                  outcome(lambda: p.get_timestamps_from_interval(start, start))]))
"""
    got = run(code, tmp_path, log)
    assert got[0] == ["datetime.datetime(2021, 5, 5, 12, 0, 24, 123456, tzinfo=datetime.timezone.utc)",
                      "datetime.datetime(2021, 5, 5, 12, 0, 12, tzinfo=datetime.timezone.utc)"]
    assert got[1] is True
    assert got[2][0] == ERROR
    assert got[2][1].startswith(PREFIX + "Error in get_timestamps_from_interval: Generic error: Error reading "
                                         "cache file ")
    assert calls(log)[0] == f"blocks_by_timestamp({args})"


# --- get_univ3_pool_info ----------------------------------------------------------------------------------

USDC = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
WETH = "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"
USDC_EIP55 = "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"
WETH_EIP55 = "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2"


def address(n):
    return "0x" + f"{n:040x}"


def pair_row(pool, token0, symbol0, token1, symbol1, tvl):
    return {"pool_address": pool, "created_at": "2021-05-05T12:00:00Z", "token0_address": token0,
            "token0_symbol": symbol0, "token0_decimals": 6, "token1_address": token1, "token1_symbol": symbol1,
            "token1_decimals": 18, "fee_tier": 500, "evaluated_at": "2024-01-01T00:00:00Z",
            "total_value_locked_usd": tvl, "volume_usd": 0.0, "fees_usd": 0.0}


def pool_record(fee):
    return {"token0": USDC, "token1": WETH, "token0_symbol": "USDC", "token1_symbol": "WETH", "token0_decimals": 6,
            "token1_decimals": 18, "created_at_timestamp": "2021-05-05T12:00:00Z", "created_at_block": 1,
            "fee_tier": fee, "tick_spacing": 10}


def seed_pairs(cache, a0, a1, rows):
    seed(cache, "uniswap_v3_token_pair_pools", f"token0 = {a0}, token1 = Some({a1})", rows)


def seed_pool(cache, pool, fee):
    seed(cache, "uniswap_v3_pool_info", f"contract = Asset {{ address: {pool} }}", fee and pool_record(fee))


def test_pool_info_of_a_token_pair(tmp_path):
    t = [address(i) for i in range(1, 20)]
    p1, p2, p3 = address(0xA1), address(0xA2), address(0xA3)
    for pool, fee in ((p1, 3000), (p2, 500), (p3, 10000)):
        seed_pool(tmp_path, pool, fee)
    seed_pool(tmp_path, address(0xA4), None)
    # Case by case, each pair its own token addresses.
    seed_pairs(tmp_path, t[0], t[1], [])
    seed_pairs(tmp_path, t[2], t[3], [pair_row(p1, t[2], "A", t[9], "B", 5.0),
                                      pair_row(p2, t[2], "A", t[3], "B", None)])  # other pair; NaN TVL
    seed_pairs(tmp_path, t[4], t[5], [pair_row(p1, t[5], "B", t[4], "A", 5.0)])  # stored the other way round
    seed_pairs(tmp_path, t[6], t[7], [pair_row(p1, t[6], "A", t[7], "B", 9.0), pair_row(p3, t[6], "A", t[7], "B", 2.0),
                                      pair_row(p2, t[6], "A", t[7], "B", 9.0)])  # equal largest: the later
    seed_pairs(tmp_path, t[8], t[9], [pair_row(address(0xA4), t[8], "A", t[9], "B", 1.0)])  # no pool record
    seed_pairs(tmp_path, t[10], t[11], [pair_row(p1, t[10], "a", t[11], "B", 1.0)])  # symbol case differs
    seed_pairs(tmp_path, USDC, WETH, [pair_row(p3, USDC, "USDC", WETH, "WETH", 1.0)])
    # JSON has no infinity: this one is stored in the MessagePack form (rows as arrays, addresses as bytes).
    packed = [[bytes.fromhex(r["pool_address"][2:]), r["created_at"], bytes.fromhex(r["token0_address"][2:]),
               r["token0_symbol"], 6, bytes.fromhex(r["token1_address"][2:]), r["token1_symbol"], 18, 500,
               r["evaluated_at"], r["total_value_locked_usd"], 0.0, 0.0]
              for r in (pair_row(p2, t[12], "A", t[13], "B", 1e308), pair_row(p1, t[12], "A", t[13], "B", math.inf))]
    seed_msgpack(tmp_path, "uniswap_v3_token_pair_pools", f"token0 = {t[12]}, token1 = Some({t[13]})",
                 msgpack.packb(packed, use_bin_type=True))
    bad = ["0X" + "1" * 40, "0x" + "1" * 39, "0x" + "1" * 41]
    cases = [("A", "B", b, "nonsense") for b in bad] + [
        ("A", "B", t[0], bad[1]),
        ("A", "B", t[0], t[1]),
        ("A", "B", t[2], t[3]),
        ("A", "B", t[4], t[5]),
        ("A", "B", t[6], t[7]),
        ("A", "B", t[8], t[9]),
        ("A", "B", t[10], t[11]),
        ("USDC", "WETH", USDC_EIP55, WETH_EIP55),
        ("USDC", "WETH", USDC, WETH),
        ("A", "B", t[12], t[13]),
    ]
    code = f"print(json.dumps([outcome(lambda: p.get_univ3_pool_info(*c)) for c in {cases!r}]))"
    log = tmp_path / "calls.log"
    got = run(code, tmp_path, log)
    generic = PREFIX + "Error in get_pool_info: Generic error: "

    def found(spot, pool, fee, tvl):
        return ["ok", repr({"spot": spot, "pool_address": pool, "fee_tier": fee, "TVL": tvl,
                            "protocol_name": "amm_uniswap_v3", "calibration_param": "max_tvl"})]
    assert got == [
        [ERROR, generic + "Invalid token0 address: " + bad[0]],
        [ERROR, generic + "Invalid token0 address: " + bad[1]],
        [ERROR, generic + "Invalid token0 address: " + bad[2]],
        [ERROR, generic + "Invalid token1 address: " + bad[1]],
        [ERROR, generic + "No pools found for the given token pair"],
        [ERROR, generic + "No valid pools found for the given token pair"],
        found(["A", "B"], p1, 0.003, 5.0),
        found(["A", "B"], p2, 0.0005, 9.0),
        [ERROR, generic + "Failed to get pool info for address: " + address(0xA4)],
        [ERROR, generic + "No valid pools found for the given token pair"],
        found(["USDC", "WETH"], p3, 0.01, 1.0),
        found(["USDC", "WETH"], p3, 0.01, 1.0),
        found(["A", "B"], p1, 0.003, 0.0),  # an infinite TVL is chosen and reported as 0
    ]
    texts = calls(log)
    # The mixed-case addresses were asked for in lower case: the same call as the lower-case one.
    assert texts.count(f"uniswap_v3_token_pair_pools(token0 = {USDC}, token1 = Some({WETH}))") == 2
    assert not any("0X" in text for text in texts)


def expected_offline_pool():
    """The rule over the embedded table: rows of the pair in either orientation with a TVL that is not
    NaN, the largest, the later of equals."""
    chosen = None
    with open(ROOT / "data" / "uniswap_v3_pools.csv") as table:
        for row in csv.DictReader(table):
            pair = {(row["Token0"].lower(), row["Token0Symbol"]), (row["Token1"].lower(), row["Token1Symbol"])}
            if pair != {(USDC, "USDC"), (WETH, "WETH")}:
                continue
            tvl = float(row["TVL_USD"] or "nan")
            if math.isnan(tvl):
                continue
            if chosen is None or not chosen[1] > tvl:
                chosen = (row["Pool"].lower(), tvl)
    return chosen[0]


def test_pool_info_offline_from_the_embedded_tables():
    code = PRELUDE + f"""
d = kestrix.KestrixDataProvider().get_univ3_pool_info("USDC", "WETH", "{USDC_EIP55}", "{WETH_EIP55}")
print(json.dumps([d["pool_address"], sorted(d), [type(d[k]).__name__ for k in ("fee_tier", "TVL")]]))
"""
    got = run_json(code, KESTRIX_CONFIG=OFFLINE)
    assert got[0] == expected_offline_pool()
    assert got[1] == sorted(["spot", "pool_address", "fee_tier", "TVL", "protocol_name", "calibration_param"])
    assert got[2] == ["float", "float"]
