"""Reads the payloads that market_data_payloads writes with Python's msgpack and json modules and
compares them with the structures the stored forms must have."""

import json
import math
import pathlib
import subprocess
import sys

import msgpack

EPOCH = "1970-01-01T00:00:00Z"
A = bytes(range(1, 21))
A_HEX = "0x" + A.hex()

TOKEN = [A, "Test", "TST", 18, True]
TOKEN_JSON = {"address": A_HEX, "name": "Test", "symbol": "TST", "decimals": 18, "verified": True}
POOL = [A, bytes(range(0x15, 0x29)), "TST", None, 18, 6, "2021-05-05T21:42:11Z", 300, 3000, 60]
POOL_JSON = {
    "token0": A_HEX,
    "token1": "0x" + bytes(range(0x15, 0x29)).hex(),
    "token0_symbol": "TST",
    "token1_symbol": None,
    "token0_decimals": 18,
    "token1_decimals": 6,
    "created_at_timestamp": "2021-05-05T21:42:11Z",
    "created_at_block": 300,
    "fee_tier": 3000,
    "tick_spacing": 60,
}
BURN_DATA = {"tickLower": "-60", "tickUpper": "60", "amount": "500"}
OWNER = bytes(19) + b"\x01"
PAIR_TIMES = ["2021-05-05T21:42:11Z", "2024-01-02T03:04:05.500Z"]

# name: (MessagePack structure, JSON structure)
EXPECTED = {
    "token_info": (TOKEN, TOKEN_JSON),
    "token_infos": (
        [TOKEN, [A, "", None, 18, True]],
        [TOKEN_JSON, dict(TOKEN_JSON, name="", symbol=None)],
    ),
    "token_info_absent": (None, None),
    "block_infos": (
        [[300, EPOCH], [2**64 - 1, "2015-07-30T15:26:13.500Z"]],
        [{"number": 300, "timestamp": EPOCH}, {"number": 2**64 - 1, "timestamp": "2015-07-30T15:26:13.500Z"}],
    ),
    "pool_info": (POOL, POOL_JSON),
    "exchange_rates": (
        [[EPOCH, 300, 2.5], [EPOCH, 1, -0.0]],
        [
            {"timestamp": EPOCH, "block_number": 300, "exchange_rate": 2.5},
            {"timestamp": EPOCH, "block_number": 1, "exchange_rate": -0.0},
        ],
    ),
    "pool_calls": (
        [[EPOCH, 300, 5, "burn", b"\x11" * 20, BURN_DATA]],
        [
            {
                "timestamp": EPOCH,
                "block_number": 300,
                "trace_index": 5,
                "call_name": "burn",
                "from": "0x" + "11" * 20,
                "data": BURN_DATA,
            }
        ],
    ),
    "liquidity_positions": (
        [[None, OWNER, -10, 10, bytes(15) + b"\x01"], [77, OWNER, -887272, 887272, b"\xff" * 16]],
        [
            {"token_id": None, "owner": "0x" + OWNER.hex(), "tick_lower": -10, "tick_upper": 10, "lp_amount": "0x1"},
            {
                "token_id": 77,
                "owner": "0x" + OWNER.hex(),
                "tick_lower": -887272,
                "tick_upper": 887272,
                "lp_amount": "0x" + "f" * 32,
            },
        ],
    ),
    "token_pair_pools": (
        [[A, PAIR_TIMES[0], b"\xaa" * 20, "TKA", 6, b"\xbb" * 20, None, 18, 500, PAIR_TIMES[1], 1234.5, 0.0, 0.0]],
        [
            {
                "pool_address": A_HEX,
                "created_at": PAIR_TIMES[0],
                "token0_address": "0x" + "aa" * 20,
                "token0_symbol": "TKA",
                "token0_decimals": 6,
                "token1_address": "0x" + "bb" * 20,
                "token1_symbol": None,
                "token1_decimals": 18,
                "fee_tier": 500,
                "evaluated_at": PAIR_TIMES[1],
                "total_value_locked_usd": 1234.5,
                "volume_usd": 0.0,
                "fees_usd": 0.0,
            }
        ],
    ),
    "empty_list": ([], []),
}


def same(got, want):
    """Equal values of equal types, floats by their sign too, dictionaries in the same key order."""
    if isinstance(want, float):
        return isinstance(got, float) and got == want and math.copysign(1, got) == math.copysign(1, want)
    if isinstance(want, dict):
        return isinstance(got, dict) and list(got) == list(want) and all(same(got[k], want[k]) for k in want)
    if isinstance(want, list):
        return isinstance(got, list) and len(got) == len(want) and all(same(g, w) for g, w in zip(got, want))
    return type(got) is type(want) and got == want


def main():
    writer, directory = sys.argv[1], pathlib.Path(sys.argv[2])
    subprocess.run([writer, str(directory)], check=True)
    failures = []
    for name, (want_mp, want_json) in EXPECTED.items():
        got_mp = msgpack.unpackb((directory / f"{name}.msgpack").read_bytes(), raw=False)
        if not same(got_mp, want_mp):
            failures.append(f"{name}.msgpack: {got_mp!r} != {want_mp!r}")
        got_json = json.loads((directory / f"{name}.json").read_text(encoding="utf-8"))
        if not same(got_json, want_json):
            failures.append(f"{name}.json: {got_json!r} != {want_json!r}")
    for line in failures:
        print(line)
    print(f"{len(failures)} mismatches in {len(EXPECTED)} payloads", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
