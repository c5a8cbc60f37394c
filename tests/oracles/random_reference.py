"""Independent reference for the seeded generator and the normal draws.

Prints the values that src/random/random_test.cc compares against: a second
implementation written from the algorithm's description in plain Python
(arbitrary-precision integers, IEEE doubles), sharing only the ziggurat tables,
which are parsed from src/random/ziggurat_tables.cc.
"""
import math
import pathlib
import re
import struct

MASK128 = (1 << 128) - 1
MASK64 = (1 << 64) - 1
MULT = (0x2360ED051FC65DA4 << 64) | 0x4385DF649FCCF645

root = pathlib.Path(__file__).resolve().parents[2]
text = (root / "src/random/ziggurat_tables.cc").read_text()
def table(name):
    body = re.search(name + r" = \{(.*?)\};", text, re.S).group(1)
    return [float(v) for v in re.findall(r"[-+0-9.e]+", body)]
X, F = table("kZigguratX"), table("kZigguratF")
assert len(X) == 257 and len(F) == 257
R = 3.654152885361009


class Pcg64:
    def __init__(self, state, inc):
        self.state, self.inc = state, inc | 1

    @classmethod
    def seed_from_u64(cls, s):
        words = []
        for _ in range(8):
            s = (s * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3) & MASK64
            xs = (((s >> 18) ^ s) >> 27) & 0xFFFFFFFF
            rot = s >> 59
            words.append(((xs >> rot) | (xs << ((32 - rot) & 31))) & 0xFFFFFFFF)
        b = b"".join(struct.pack("<I", w) for w in words)
        state = int.from_bytes(b[:16], "little")
        inc = int.from_bytes(b[16:], "little") | 1
        state = (state + inc) & MASK128
        state = (state * MULT + inc) & MASK128
        return cls(state, inc)

    def next(self):
        self.state = (self.state * MULT + self.inc) & MASK128
        hi, lo = self.state >> 64, self.state & MASK64
        rot = hi >> 58
        x = hi ^ lo
        return ((x >> rot) | (x << ((64 - rot) & 63))) & MASK64


def bits_to_double(u):
    return struct.unpack("<d", struct.pack("<Q", u))[0]


stats = {"tail": 0, "wedge": 0}


def normal(rng):
    while True:
        u = rng.next()
        i = u & 0xFF
        a = bits_to_double((u >> 12) | 0x4000000000000000) - 3.0
        x = a * X[i]
        if abs(x) < X[i + 1]:
            return x
        if i == 0:
            stats["tail"] += 1
            while True:
                p = math.log(bits_to_double((rng.next() >> 12) | 0x3FF0000000000000) - 0.9999999999999999) / R
                q = math.log(bits_to_double((rng.next() >> 12) | 0x3FF0000000000000) - 0.9999999999999999)
                if p * p <= -2.0 * q:
                    return p - R if a < 0.0 else R - p
        stats["wedge"] += 1
        r = (rng.next() >> 11) * 2.0**-53
        if math.exp((x * x) * (-0.5)) > F[i + 1] + (F[i] - F[i + 1]) * r:
            return x


for seed in (0, 42):
    g = Pcg64.seed_from_u64(seed)
    print(f"seed {seed}: state {g.state:#x} inc {g.inc:#x}")
    print("  outputs", [f"{g.next():#x}" for _ in range(3)])
g = Pcg64.seed_from_u64(42)
print("normal seed 42:", [repr(normal(g)) for _ in range(8)])
g = Pcg64.seed_from_u64(7)
total = 0.0
for _ in range(200000):
    total += normal(g)
print("sum of 200000 draws, seed 7:", repr(total), "next output", hex(g.next()), stats)
# a seed whose expanded increment has bit 0 clear before it is forced odd
for s in range(100):
    w = Pcg64.seed_from_u64  # noqa
    t = s
    words = []
    for _ in range(8):
        t = (t * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3) & MASK64
        xs = (((t >> 18) ^ t) >> 27) & 0xFFFFFFFF
        rot = t >> 59
        words.append(((xs >> rot) | (xs << ((32 - rot) & 31))) & 0xFFFFFFFF)
    if words[4] & 1 == 0:
        print("first seed with an even raw increment:", s)
        break
