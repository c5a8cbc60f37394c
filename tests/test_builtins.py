"""The EVM runtime builtins as exported by the installed module, reached through ctypes.

Python integers are the arithmetic oracle: a stack word is 32 little-endian bytes, and an operand
block of ADDMOD / MULMOD holds N at index 0, b at index 1 and a at index 2.
"""

import ctypes
import random
import shutil
import subprocess

import pytest

import corvane

WORD = 2**256

BUILTINS_I = [
    "addmod", "mulmod", "exp", "keccak256", "mcopy", "msize", "resize_memory", "calldatacopy", "codecopy",
    "codesize", "returndatacopy", "extcodecopy", "extcodesize", "extcodehash", "balance", "self_balance",
    "blockhash", "blob_hash", "blob_base_fee", "difficulty", "gas_price", "dumpstack", "panic",
]
BUILTINS_II = [
    "sload", "sstore", "tload", "tstore", "log", "call", "ext_call", "create", "eof_create", "return_contract",
    "do_return", "selfdestruct", "func_stack_push", "func_stack_pop", "func_stack_grow",
]
ALL_BUILTINS = BUILTINS_I + BUILTINS_II


@pytest.fixture(scope="module")
def library():
    return ctypes.CDLL(corvane.__file__)


def operand_block(*words):
    """An operand block from its words, index 0 first."""
    raw = b"".join(w.to_bytes(32, "little") for w in words)
    return ctypes.create_string_buffer(raw, len(raw))


def word_at(buffer, index):
    return int.from_bytes(buffer.raw[32 * index : 32 * index + 32], "little")


def edge_values():
    return [0, 1, 2, WORD - 1, WORD - 2, 2**255, 2**128 - 1, 2**64, 2**64 - 1]


def triples(count, seed):
    rng = random.Random(seed)
    edges = edge_values()
    out = [(a, b, n) for a in edges[:5] for b in edges[:5] for n in edges[:5]]
    while len(out) < count:
        bits = rng.choice([256, 255, 192, 128, 64, 8])
        out.append((rng.getrandbits(256), rng.getrandbits(256), rng.getrandbits(bits)))
    return out


@pytest.mark.parametrize(
    "name, oracle",
    [("mulmod", lambda a, b, n: (a * b) % n if n else 0), ("addmod", lambda a, b, n: (a + b) % n if n else 0)],
)
def test_modular_builtin_agrees_with_python_integers(library, name, oracle):
    function = library["__velkor_builtin_" + name]
    function.argtypes = [ctypes.c_void_p]
    function.restype = None
    wrong = []
    for a, b, n in triples(1000, seed=sum(map(ord, name))):
        block = operand_block(n, b, a)
        function(block)
        if word_at(block, 0) != oracle(a, b, n):
            wrong.append((a, b, n))
        assert word_at(block, 1) == b and word_at(block, 2) == a
    assert wrong == []


def test_mulmod_of_a_known_triple(library):
    function = library["__velkor_builtin_mulmod"]
    block = operand_block(7, WORD - 1, WORD - 1)  # (2^256 - 1)^2 mod 7
    function(block)
    assert word_at(block, 0) == 1


def test_ctypes_finds_every_builtin(library):
    assert len(ALL_BUILTINS) == 38
    for name in ALL_BUILTINS:
        assert getattr(library, "__velkor_builtin_" + name) is not None


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_the_module_exports_exactly_the_38_builtins():
    out = subprocess.run(["nm", "-D", "--defined-only", corvane.__file__], capture_output=True, text=True, check=True)
    names = [line.split()[-1] for line in out.stdout.splitlines() if line.split()[-1].startswith("__velkor_builtin_")]
    assert sorted(names) == sorted("__velkor_builtin_" + n for n in ALL_BUILTINS)


def test_func_stack_grow_makes_room_in_a_return_stack(library):
    """The one builtin that takes no context: a return stack of four 64-bit fields."""

    class ReturnStack(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_void_p), ("len", ctypes.c_uint64), ("capacity", ctypes.c_uint64),
                    ("current_section", ctypes.c_uint64)]

    grow = library["__velkor_builtin_func_stack_grow"]
    grow.argtypes = [ctypes.POINTER(ReturnStack)]
    grow.restype = None
    stack = ReturnStack()
    grow(ctypes.byref(stack))
    assert stack.frames and stack.capacity >= 1 and stack.len == 0
    ctypes.CDLL(None).free(ctypes.c_void_p(stack.frames))


# The records of the C header as ctypes structures: a foreign caller's view of the layout.
class ByteSpan(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("len", ctypes.c_uint64)]


class FrameMemory(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("len", ctypes.c_uint64), ("capacity", ctypes.c_uint64),
                ("checkpoint", ctypes.c_uint64)]


class GasRecord(ctypes.Structure):
    _fields_ = [("limit", ctypes.c_uint64), ("remaining", ctypes.c_uint64), ("refunded", ctypes.c_int64)]


class ExecutionContext(ctypes.Structure):
    _fields_ = [("host", ctypes.c_void_p), ("host_ops", ctypes.c_void_p), ("return_data", ByteSpan),
                ("memory", ctypes.POINTER(FrameMemory)), ("contract", ctypes.c_void_p),
                ("gas", ctypes.POINTER(GasRecord)), ("action", ctypes.c_void_p), ("func_stack", ctypes.c_void_p),
                ("is_static", ctypes.c_uint8), ("is_eof_init", ctypes.c_uint8), ("reserved", ctypes.c_uint8 * 6)]


@pytest.fixture
def frame(library):
    memory = FrameMemory()
    gas = GasRecord(1_000_000, 1_000_000, 0)
    context = ExecutionContext(memory=ctypes.pointer(memory), gas=ctypes.pointer(gas))
    yield context, memory, gas
    if memory.data:
        ctypes.CDLL(None).free(ctypes.c_void_p(memory.data))


def test_keccak256_of_abc_in_a_frame_built_from_python(library, frame):
    context, memory, gas = frame
    keccak = library["__velkor_builtin_keccak256"]
    keccak.argtypes = [ctypes.POINTER(ExecutionContext), ctypes.c_void_p]
    keccak.restype = ctypes.c_uint8
    resize = library["__velkor_builtin_resize_memory"]
    resize.argtypes = [ctypes.POINTER(ExecutionContext), ctypes.c_uint64]
    resize.restype = ctypes.c_uint8
    assert resize(ctypes.byref(context), 3) == 0
    assert (memory.len, gas.remaining) == (32, 1_000_000 - 3)
    ctypes.memmove(memory.data, b"abc", 3)
    block = operand_block(3, 0)  # length 3 at index 0, offset 0 at index 1
    assert keccak(ctypes.byref(context), block) == 0
    assert word_at(block, 0) == 0x4E03657AEA45A94FC7D47BA826C8D667C0D1E6E33A64A036EC44F58FA12D6C45
    assert gas.remaining == 1_000_000 - 3 - 6


def test_resize_memory_past_the_cap_is_out_of_gas_whatever_the_gas(library, frame):
    context, memory, gas = frame
    gas.limit = gas.remaining = 2**64 - 1
    resize = library["__velkor_builtin_resize_memory"]
    resize.argtypes = [ctypes.POINTER(ExecutionContext), ctypes.c_uint64]
    resize.restype = ctypes.c_uint8
    for size in (2**32 + 1, 2**40, 2**64 - 1):
        assert resize(ctypes.byref(context), size) == 81
    assert (memory.len, gas.remaining) == (0, 2**64 - 1)
