"""The market-data provider `corvane.kestrix.KestrixDataProvider` through the built module: its
constructor, the argument checks, the query bodies and their call texts, the result and column
classes, and the waiting (Ctrl-C, deadlines).

Every case runs in a fresh interpreter (the data context is made once per process). The service is
the loopback stand-in in its own process, the node the standard-library stand-in; cache
directories, cache files and call logs are real files of each test.
"""

import json
import signal
import socket
import subprocess
import sys
import time
import urllib.request

import pytest

from kestrix_support import (BLOCKS_BY_NUMBER, OFFLINE, PRELUDE, ROOT, MarketDataServer, block, cache_name, calls,
                             run_json, run_module, seed, source_file)

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"  # USDC/WETH 0.05 %, in the embedded table
ASSET = f"Asset {{ address: {POOL} }}"
NODE = ROOT / "src" / "market" / "cache" / "testing" / "json_rpc_node.py"
# Run by a child that the test interrupts, before it waits: Python's own Ctrl-C handler, which a child
# started from a shell's background job or under nohup would not have (it inherits SIGINT ignored).
CTRL_C_RAISES = """
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
"""


@pytest.fixture
def server():
    s = MarketDataServer()
    yield s
    s.stop()


@pytest.fixture
def node():
    process = subprocess.Popen([sys.executable, str(NODE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(process.stdout.readline())

    def script(steps):
        request = urllib.request.Request(f"http://127.0.0.1:{port}/script", data=json.dumps(steps).encode(),
                                         method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    yield port, script
    process.stdin.close()
    process.wait(timeout=30)


def offline_outcomes(expressions, **env):
    """Each expression's outcome with the offline data source, in one interpreter."""
    code = PRELUDE + "p = kestrix.KestrixDataProvider()\n" + \
        "print(json.dumps([outcome(lambda: eval(e)) for e in sys.argv[1:]]))\n"
    done = subprocess.run([sys.executable, "-c", code, *expressions], capture_output=True, text=True, timeout=120,
                          env=_env(KESTRIX_CONFIG=OFFLINE, **env))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def _env(**env):
    import os
    environment = {k: v for k, v in os.environ.items() if not k.startswith("KESTRIX_") and k != "CORVANE_LOG"}
    environment.update({k: str(v) for k, v in env.items()})
    return environment


PREFIX = "KestrixDataProvider error: "


def interruptible(body, **env):
    """A fresh interpreter running `body` after the prelude and Python's own Ctrl-C handler, with
    pipes to its standard streams."""
    return subprocess.Popen([sys.executable, "-c", PRELUDE + CTRL_C_RAISES + body], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=_env(**env))

# --- the constructor ------------------------------------------------------------------------------


def test_without_a_data_source_every_construction_fails_alike():
    code = PRELUDE + f"""
print(json.dumps([outcome(lambda: kestrix.KestrixDataProvider()),
                  outcome(lambda: kestrix.KestrixDataProvider({str(OFFLINE)!r})),
                  outcome(lambda: kestrix.KestrixDataProvider(config_path="/nowhere.toml"))]))
"""
    error = ["KestrixDataProviderError",
             PREFIX + "Error initializing KestrixDataProvider: KESTRIX_CONFIG environment variable not set"]
    assert run_json(code) == [error, error, error]


def test_after_a_good_construction_a_missing_path_uses_the_existing_context():
    code = PRELUDE + """
p = kestrix.KestrixDataProvider()
q = kestrix.KestrixDataProvider("/no/such/file.toml")
print(json.dumps([q.token_info("Ethereum", "LINK").symbol, outcome(lambda: kestrix.KestrixDataProvider(5))]))
"""
    symbol, refused = run_json(code, KESTRIX_CONFIG=OFFLINE)
    assert symbol == "LINK"
    assert refused == ["TypeError", "argument 'config_path': 'int' object cannot be cast as 'str'"]


# --- argument checks --------------------------------------------------------------------------------

ADDRESS40 = "a" * 40
ARGUMENT_CASES = [
    ("p.token_info('ethereum', 'WETH')",
     ["KestrixDataProviderError", PREFIX + "Error in token_info: Cannot convert string 'ethereum' into Blockchain id"]),
    ("p.token_info('Ethereum', 'a/b')",
     ["KestrixDataProviderError", PREFIX + "Error in token_info: invalid token descriptor: must be an Ethereum "
                                           "address or a valid token symbol"]),
    ("p.token_info('Ethereum', '')",
     ["KestrixDataProviderError", PREFIX + "Error in token_info: invalid token descriptor: must be an Ethereum "
                                           "address or a valid token symbol"]),
    ("p.token_info('Ethereum', '0x12')", ["ok", "None"]),
    ("p.all_token_info('eth')",
     ["KestrixDataProviderError", PREFIX + "Error in all_token_info: Cannot convert string 'eth' into Blockchain id"]),
    ("p.blocks_by_number('eth', 1)",
     ["KestrixDataProviderError", PREFIX + "Error in blocks query: Cannot convert string 'eth' into Blockchain id"]),
    (f"p.uniswap_v3_pool_calls('0X{ADDRESS40}', B.block_number(1))",
     ["KestrixDataProviderError", PREFIX + "Error in uniswap_v3_pool_calls: input string has an invalid prefix"]),
    (f"p.uniswap_v3_pool_calls('0x{'a' * 39}', B.block_number(1))",
     ["KestrixDataProviderError",
      PREFIX + "Error in uniswap_v3_pool_calls: input string has an invalid number of bytes"]),
    (f"p.uniswap_v3_pool_info('0x{POOL[2:].upper()}').fee_tier", ["ok", "Decimal('0.0005')"]),
    (f"p.uniswap_v3_pool_info('0X{ADDRESS40}')",
     ["RuntimeError", "Error in uniswap_v3_pool_info: input string has an invalid prefix"]),
    (f"p.uniswap_v3_pool_liquidity_positions_by_number('0X{ADDRESS40}', 1)",
     ["KestrixDataProviderError",
      PREFIX + "Error in uniswap_v3_pool_liquidity_positions: input string has an invalid prefix"]),
    (f"p.uniswap_v3_pool_exchange_rate('0x{ADDRESS40}', B.block_number(1), limit=-1)",
     ["OverflowError", "argument 'limit': can't convert negative int to unsigned"]),
    ("p.blocks_by_timestamp('Ethereum', datetime.datetime(2021, 5, 5))",
     ["TypeError", "argument 'begin': expected a datetime with non-None tzinfo"]),
    ("p.uniswap_v3_pool_calls(contract='0x', begin=B.block_number(1), surplus=1)",
     ["TypeError", "KestrixDataProvider.uniswap_v3_pool_calls() got an unexpected keyword argument 'surplus'"]),
]


def test_argument_checks():
    got = offline_outcomes([expression for expression, _ in ARGUMENT_CASES])
    for (expression, want), outcome in zip(ARGUMENT_CASES, got):
        assert outcome == want, expression


def test_method_signatures_and_module_names():
    code = PRELUDE + """
P = kestrix.KestrixDataProvider
print(json.dumps([P.__module__, P.__text_signature__, P.token_info.__text_signature__,
                  P.uniswap_v3_pool_calls.__text_signature__, P.token_info.__doc__,
                  hasattr(kestrix, "TokenInfo"), hasattr(kestrix, "AllTokenColumns")]))
"""
    assert run_json(code) == ["corvane", "(config_path=None)", "($self, blockchain, token)",
                              "($self, contract, begin, end=None, limit=None, offset=None)", None, False, False]


# --- bodies: call texts and the shared cache ----------------------------------------------------------


def test_call_texts(tmp_path, server):
    server.script(BLOCKS_BY_NUMBER, [block(100, 1_700_000_000)])
    server.script("/chain.v1.BlockService/GetBlocksByTimestamp", [block(100, 1_620_216_000)])
    source = source_file(tmp_path, server.port)
    log = tmp_path / "calls.log"
    code = PRELUDE + f"""
p = kestrix.KestrixDataProvider()
t = datetime.datetime(2021, 5, 5, 12, 0, 0, 500000, tzinfo=UTC)
p.blocks_by_number("Ethereum", 100)
p.blocks_by_number("Ethereum", 100, None)
p.all_token_info("Ethereum")
p.blocks_by_timestamp("Ethereum", t, t)
p.uniswap_v3_token_pair_pools("0xA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48")
p.uniswap_v3_token_pair_pools("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48")
outcome(lambda: p.uniswap_v3_pool_calls("{POOL}", B.block_number(1), B.block_number(2)))
print(json.dumps("done"))
"""
    assert run_json(code, KESTRIX_CONFIG=source, KESTRIX_LOG=log, KESTRIX_CACHE_DIR=tmp_path) == "done"
    usdc = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
    assert calls(log) == [
        "blocks_by_number(blockchain = Ethereum, begin = 100, end = None)",
        "blocks_by_number(blockchain = Ethereum, begin = 100, end = None)",
        "all_token_info(blockchain = Ethereum)",
        "blocks_by_timestamp(blockchain = Ethereum, begin = Timestamp(2021-05-05T12:00:00.500Z), "
        "end = Some(2021-05-05 12:00:00.500 UTC))",
        f"uniswap_v3_token_pair_pools(token0 = {usdc}, token1 = None)",
        f"uniswap_v3_token_pair_pools(token0 = {usdc}, token1 = None)",
        f"uniswap_v3_pool_calls(contract = {ASSET}, begin = BlockNumber(1), end = Some(BlockNumber(2)), "
        "limit = None, offset = None)",
    ]
    # The second of each pair was read from the file the first wrote: one file per call text.
    lines = log.read_text().splitlines()
    assert "[Write" in lines[0] and "[Read" in lines[1]
    assert "[Write" in lines[4] and "[Read" in lines[5]


def test_the_simulator_and_the_provider_share_one_cache_file(tmp_path):
    log = tmp_path / "calls.log"
    road = """
import corvane
time = corvane.SimulationTime.block_range(0, 10, False)
builder = corvane.SimulatorBuilder(time, corvane.SharedStateBuilder(corvane.SpotOracleBuilder("USDC")))
builder.add_actor(corvane.ActorBuilder("alice").with_balance("LINK", 5))
"""
    done = run_module(road, KESTRIX_CONFIG=OFFLINE, KESTRIX_LOG=log, KESTRIX_CACHE_DIR=tmp_path,
                      KESTRIX_CACHE_ACTION="Write")
    assert done.returncode == 0, done.stderr
    files = sorted(p.name for p in tmp_path.iterdir() if p.name.startswith("token_info-"))
    assert files == [cache_name("token_info", "blockchain = Ethereum, descriptor = LINK")]
    code = PRELUDE + "print(json.dumps(kestrix.KestrixDataProvider().token_info('Ethereum', 'LINK').decimals))"
    assert run_json(code, KESTRIX_CONFIG=OFFLINE, KESTRIX_LOG=log, KESTRIX_CACHE_DIR=tmp_path,
                    KESTRIX_CACHE_ACTION="Read") == 18
    last = log.read_text().splitlines()[-1]
    assert "token_info(blockchain = Ethereum, descriptor = LINK) -> Success" in last and "[Read" in last


def test_failures_leave_the_provider_usable(tmp_path, server):
    server.script(BLOCKS_BY_NUMBER, code=13, details="blocks are gone")
    server.script("/protocols.v1.UniswapV3Service/GetPoolPositions", code=13, details="positions are gone")
    server.script("/index.v1.TraceService/GetTraces", code=13, details="traces are gone")
    source = source_file(tmp_path, server.port)
    log = tmp_path / "calls.log"
    unknown = "0x" + "1" * 40
    code = PRELUDE + f"""
p = kestrix.KestrixDataProvider()
print(json.dumps([
    outcome(lambda: p.blocks_by_number("Ethereum", 1)),
    outcome(lambda: p.uniswap_v3_pool_calls("{POOL}", B.block_number(1), B.block_number(2))),
    outcome(lambda: p.uniswap_v3_token_pair_pools("WETH", "a/b")),
    outcome(lambda: p.uniswap_v3_pool_exchange_rate("{unknown}", B.block_number(1), B.block_number(2))),
    outcome(lambda: p.uniswap_v3_pool_liquidity_positions_by_number("{POOL}", 5)),
    outcome(lambda: p.uniswap_v3_pool_slot0_data("{POOL}", B.block_number(5))),
    p.token_info("Ethereum", "LINK").symbol,
]))
"""
    got = run_json(code, KESTRIX_CONFIG=source, KESTRIX_LOG=log)
    error = "KestrixDataProviderError"

    def status(details):
        return f"gRPC status: status: 'Internal error', self: \"{details}\""
    assert got[:6] == [
        [error, PREFIX + "Error in blocks query: Generic error: gRPC error: " + status("blocks are gone")],
        [error, PREFIX + "Error in uniswap_v3_pool_calls: " + status("traces are gone")],
        [error, PREFIX + "Error in uniswap_v3_token_pair_pools: invalid token descriptor: must be an Ethereum "
                         "address or a valid token symbol"],
        [error, PREFIX + "Error in uniswap_v3_pool_exchange_rate()"],
        [error, PREFIX + "Error in uniswap_v3_pool_liquidity_positions: Generic error: gRPC error: "
         + status("positions are gone")],
        [error, PREFIX + "Error in uniswap_v3_pool_slot0_data: eth RPC configuration missing: "
                         "eth RPC configuration missing"],
    ]
    assert got[6] == "LINK"
    # The refused descriptor asked nothing: no line for it.
    assert not any(text.startswith("uniswap_v3_token_pair_pools") for text in calls(log))


def test_offline_data_source_answers_from_the_tables():
    got = offline_outcomes([
        "(lambda t: (t.symbol, t.decimals))(p.token_info('Ethereum', 'LINK'))",
        f"p.uniswap_v3_pool_info('{POOL}').fee_tier == decimal.Decimal('0.0005')",
        "'LINK' in p.all_token_info('Ethereum').move_as_dict()['symbol']",
    ])
    assert got == [["ok", "('LINK', 18)"], ["ok", "True"], ["ok", "True"]]


# --- result classes -----------------------------------------------------------------------------------

def pool_record(fee, created="2021-05-05T12:00:00Z"):
    return {"token0": "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",
            "token1": "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2", "token0_symbol": "USDC",
            "token1_symbol": "WETH", "token0_decimals": 6, "token1_decimals": 18, "created_at_timestamp": created,
            "created_at_block": 12376729, "fee_tier": fee, "tick_spacing": -10}


def pool_of(i):
    return "0x" + f"{i:040x}"


def test_result_classes(tmp_path):
    token = "0x" + "ab" * 20
    seed(tmp_path, "token_info", f"blockchain = Ethereum, descriptor = {token}",
         {"address": token, "name": None, "symbol": None, "decimals": 18, "verified": True})
    fees = [3000, 100, 500, 10000, 0, 1000000]
    for i, fee in enumerate(fees):
        seed(tmp_path, "uniswap_v3_pool_info", f"contract = Asset {{ address: {pool_of(i + 1)} }}",
             pool_record(fee, "2021-05-05T12:00:00.250Z" if i == 1 else "2021-05-05T12:00:00Z"))
    code = PRELUDE + f"""
p = kestrix.KestrixDataProvider()
t = p.token_info("Ethereum", "{token}")
pools = [p.uniswap_v3_pool_info(a) for a in {[pool_of(i + 1) for i in range(len(fees))]!r}]
print(json.dumps([repr(t), str(t), list(t.to_dict()), type(t).__module__, type(t).__name__,
                  [str(q.fee_tier) for q in pools], repr(pools[0]), str(pools[1]), list(pools[0].to_dict()),
                  pools[0].created_at_block, repr(pools[1].created_at_timestamp),
                  isinstance(pools[0].to_dict()["fee_tier"], decimal.Decimal)]))
"""
    got = run_json(code, KESTRIX_CONFIG=OFFLINE, KESTRIX_CACHE_DIR=tmp_path, KESTRIX_CACHE_ACTION="Read")
    text = f"TokenInfo(address='{token}', name='', symbol='', decimals=18, verified=true)"
    assert got[:5] == [text, text, ["address", "name", "symbol", "decimals", "verified"], "corvane", "TokenInfo"]
    assert got[5] == ["0.003", "0.0001", "0.0005", "0.01", "0", "1"]
    head = ("UniswapV3PoolInfo(token0='0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48', "
            "token1='0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2', token0_symbol='USDC', token1_symbol=WETH, "
            "token0_decimals=6, token1_decimals=18, ")
    assert got[6] == head + "created_at_timestamp=2021-05-05 12:00:00 UTC, fee_tier=0.003, tick_spacing=-10)"
    assert got[7] == head + "created_at_timestamp=2021-05-05 12:00:00.250 UTC, fee_tier=0.0001, tick_spacing=-10)"
    assert got[8] == ["token0", "token1", "token0_symbol", "token1_symbol", "token0_decimals", "token1_decimals",
                      "created_at_timestamp", "fee_tier", "tick_spacing"]
    assert got[9] == 12376729
    assert got[10] == "datetime.datetime(2021, 5, 5, 12, 0, 0, 250000, tzinfo=datetime.timezone.utc)"
    assert got[11] is True


def slot0_words(sqrt_price, tick):
    words = [sqrt_price, tick & ((1 << 256) - 1), 0, 1, 1, 0, 1]
    return "0x" + "".join(f"{w:064x}" for w in words)


def test_slot0_data_from_the_node(tmp_path, node):
    port, script = node
    price = (1 << 100) + 12345  # above 2^64
    script({"eth_call": {"result": json.dumps(slot0_words(price, -5))},
            "eth_getBlockByNumber": {"result": json.dumps({"number": "0x5", "timestamp": hex(1_620_216_000)})}})
    source = tmp_path / "source.toml"
    source.write_text(f'[grpc]\nurl = "http://127.0.0.1:9"\n[eth-rpc]\nurl = "http://127.0.0.1:{port}"\n')
    code = PRELUDE + f"""
s = kestrix.KestrixDataProvider().uniswap_v3_pool_slot0_data("{POOL}", B.block_number(5))
print(json.dumps([repr(s), str(s.sqrt_price_ratio_x96), s.tick, s.timestamp, s.block_number,
                  {{k: str(v) for k, v in s.to_dict().items()}}, type(s).__module__]))
"""
    got = run_json(code, KESTRIX_CONFIG=source)
    assert got[0] == (f"UniswapV3PoolSlot0Data(timestamp=1620216000, block_number=5, tick=-5, "
                      f"sqrt_price_ratio_x96={price})")
    assert got[1:5] == [str(price), -5, 1620216000, 5]
    assert got[5] == {"timestamp": "1620216000", "block_number": "5", "tick": "-5", "sqrt_price_ratio_x96": str(price)}
    assert got[6] == "corvane"


# --- column classes -------------------------------------------------------------------------------------

DESCRIBE = {
    "AllTokenColumns": [("address", "Sequence[str]"), ("name", "Sequence[str]"), ("symbol", "Sequence[str]"),
                        ("decimals", "Sequence[int]"), ("verified", "Sequence[bool]")],
    "BlockInfoColumns": [("number", "Sequence[int]"), ("timestamp", "Sequence[int]")],
    "UniswapV3PoolCallsRowDataColumns": [("timestamp", "Sequence[int]"), ("block_number", "Sequence[int]"),
                                         ("trace_index", "Sequence[int]"), ("call_name", "Sequence[str]"),
                                         ("from", "Sequence[PyWallet]"), ("data", "Sequence[PyJsonMap]")],
    "UniswapV3TokenPairPoolsRowDataColumns": [
        ("pool_address", "Sequence[str]"), ("created_at", "Sequence[str]"), ("token0_address", "Sequence[str]"),
        ("token0_symbol", "Sequence[str]"), ("token0_decimals", "Sequence[int]"), ("token1_address", "Sequence[str]"),
        ("token1_symbol", "Sequence[str]"), ("token1_decimals", "Sequence[int]"),
        ("fee_tier", "Sequence[decimal.Decimal]"), ("evaluated_at", "Sequence[str]"),
        ("total_value_locked_usd", "Sequence[float]"), ("volume_usd", "Sequence[float]"),
        ("fees_usd", "Sequence[float]")],
    "UniswapV3PoolExchangeRateRowDataColumns": [("timestamp", "Sequence[int]"), ("block_number", "Sequence[int]"),
                                                ("exchange_rate", "Sequence[float]")],
    "UniswapV3PoolLiquidityPositionsRowDataColumns": [
        ("token_id", "Sequence[Optional[int]]"), ("owner", "Sequence[PyWallet]"), ("tick_lower", "Sequence[int]"),
        ("tick_upper", "Sequence[int]"), ("lp_amount", "Sequence[PyBigInt]")],
}

RANGE = f"contract = {ASSET}, begin = BlockNumber(1), end = None, limit = None, offset = None"


def seed_columns(cache_dir):
    """One seeded result per column class, a few rows each."""
    seed(cache_dir, "blocks_by_number", "blockchain = Ethereum, begin = 100, end = None",
         [{"number": 100, "timestamp": "1970-01-01T00:00:01.999Z"},
          {"number": 101, "timestamp": "1969-12-31T23:59:59.5Z"}])
    seed(cache_dir, "blocks_by_number", "blockchain = Ethereum, begin = 7, end = None", [])
    seed(cache_dir, "uniswap_v3_pool_calls", RANGE,
         [{"timestamp": "2021-05-05T12:00:00Z", "block_number": 9, "trace_index": 4294967295, "call_name": "swap",
           "from": "0x" + "AB" * 20,
           "data": {"b": 18446744073709551615, "a": -1, "f": 1.5, "n": None,
                    "nested": [1, {"k": [True, "x"]}]}}])
    seed(cache_dir, "uniswap_v3_pool_exchange_rate", RANGE,
         [{"timestamp": "2021-05-05T12:00:00Z", "block_number": 9, "exchange_rate": 0.25}])
    seed(cache_dir, "uniswap_v3_pool_liquidity_positions_by_number", f"contract = {ASSET}, at = 999",
         [{"token_id": None, "owner": "0x" + "CD" * 20, "tick_lower": -887220, "tick_upper": 60,
           "lp_amount": "0x" + "f" * 32},
          {"token_id": 7, "owner": "0x" + "01" * 20, "tick_lower": 0, "tick_upper": 10, "lp_amount": "0x5"}])


def test_column_classes(tmp_path):
    seed_columns(tmp_path)
    code = PRELUDE + f"""
import __main__
__main__.int = lambda text: 42    # a script's own `int` changes no value of the module
p = kestrix.KestrixDataProvider()
blocks = p.blocks_by_number("Ethereum", 100)
first = blocks.move_as_dict()
second = blocks.move_as_dict()
empty = p.blocks_by_number("Ethereum", 7).move_as_dict()
calls = p.uniswap_v3_pool_calls("{POOL}", B.block_number(1)).move_as_dict()
rates = p.uniswap_v3_pool_exchange_rate("{POOL}", B.block_number(1)).move_as_dict()
positions = p.uniswap_v3_pool_liquidity_positions_by_number("{POOL}", 999)
pairs = p.uniswap_v3_token_pair_pools("WETH", "USDC")
tokens = p.all_token_info("Ethereum")
classes = [type(x) for x in (tokens, blocks, p.uniswap_v3_pool_calls("{POOL}", B.block_number(1)), pairs,
                               p.uniswap_v3_pool_exchange_rate("{POOL}", B.block_number(1)), positions)]
described = {{c.__name__: [(f.name, f.type, f.doc) for f in c.describe()] for c in classes}}
fresh = classes[0].describe()[0] is not classes[0].describe()[0]
instance_describe = [f.name for f in tokens.describe()]
moved = positions.move_as_dict()
pair_dict = pairs.move_as_dict()
print(json.dumps([first, second, empty, list(calls), calls["data"], calls["trace_index"], calls["from"], rates,
                  moved["token_id"], str(moved["lp_amount"][0]), moved["tick_lower"], moved["owner"],
                  described, fresh, instance_describe, [c.__module__ for c in classes],
                  list(calls["data"][0]), str(pair_dict["fee_tier"][0].__class__.__name__),
                  outcome(lambda: type(tokens).move_as_dict(5))]))
"""
    got = run_json(code, KESTRIX_CONFIG=OFFLINE, KESTRIX_CACHE_DIR=tmp_path, KESTRIX_CACHE_ACTION="Cache")
    first, second, empty, call_keys, data, trace, sender, rates = got[:8]
    assert first == {"number": [100, 101], "timestamp": [1, -1]}
    assert second == {"number": [], "timestamp": []}
    assert empty == {"number": [], "timestamp": []}
    assert call_keys == ["timestamp", "block_number", "trace_index", "call_name", "from", "data"]
    assert data == [{"b": 2**64 - 1, "a": -1, "f": 1.5, "n": None, "nested": [1, {"k": [True, "x"]}]}]
    assert trace == [2**32 - 1]
    assert sender == ["0x" + "ab" * 20]
    assert rates == {"timestamp": [1620216000], "block_number": [9], "exchange_rate": [0.25]}
    assert got[8] == [None, 7]
    assert got[9] == str(2**128 - 1)
    assert got[10] == [-887220, 0]
    assert got[11] == ["0x" + "cd" * 20, "0x" + "01" * 20]
    assert got[12] == {name: [[n, t, None] for n, t in fields] for name, fields in DESCRIBE.items()}
    assert got[13] is True
    assert got[14] == ["address", "name", "symbol", "decimals", "verified"]
    assert got[15] == ["corvane"] * 6
    assert got[16] == ["b", "a", "f", "n", "nested"]
    assert got[17] == "Decimal"
    assert got[18] == ["TypeError", "'int' object cannot be cast as 'AllTokenColumns'"]


def test_move_as_dict_refuses_a_call_from_inside_its_own_conversion():
    code = PRELUDE + """
import decimal as real_decimal
p = kestrix.KestrixDataProvider()
pairs = p.uniswap_v3_token_pair_pools("WETH", "USDC")
seen = []
original = real_decimal.Decimal
def reentrant(text):
    seen.append(outcome(lambda: pairs.move_as_dict()))
    return original(text)
real_decimal.Decimal = reentrant
d = pairs.move_as_dict()
real_decimal.Decimal = original
print(json.dumps([seen[0], len(seen) == len(d["fee_tier"]), [str(x) for x in d["fee_tier"]][:1]]))
"""
    got = run_json(code, KESTRIX_CONFIG=OFFLINE)
    assert got[0] == ["RuntimeError", "Already borrowed"]
    assert got[1] is True


def test_column_docstrings_and_signatures():
    code = PRELUDE + """
p = kestrix.KestrixDataProvider()
c = type(p.all_token_info("Ethereum"))
print(json.dumps([c.describe.__doc__, c.move_as_dict.__doc__, c.describe.__text_signature__,
                  c.move_as_dict.__text_signature__, c.__doc__]))
"""
    describe_doc, move_doc, describe_signature, move_signature, class_doc = run_json(code, KESTRIX_CONFIG=OFFLINE)
    assert describe_doc.split("\n") == [
        "Describe the fields with their name, doc, and type.", "", "Returns", "-------", "Sequence[FieldDesc]", "",
        "Examples", "--------", "", "```python", ">>> import rodorivaz",
        ">>> fields = rodorivaz.AllTokenColumns.describe()",
        '>>> print("\\n".join(f"{f.name} ({f.type}): {f.doc}" for f in fields))', "```"]
    assert move_doc.split("\n") == [
        "Move result structure into a Python dictionary, after which, the result structure will be empty.", "",
        "Parameters", "----------", "self: pykestrix result structure", "", "Returns:", "dict", "", "Examples",
        "--------", "",
        '>>> result = rodorivaz.token_prices(source, "UniswapV2", "0xdac17f958d2ee523a2206206994597c13d831ec7", '
        '"1 day")',
        ">>> df = pandas.DataFrame.from_dict(result.move_as_dict())", "# df can be used as any pandas dataframe"]
    assert (describe_signature, move_signature) == ("()", "($self)")


def test_seeded_cache_answers_with_the_server_stopped(tmp_path):
    seed_columns(tmp_path)
    server = MarketDataServer()
    source = source_file(tmp_path, server.port)
    server.stop()
    code = PRELUDE + "print(json.dumps(kestrix.KestrixDataProvider().blocks_by_number('Ethereum', 100).move_as_dict()))"
    assert run_json(code, KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=tmp_path, KESTRIX_CACHE_ACTION="Read") == \
        {"number": [100, 101], "timestamp": [1, -1]}


# --- waiting, deadlines and secrets -------------------------------------------------------------------------


def test_ctrl_c_ends_a_stalled_query_and_nothing_is_cached(tmp_path, server):
    server.script(BLOCKS_BY_NUMBER, [block(5, 1_700_000_000)])
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": [block(5, 1_700_000_000).hex()], "delay": 30})
    source = source_file(tmp_path, server.port, "timeout-seconds = 4\n")
    cache = tmp_path / "cache"
    cache.mkdir()
    process = interruptible("""
import time
p = kestrix.KestrixDataProvider()
print("ready", flush=True)
started = time.monotonic()
try:
    p.blocks_by_number("Ethereum", 5)
    print(json.dumps(["finished"]), flush=True)
except KeyboardInterrupt:
    print(json.dumps(["interrupted", time.monotonic() - started]), flush=True)
sys.stdin.readline()
print(json.dumps(p.blocks_by_number("Ethereum", 5).move_as_dict()), flush=True)
""", KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache)
    try:
        assert process.stdout.readline().strip() == "ready"
        time.sleep(1)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        state, waited = json.loads(process.stdout.readline())
        assert state == "interrupted"
        assert time.monotonic() - sent < 2
        assert waited < 3
        # The abandoned query's call is cancelled and leaves nothing in the cache, now or later.
        time.sleep(5)
        assert list(cache.iterdir()) == []
        server.script(BLOCKS_BY_NUMBER, [block(5, 1_700_000_000)])
        process.stdin.write("\n")
        process.stdin.flush()
        assert json.loads(process.stdout.readline()) == {"number": [5], "timestamp": [1_700_000_000]}
        assert [p.name for p in cache.iterdir()] == [cache_name("blocks_by_number",
                                                                "blockchain = Ethereum, begin = 5, end = None")]
    finally:
        process.kill()
        process.wait()


def test_a_stalled_service_ends_by_the_endpoint_deadline(tmp_path, server):
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": [block(5, 1).hex()], "delay": 30})
    source = source_file(tmp_path, server.port, "timeout-seconds = 1\n")
    code = PRELUDE + """
import time
p = kestrix.KestrixDataProvider()
started = time.monotonic()
result = outcome(lambda: p.blocks_by_number("Ethereum", 5))
print(json.dumps([result, time.monotonic() - started]))
"""
    (kind, message), waited = run_json(code, KESTRIX_CONFIG=source)
    assert [kind, message] == [
        "KestrixDataProviderError",
        PREFIX + "Error in blocks query: Generic error: gRPC error: gRPC status: " + SILENCE_OF_1_S]
    assert 1 <= waited < 5


SILENCE_OF_1_S = ("status: 'Deadline expired before operation could complete', self: \"no message from the service "
                  "for 1 s (`timeout-seconds` of [grpc] in the data-source file)\"")
THIRTY_BLOCKS = [block(n, 1_700_000_000 + n).hex() for n in range(1, 31)]
TIMED_QUERY = PRELUDE + """
import time
p = kestrix.KestrixDataProvider()
started = time.monotonic()
result = outcome(lambda: p.blocks_by_number("Ethereum", 1, 30).move_as_dict())
print(json.dumps([result, time.monotonic() - started]))
"""


def test_a_steady_stream_longer_than_the_endpoint_timeout_is_read_whole(tmp_path, server):
    # 30 blocks, one every 0.1 s: about three times `timeout-seconds`.
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": THIRTY_BLOCKS, "pause": 0.1})
    source = source_file(tmp_path, server.port, "timeout-seconds = 1\n")
    (kind, rows), waited = run_json(TIMED_QUERY, KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=tmp_path / "cache")
    assert kind == "ok"
    assert rows == repr({"number": list(range(1, 31)), "timestamp": [1_700_000_000 + n for n in range(1, 31)]})
    assert waited > 2.5


def test_a_stream_that_falls_silent_fails_after_the_endpoint_timeout_and_nothing_is_cached(tmp_path, server):
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": THIRTY_BLOCKS, "stall_after": 3})
    source = source_file(tmp_path, server.port, "timeout-seconds = 1\n")
    cache = tmp_path / "cache"
    cache.mkdir()
    (kind, message), waited = run_json(TIMED_QUERY, KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache)
    assert [kind, message] == [
        "KestrixDataProviderError", PREFIX + "Error in blocks query: Generic error: stream error: " + SILENCE_OF_1_S]
    assert 1 <= waited < 2.5
    assert list(cache.iterdir()) == []
    assert [call["ended"] for call in server.calls()] == [True]


def test_a_connection_never_made_fails_within_the_connect_limit(tmp_path):
    # A listener whose accept queue is full: the kernel drops further SYNs, as a host dropping
    # packets would.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fills = [socket.socket() for _ in range(2)]
    try:
        for fill in fills:
            fill.setblocking(False)
            fill.connect_ex(listener.getsockname())
        time.sleep(0.1)
        source = source_file(tmp_path, listener.getsockname()[1], "timeout-seconds = 1\n")
        (kind, message), waited = run_json(TIMED_QUERY, KESTRIX_CONFIG=source)
    finally:
        for s in [*fills, listener]:
            s.close()
    assert [kind, message] == [
        "KestrixDataProviderError",
        PREFIX + "Error in blocks query: Generic error: gRPC error: gRPC transport error: transport error"]
    assert 1 <= waited < 2.5


def test_ctrl_c_ends_a_long_steady_stream_within_a_second(tmp_path, server):
    # A block every 10 ms for over a quarter of an hour; the stream is cut by Ctrl-C, not by a limit.
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": [block(5, 1).hex()], "repeat": 100_000,
                              "pause": 0.01})
    source = source_file(tmp_path, server.port, "timeout-seconds = 2\n")
    cache = tmp_path / "cache"
    cache.mkdir()
    process = interruptible("""
p = kestrix.KestrixDataProvider()
print("ready", flush=True)
try:
    p.blocks_by_number("Ethereum", 1, 100_000)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
sys.stdin.readline()
""", KESTRIX_CONFIG=source, KESTRIX_CACHE_DIR=cache)
    try:
        assert process.stdout.readline().strip() == "ready"
        time.sleep(3)  # longer than `timeout-seconds`: the steady stream is still running
        assert [call["ended"] for call in server.calls()] == [False]
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        assert process.stdout.readline().strip() == "interrupted"
        while not server.calls()[0]["ended"] and time.monotonic() - sent < 5:
            time.sleep(0.02)
        # The service saw the call end while the interpreter still lives: the query's call was
        # cancelled, not left to run on its worker.
        assert time.monotonic() - sent < 1
        assert process.poll() is None
        assert list(cache.iterdir()) == []
    finally:
        process.kill()
        process.wait()


def test_the_api_key_appears_in_no_error_repr_or_log(tmp_path, server):
    key = "KEY-provider-7f3a9c"
    server.script(BLOCKS_BY_NUMBER, code=16, details="unauthenticated")
    source = source_file(tmp_path, server.port, f'api-key = "{key}"\n')
    log = tmp_path / "calls.log"
    code = PRELUDE + f"""
import corvane
corvane.activate_log()
p = kestrix.KestrixDataProvider()
texts = [repr(p), outcome(lambda: p.blocks_by_number("Ethereum", 5)),
         outcome(lambda: p.uniswap_v3_pool_calls("{POOL}", B.block_number(1), B.block_number(2))),
         outcome(lambda: p.uniswap_v3_pool_slot0_data("{POOL}", B.block_number(1))),
         outcome(lambda: p.get_spot_values("{POOL}", "1", "2"))]
print(json.dumps(texts))
"""
    done = run_module(code, KESTRIX_CONFIG=source, KESTRIX_LOG=log, CORVANE_LOG="trace")
    assert done.returncode == 0, done.stderr
    assert "unauthenticated" in done.stdout
    for text in (done.stdout, done.stderr, log.read_text()):
        assert key not in text
    # The key did travel to the service, as its metadata.
    assert any(["x-api-key", key] in call["metadata"] for call in server.calls())


def test_pool_info_query_failure_is_a_runtime_error_without_prefix(tmp_path):
    code = PRELUDE + f"""
p = kestrix.KestrixDataProvider()
print(json.dumps([outcome(lambda: p.uniswap_v3_pool_info("{POOL}")), outcome(lambda: p.token_info("Ethereum", "X"))]))
"""
    got = run_json(code, KESTRIX_CONFIG=OFFLINE, KESTRIX_CACHE_DIR=tmp_path, KESTRIX_CACHE_ACTION="Read")
    path = tmp_path / cache_name("uniswap_v3_pool_info", f"contract = {ASSET}")
    assert got[0] == ["RuntimeError", f"Error in uniswap_v3_pool_info: Error reading cache file '{path}': "
                                      "No such file or directory (os error 2)"]
    path = tmp_path / cache_name("token_info", "blockchain = Ethereum, descriptor = X")
    assert got[1] == ["KestrixDataProviderError", PREFIX + "Error in token_info: Generic error: Error reading cache "
                                                           f"file '{path}': No such file or directory (os error 2)"]


def test_a_process_ends_at_once_after_ctrl_c_during_a_stalled_query(tmp_path, server):
    server.control("Script", {"path": BLOCKS_BY_NUMBER, "messages": [block(5, 1).hex()], "delay": 30})
    source = source_file(tmp_path, server.port, "timeout-seconds = 60\n")
    code = PRELUDE + CTRL_C_RAISES + """
p = kestrix.KestrixDataProvider()
print("ready", flush=True)
try:
    p.blocks_by_number("Ethereum", 5)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""
    process = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, env=_env(KESTRIX_CONFIG=source))
    try:
        assert process.stdout.readline().strip() == "ready"
        time.sleep(1)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        assert process.stdout.readline().strip() == "interrupted"
        assert process.wait(timeout=10) == 0
        assert time.monotonic() - sent < 3
    finally:
        process.kill()
        process.wait()
