"""The loopback stand-ins of the market-data service and of an Ethereum node, each in a process of
its own, and the wire forms a test scripts them with.

- `MarketDataServer`: src/market/service/testing/market_data_server.py (grpcio); the block service,
  the pool positions, the exchange rates and the trace service answer the raw messages scripted
  for their path.
- `JsonRpcNode`: src/market/cache/testing/json_rpc_node.py; `eth_call` and `eth_getBlockByNumber`
  answer what is scripted for the method.

Both print their port on their first line and end when their standard input closes; `stop()`
closes it and waits for the process (started by its own object, never looked up by name).
"""

import decimal
import json
import pathlib
import subprocess
import sys
import urllib.request

import grpc

ROOT = pathlib.Path(__file__).resolve().parent.parent
MARKET_DATA_SERVER = ROOT / "src" / "market" / "service" / "testing" / "market_data_server.py"
JSON_RPC_NODE = ROOT / "src" / "market" / "cache" / "testing" / "json_rpc_node.py"

BLOCKS_BY_NUMBER = "/chain.v1.BlockService/GetBlocksByNumber"
POOL_POSITIONS = "/protocols.v1.UniswapV3Service/GetPoolPositions"
TRACES = "/index.v1.TraceService/GetTraces"
EXCHANGE_RATES = "/protocols.v1.UniswapV3Service/GetExchangeRates"

# The bounds of the square-root price (the pool's own constants), and the tick bound.
MIN_SQRT_RATIO = 4295128739
MAX_SQRT_RATIO = 1461446703485210103287273052203988822378723970342
MAX_TICK = 887272


class _Process:
    def __init__(self, script):
        self.process = subprocess.Popen([sys.executable, str(script)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)


class MarketDataServer(_Process):
    def __init__(self):
        super().__init__(MARKET_DATA_SERVER)
        self.channel = grpc.insecure_channel(f"127.0.0.1:{self.port}")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def control(self, method, body):
        return json.loads(self.channel.unary_unary(f"/test.Control/{method}")(json.dumps(body).encode()))

    def script(self, path, messages=(), code=0, details="", request=None):
        """Answers calls of `path` (only those asking exactly `request`, when given) with `messages`."""
        script = {"path": path, "messages": [m.hex() for m in messages], "code": code, "details": details}
        if request is not None:
            script["request"] = request.hex()
        self.control("Script", script)

    def calls(self):
        return self.control("Calls", {})

    def stop(self):
        self.channel.close()
        super().stop()


class JsonRpcNode(_Process):
    def __init__(self):
        super().__init__(JSON_RPC_NODE)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def _post(self, path, body):
        request = urllib.request.Request(self.url + path, data=json.dumps(body).encode(), method="POST")
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read())

    def script(self, steps):
        self._post("/script", steps)

    def requests(self):
        with urllib.request.urlopen(self.url + "/requests", timeout=30) as answer:
            return [json.loads(body) for body in json.loads(answer.read())]


# --- protobuf -------------------------------------------------------------------------------------

def varint(value):
    value &= (1 << 64) - 1  # a negative int32 is sent as its 64-bit two's complement
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(tag, value):
    return varint(tag << 3) + varint(value) if value else b""


def field_bytes(tag, data):
    return varint((tag << 3) | 2) + varint(len(data)) + data


def block(number, timestamp):
    """A BlockInfo message."""
    return field_varint(1, number) + field_varint(2, timestamp)


def block_range(start, end):
    """A GetBlocksByNumberRequest: the first block in field 1, the last in field 2."""
    return field_varint(1, start) + field_varint(2, end)


