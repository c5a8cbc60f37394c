"""What the provider's tests share: fresh interpreters with their own KESTRIX_* variables, the
loopback market-data service in its own process, call-log lines, and cache files seeded under the
names the cache gives them (SipHash-1-3 computed here, independently of the module)."""

import json
import os
import pathlib
import subprocess
import sys

from loopback import MarketDataServer, block, varint  # noqa: F401  (re-exported)

ROOT = pathlib.Path(__file__).resolve().parent.parent
OFFLINE = ROOT / "examples" / "offline.toml"
BLOCKS_BY_NUMBER = "/chain.v1.BlockService/GetBlocksByNumber"
BLOCKS_BY_TIMESTAMP = "/chain.v1.BlockService/GetBlocksByTimestamp"

MASK = (1 << 64) - 1


def _rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def siphash13(data, k0=0, k1=0):
    """SipHash with one compression and three finalization rounds."""
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573

    def sipround():
        nonlocal v0, v1, v2, v3
        v0 = (v0 + v1) & MASK; v1 = _rotl(v1, 13); v1 ^= v0; v0 = _rotl(v0, 32)
        v2 = (v2 + v3) & MASK; v3 = _rotl(v3, 16); v3 ^= v2
        v0 = (v0 + v3) & MASK; v3 = _rotl(v3, 21); v3 ^= v0
        v2 = (v2 + v1) & MASK; v1 = _rotl(v1, 17); v1 ^= v2; v2 = _rotl(v2, 32)

    length = len(data)
    tail_start = length - length % 8
    for i in range(0, tail_start, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v3 ^= m
        sipround()
        v0 ^= m
    last = (length & 0xFF) << 56
    last |= int.from_bytes(data[tail_start:] + bytes(8 - (length - tail_start)), "little") & ((1 << 56) - 1)
    v3 ^= last
    sipround()
    v0 ^= last
    v2 ^= 0xFF
    for _ in range(3):
        sipround()
    return v0 ^ v1 ^ v2 ^ v3


def cache_name(name, args):
    return f"{name}-{siphash13(args.encode() + b'\xff'):016X}"


def seed(cache_dir, name, args, value):
    """A cache file of the JSON form holding `value` for the call name(args)."""
    payload = json.dumps(value, indent=2).encode()
    header = f"{name}({args})\ncount=0, size={len(payload)}\n__DATA(JSON)__\n".encode()
    path = pathlib.Path(cache_dir) / cache_name(name, args)
    path.write_bytes(header + payload)
    return path


def seed_msgpack(cache_dir, name, args, payload):
    """A cache file of the MessagePack form (the payload already packed)."""
    header = f"{name}({args})\ncount=0, size={len(payload)}\n__DATA(MessagePack)__\n".encode()
    path = pathlib.Path(cache_dir) / cache_name(name, args)
    path.write_bytes(header + payload)
    return path


def run_module(code, timeout=120, **env):
    """Runs `code` in a fresh interpreter with the built module and no KESTRIX_* but `env`'s."""
    environment = {k: v for k, v in os.environ.items()
                   if not k.startswith("KESTRIX_") and k not in ("CORVANE_LOG", "NO_COLOR")}
    environment.update({k: str(v) for k, v in env.items()})
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, text=True,
                          timeout=timeout)


def run_json(code, **env):
    """Runs `code`, which prints one JSON document as its last line, and returns that document."""
    done = run_module(code, **env)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


# Prepended to snippets: `outcome(f)` is ["ok", repr of the value] or [exception type, message].
PRELUDE = """
import datetime, decimal, json, sys
from corvane import kestrix
UTC = datetime.timezone.utc
B = kestrix.BlockNumberOrTimestamp
def outcome(f):
    try:
        return ["ok", repr(f())]
    except BaseException as e:
        return [type(e).__name__, str(e)]
"""


def calls(log):
    """The call texts of the call log, in order."""
    path = pathlib.Path(log)
    if not path.exists():
        return []
    return [line.split(": CALL ", 1)[1].split(" -> ")[0] for line in path.read_text().splitlines()]


def source_file(tmp_path, port, extra=""):
    path = tmp_path / "source.toml"
    path.write_text(f'[grpc]\nurl = "http://127.0.0.1:{port}"\n{extra}')
    return path
