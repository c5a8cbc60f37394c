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


# A host written in Python behind the thirteen-slot operations table, for the state builtins.
class StackWordC(ctypes.Structure):
    _fields_ = [("limbs", ctypes.c_uint64 * 4)]


def to_int(word):
    return sum(limb << (64 * i) for i, limb in enumerate(word.limbs))


def from_int(value):
    return StackWordC((ctypes.c_uint64 * 4)(*((value >> (64 * i)) & (2**64 - 1) for i in range(4))))


class AccountLoad(ctypes.Structure):
    _fields_ = [("is_cold", ctypes.c_uint8), ("has_delegation", ctypes.c_uint8),
                ("delegation_is_cold", ctypes.c_uint8), ("is_empty", ctypes.c_uint8)]


class StorageStore(ctypes.Structure):
    _fields_ = [("original", StackWordC), ("present", StackWordC), ("new_value", StackWordC),
                ("is_cold", ctypes.c_uint8), ("reserved", ctypes.c_uint8 * 7)]


class ContractRecord(ctypes.Structure):
    _fields_ = [("code_kind", ctypes.c_uint8), ("reserved", ctypes.c_uint8 * 7), ("code", ByteSpan),
                ("original_len", ctypes.c_uint64), ("eof", ctypes.c_void_p), ("input", ByteSpan),
                ("call_value", StackWordC), ("target", ctypes.c_uint8 * 20), ("caller", ctypes.c_uint8 * 20),
                ("reserved2", ctypes.c_uint8 * 8)]


class CallRequest(ctypes.Structure):
    _fields_ = [("input", ByteSpan), ("return_start", ctypes.c_uint64), ("return_end", ctypes.c_uint64),
                ("gas_limit", ctypes.c_uint64), ("value", StackWordC), ("bytecode_address", ctypes.c_uint8 * 20),
                ("target_address", ctypes.c_uint8 * 20), ("caller", ctypes.c_uint8 * 20),
                ("value_kind", ctypes.c_uint8), ("scheme", ctypes.c_uint8), ("is_static", ctypes.c_uint8),
                ("is_eof", ctypes.c_uint8)]


class PendingAction(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_uint8), ("reserved", ctypes.c_uint8 * 7), ("request", ctypes.c_void_p)]


ADDRESS = ctypes.POINTER(ctypes.c_uint8)
LOAD_ACCOUNT = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_void_p, ADDRESS, ctypes.POINTER(AccountLoad))
STORAGE_STORE = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_void_p, ADDRESS, ctypes.POINTER(StackWordC),
                                 ctypes.POINTER(StackWordC), ctypes.POINTER(StorageStore))


class HostInterface(ctypes.Structure):
    _fields_ = [(name, ctypes.c_void_p) for name in (
        "environment", "environment_mut", "load_account_delegated", "block_hash", "balance", "code", "code_hash",
        "storage_load", "storage_store", "transient_load", "transient_store", "log", "selfdestruct")]


@pytest.fixture
def python_host(frame):
    context, memory, gas = frame
    calls = []
    storage = {}

    def load_account(_host, address, out):
        calls.append(("load_account", bytes(address[:20]).hex()))
        out.contents.is_cold = 1
        return 1

    def storage_store(_host, address, key, value, out):
        k, v = to_int(key.contents), to_int(value.contents)
        calls.append(("storage_store", bytes(address[:20]).hex(), k, v))
        out.contents.original = from_int(0)
        out.contents.present = from_int(storage.get(k, 0))
        out.contents.new_value = from_int(v)
        out.contents.is_cold = 1
        storage[k] = v
        return 1

    callbacks = (LOAD_ACCOUNT(load_account), STORAGE_STORE(storage_store))  # kept alive by the fixture
    ops = HostInterface(load_account_delegated=ctypes.cast(callbacks[0], ctypes.c_void_p),
                        storage_store=ctypes.cast(callbacks[1], ctypes.c_void_p))
    contract = ContractRecord(target=(ctypes.c_uint8 * 20)(*([0xAA] + [0] * 19)),
                              caller=(ctypes.c_uint8 * 20)(*([0xCC] + [0] * 19)))
    action = PendingAction()
    context.host_ops = ctypes.cast(ctypes.pointer(ops), ctypes.c_void_p)
    context.contract = ctypes.cast(ctypes.pointer(contract), ctypes.c_void_p)
    context.action = ctypes.cast(ctypes.pointer(action), ctypes.c_void_p)
    yield context, gas, action, calls, storage, (callbacks, ops, contract)
    if action.request:
        ctypes.CDLL(None).free(ctypes.c_void_p(action.request))


def test_sstore_charges_and_refunds_through_a_python_host(library, python_host):
    context, gas, _action, calls, storage, _keep = python_host
    sstore = library["__velkor_builtin_sstore"]
    sstore.argtypes = [ctypes.POINTER(ExecutionContext), ctypes.c_void_p, ctypes.c_uint8]
    sstore.restype = ctypes.c_uint8
    # fork 11, a cold slot, 0 -> 1: 20000 + 2100; then 1 -> 0 (the host still says cold): 100 + 2100,
    # refund 19900.
    assert sstore(ctypes.byref(context), operand_block(1, 7), 11) == 0
    assert gas.remaining == 1_000_000 - 22100
    assert sstore(ctypes.byref(context), operand_block(0, 7), 11) == 0
    assert gas.remaining == 1_000_000 - 22100 - 2200
    assert gas.refunded == 19900
    assert storage == {7: 0}
    assert calls[0] == ("storage_store", "aa" + "00" * 19, 7, 1)


def test_call_hands_a_request_to_the_driver(library, python_host):
    context, gas, action, calls, _storage, _keep = python_host
    call = library["__velkor_builtin_call"]
    call.argtypes = [ctypes.POINTER(ExecutionContext), ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint8]
    call.restype = ctypes.c_uint8
    callee = 0xCA11
    # CALL: return length, return offset, input length, input offset, value, address, gas (index 0 first).
    block = operand_block(32, 0, 0, 0, 5, callee | (0xFFFF << 160), 2**64)
    assert call(ctypes.byref(context), block, 16, 0) == 0
    assert action.kind == 1
    request = CallRequest.from_address(action.request)
    remaining = 1_000_000 - 3 - 2600 - 9000  # the return range's word, the cold account, the value
    assert request.gas_limit == remaining - remaining // 64 + 2300
    assert gas.remaining == remaining // 64
    assert (request.return_start, request.return_end) == (0, 32)
    assert bytes(request.bytecode_address).hex() == "00" * 18 + "ca11"
    assert bytes(request.caller).hex() == "aa" + "00" * 19
    assert to_int(request.value) == 5 and request.scheme == 0 and request.is_eof == 0
    assert calls == [("load_account", "00" * 18 + "ca11")]