def exchange_rate(block_number, sqrt_price_x96, tick=0):
    """An ExchangeRate of the GetExchangeRates stream: the block, the square-root price (Q64.96) as
    big-endian bytes and the tick."""
    price = sqrt_price_x96.to_bytes((sqrt_price_x96.bit_length() + 7) // 8, "big")
    return field_varint(1, block_number) + field_bytes(2, price) + field_varint(3, tick)


def position(tick_lower, tick_upper, liquidity, owner=b"", token_id=None):
    """One SelectedPoolPosition inside a GetPoolPositionsResponse (field 1): concatenate them."""
    body = (field_varint(1, tick_lower) + field_varint(2, tick_upper)
            + field_bytes(3, liquidity.to_bytes(max(1, (liquidity.bit_length() + 7) // 8), "big"))
            + (field_bytes(4, owner) if owner else b""))
    if token_id is not None:
        body += varint(10 << 3) + varint(token_id)
    return field_bytes(1, body)


def trace(block_number, tx_index, caller, pool, call_input):
    """A TraceRow: the block, the transaction's index, the caller, the pool and the call data."""
    return (field_varint(1, block_number) + field_varint(2, tx_index) + field_bytes(4, caller)
            + field_bytes(5, pool) + field_bytes(7, b"call") + field_bytes(10, call_input))


# --- the pool's calls, ABI-encoded ----------------------------------------------------------------

def word(value):
    return (value % (1 << 256)).to_bytes(32, "big")


def address_word(address):
    return bytes(12) + address


EMPTY_BYTES = word(0)  # a `bytes` argument of length 0, after its offset


def mint(recipient, tick_lower, tick_upper, amount):
    """mint(address,int24,int24,uint128,bytes)"""
    return (bytes.fromhex("3c8a7d8d") + address_word(recipient) + word(tick_lower) + word(tick_upper)
            + word(amount) + word(5 * 32) + EMPTY_BYTES)


def burn(tick_lower, tick_upper, amount):
    """burn(int24,int24,uint128): no recipient."""
    return bytes.fromhex("a34123a7") + word(tick_lower) + word(tick_upper) + word(amount)


def swap(recipient, zero_for_one, amount_specified, sqrt_price_limit):
    """swap(address,bool,int256,uint160,bytes)"""
    return (bytes.fromhex("128acb08") + address_word(recipient) + word(int(zero_for_one)) + word(amount_specified)
            + word(sqrt_price_limit) + word(5 * 32) + EMPTY_BYTES)


def collect(recipient, tick_lower, tick_upper, amount0, amount1):
    """collect(address,int24,int24,uint128,uint128)"""
    return (bytes.fromhex("4f1eb3d8") + address_word(recipient) + word(tick_lower) + word(tick_upper)
            + word(amount0) + word(amount1))


# --- the node -------------------------------------------------------------------------------------

def sqrt_price_inside_tick(tick):
    """A square-root price (Q64.96) a hair above the bottom of `tick`: sqrt(1.0001^tick) * 2^96,
    worked out in 60-digit decimals, plus one part in 10^9 (a tick is 5 parts in 10^5 wide)."""
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        exact = (decimal.Decimal("1.0001") ** tick).sqrt() * (decimal.Decimal(2) ** 96)
        return int(exact * (1 + decimal.Decimal("1e-9")))


def slot0_result(sqrt_price_x96, tick):
    """The 7 words of slot0(), as the hex text of an eth_call result."""
    words = [sqrt_price_x96, tick, 1, 2, 3, 0, 1]
    return "0x" + b"".join(word(w) for w in words).hex()


def node_script(sqrt_price_x96, tick, timestamp):
    return {"eth_call": {"result": json.dumps(slot0_result(sqrt_price_x96, tick))},
            "eth_getBlockByNumber": {"result": json.dumps({"number": "0x1", "timestamp": hex(timestamp)})}}


def data_source(path, server_url, node_url, api_key=None):
    """A data-source file naming both stand-ins; with a key, sent to them over plain HTTP on loopback."""
    key = (f'api-key = "{api_key}"\nallow-insecure-api-key = true\n') if api_key else ""
    path.write_text(f'[grpc]\nurl = "{server_url}"\n{key}\n[eth-rpc]\nurl = "{node_url}"\n{key}')
    return path
