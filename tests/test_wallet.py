"""Wallet, its holdings map, position tokens, token metadata and wallet state snapshots."""
import copy
import datetime
import pathlib
import pickle
import sys

import pytest

import corvane
from corvane import LPTokenUniv3, StateERC721, TokenMetadata, Wallet
from corvane.state import StateCERC20, StateScaledBalanceToken

USDC = TokenMetadata("USD Coin", "USDC", 6)


def token(token_id="7", pool="p", liquidity=5, owed_1=0):
    return LPTokenUniv3(token_id, -10, 10, liquidity, pool, 0.0, 0.0, 0, owed_1)


def wallet(holdings=None, metadata=None, tokens=(), actor="alice"):
    return Wallet(holdings={"USDC": 100} if holdings is None else holdings,
                  tokens_metadata={"USDC": USDC} if metadata is None else metadata,
                  erc721_tokens=list(tokens), actor_name=actor)


def raised(exc_type, call, *args, **kwargs):
    with pytest.raises(exc_type) as info:
        call(*args, **kwargs)
    return str(info.value)


def raised_as(name, call, *args, **kwargs):
    """The module's error type `name` (a module attribute), raised as that very class."""
    with pytest.raises(getattr(corvane, name)) as info:
        call(*args, **kwargs)
    assert type(info.value) is getattr(corvane, name)
    return str(info.value)


# ---- Wallet ---------------------------------------------------------------------------------------

def test_whole_tokens_are_stored_in_raw_units():
    w = wallet()
    assert w.get_balance_of("USDC") == 100000000
    assert w.get_balance_of_float("USDC") == 100.0
    assert w.is_empty() is False
    assert w.get_list_tokens() == ["USDC"]
    assert repr(w) == str(w) == "PyWallet(actor_name=alice)"


def test_positional_form_builds_the_same_wallet():
    w = Wallet({"USDC": 100}, {"USDC": USDC}, [], "alice")
    assert w.__getstate__() == wallet().__getstate__()


@pytest.mark.parametrize("args, kwargs", [((1,), {}), ((1, 2, 3), {}), (({}, {}, [], "a"), {"holdings": {}})])
def test_other_argument_forms_are_refused(args, kwargs):
    assert raised(TypeError, Wallet, *args, **kwargs) == (
        "Wallet requires either 0 arguments or the following keyword arguments: holdings, tokens_metadata, "
        "erc721_tokens, and actor_name")


def test_missing_keyword_names_holdings_first():
    assert raised(TypeError, Wallet, actor_name="a") == "Missing required argument: holdings"


@pytest.mark.parametrize("kwargs, message", [
    ({"actor_name": "al ice"}, "wallet: Identifier conversion error: al ice"),
    ({"holdings": {"A/B": 1}}, "wallet: TokenSymbol conversion error: A/B"),
])
def test_invalid_names_raise_wallet_errors(kwargs, message):
    arguments = {"holdings": {}, "tokens_metadata": {"USDC": USDC}, "erc721_tokens": [], "actor_name": "alice"}
    arguments.update(kwargs)
    assert raised_as("PyWalletError", Wallet, **arguments) == message


def test_holding_without_metadata_is_refused_not_dropped():
    message = raised_as("PyWalletError", wallet, holdings={"USDC": 1, "ETH": 2})
    assert message == "wallet: Key not found map: `ETH`"


def test_fractional_holding_fails_integer_reads_but_not_float_reads():
    w = wallet()
    w.transfer_to("USDC", "0.5")
    message = "conversion error: Cannot convert non-integer value to u128"
    assert raised_as("DecimalConversionError", w.get_balance_of, "USDC") == message
    assert raised_as("DecimalConversionError", w.get_state) == message
    assert w.get_balance_of_float("USDC") == 100.0000005


def test_transfer_from_over_the_balance_raises_and_changes_nothing():
    w = wallet()
    message = raised_as("PyWalletError", w.transfer_from, "USDC", 100000001, "swap")
    assert message.startswith("wallet: Wallet error: Insufficient balance: ")
    assert message.endswith(" USDC required, 100.0 available for actor alice action Some(\"swap\")") or \
        "for actor alice action" in message
    assert w.get_balance_of("USDC") == 100000000
    w.transfer_from("ETH", 0)
    w.transfer_from("USDC", 1)
    assert w.get_balance_of("USDC") == 99999999


def test_transfer_to_an_unknown_token_is_raw_and_has_no_float():
    w = wallet()
    w.transfer_to("DAI", 5)
    assert w.get_balance_of("DAI") == 5
    assert w.get_balance_of_float("DAI") == 0.0
    assert w.has_enough_balance(5, "DAI") is True
    assert w.has_enough_balance(6, "DAI") is False
    assert w.get_float_representation(1500000, "USDC") == 1500000.0
    assert w.get_float_representation(1500000, "DAI") == 0.0


def test_position_tokens_and_next_ids():
    w = wallet(tokens=[token()])
    assert w.get_next_token_id("7", "p") == "7_#1"
    assert w.get_next_token_id("7", "p") == "7_#2"
    assert raised_as("PyWalletError", w.get_next_token_id, "8", "p") == (
        "wallet: Wallet error: Missing ERC721 token 8 for actor alice action None")
    w.mint_erc721(token(liquidity=9))
    w.replace_erc721_token(token(liquidity=1))
    assert [t.liquidity for t in w.get_erc721_tokens()] == [1, 9]
    assert w.get_erc721_tokens_for_pool_name("q") == []
    assert w.get_token_id_tick_range("7") == [-10, 10]
    assert w.get_erc721_token("7") == token(liquidity=1)
    assert w.has_enough_liquidity(token(liquidity=5), 5) is None
    assert raised_as("PyWalletError", w.has_enough_liquidity, token(liquidity=5), 6, "burn") == (
        "wallet: Wallet error: Insufficient liquidity for token 7 owned by actor alice action Some(\"burn\")")


def test_metadata_objects_and_engine_copies():
    w = wallet()
    assert w.get_py_metadata("USDC") is USDC
    assert w.get_py_metadata("ETH") is None
    copy_of = w.tokens_metadata["USDC"]
    assert copy_of is not USDC
    assert repr(copy_of) == "TokenMetadata(name=USD Coin, symbol=USDC, decimals=6)"


def test_uninitialised_wallet():
    w = Wallet()
    assert repr(w) == "PyWallet(actor_name=)"
    assert w.get_py_metadata("USDC") is None
    assert raised_as("PyWalletError", w.get_balance_of, "USDC") == (
        "wallet: Uninitialized Wallet constructor without set_state")
    w.drop_token("USDC")


def test_overflowing_holding_is_stored_as_nan():
    w = wallet(holdings={"USDC": str(2**96 - 1)})
    assert raised_as("DecimalConversionError", w.get_balance_of, "USDC") == (
        "conversion error: Cannot convert NaN value to u128")
    assert repr(w.holdings) == "HoldingsMap(Err(ConversionU128(NaN)))"


@pytest.mark.parametrize("amount", ["nan", float("nan"), float("inf"), "abc", "1.2.3"])
def test_decimal_arguments_refuse_non_numbers(amount):
    with pytest.raises(ValueError):
        wallet().transfer_to("USDC", amount)


@pytest.mark.parametrize("amount, raw", [(1e-7, "0.0000001"), ("2.50", "2.50"), (2**70, str(2**70)), (True, "1")])
def test_decimal_arguments_accept_numbers(amount, raw):
    w = wallet(holdings={})
    w.transfer_to("USDC", amount)
    assert w.get_balance_of_float("USDC") == pytest.approx(float(raw) / 10**6, rel=1e-15)


# ---- the token metadata of corvane.state ---------------------------------------------------------

class MyLentToken(StateCERC20):
    """A user's own kind of lent token: listed with the others."""

    __slots__ = ()


def lent(symbol="cUSDC", underlying="USDC"):
    return StateCERC20("Lent " + underlying, symbol, 8, underlying)


def scaled():
    return StateScaledBalanceToken(name="Scaled Dai", symbol="sDAI", decimals=18, underlying="DAI")


def test_the_wallet_lists_its_state_tokens_by_kind_and_no_plain_metadata():
    c, s, mine = lent(), scaled(), MyLentToken("Lent Dai", "cDAI", 8, "DAI")
    w = wallet(metadata={"USDC": USDC, "cUSDC": c, "sDAI": s, "cDAI": mine})
    assert sorted(w.get_cerc20_tokens()) == ["cDAI", "cUSDC"]
    assert w.get_scaled_tokens() == ["sDAI"]
    assert w.get_py_metadata("cUSDC") is c and w.get_py_metadata("sDAI") is s
    # As token metadata the wallet keeps what every token's has.
    assert repr(w.tokens_metadata["cUSDC"]) == "TokenMetadata(name=Lent USDC, symbol=cUSDC, decimals=8)"
    assert wallet().get_cerc20_tokens() == [] and wallet().get_scaled_tokens() == []
    assert Wallet().get_cerc20_tokens() == [] and Wallet().get_scaled_tokens() == []


def test_state_tokens_carry_their_underlying_token_through_pickles_and_copies():
    c = lent()
    assert isinstance(c, TokenMetadata)
    assert (c.name, c.symbol, c.decimals, c.underlying) == ("Lent USDC", "cUSDC", 8, "USDC")
    assert repr(c) == str(c) == "StateCERC20(name=Lent USDC, symbol=cUSDC, decimals=8, underlying=USDC)"
    assert repr(scaled()) == "StateScaledBalanceToken(name=Scaled Dai, symbol=sDAI, decimals=18, underlying=DAI)"
    for value in [c, scaled(), MyLentToken("Lent Dai", "cDAI", 8, "DAI")]:
        backs = [pickle.loads(pickle.dumps(value, protocol=p)) for p in range(pickle.HIGHEST_PROTOCOL + 1)]
        backs += [pickle.loads(value.dumps()), copy.copy(value), copy.deepcopy(value)]
        for back in backs:
            assert type(back) is type(value) and back is not value
            assert repr(back) == repr(value)
            assert (back.name, back.symbol, back.decimals, back.underlying) == (
                value.name, value.symbol, value.decimals, value.underlying)


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("Lent USDC", "cUSDC", 8, 1), {}, TypeError, "argument 'underlying': 'int' object cannot be cast as 'str'"),
    (("Lent USDC", "cUSDC", 8), {}, TypeError,
     "_StateToken.__new__() missing 1 required positional argument: 'underlying'"),
    (("Lent USDC", "cUSDC", 256, "USDC"), {}, OverflowError, "out of range integral type conversion attempted"),
    ((), {"name": "Lent USDC", "symbol": 1, "decimals": 8, "underlying": "USDC"}, TypeError,
     "'int' object cannot be cast as 'str'"),
])
def test_state_token_constructor_refusals(args, kwargs, error, message):
    assert raised(error, StateCERC20, *args, **kwargs) == message


def test_state_tokens_come_back_from_the_engine_as_themselves():
    """A generator's wallet with state tokens, inserted into the shared state and read back."""
    from run_support import Generator, simulator
    seen = {}
    address = "0x" + "44" * 20

    def step(clock, state, metrics):
        state.insert_wallet(address, wallet(metadata={"USDC": USDC, "cUSDC": lent(), "sDAI": scaled()}))
        back = state.get_wallet(address)
        seen["out"] = (back.get_cerc20_tokens(), back.get_scaled_tokens(), repr(back.get_py_metadata("cUSDC")),
                       type(back.get_py_metadata("sDAI")), back.get_py_metadata("USDC"))

    simulator([Generator(step)], stop=1).run()
    assert seen["out"] == (["cUSDC"], ["sDAI"], repr(lent()), StateScaledBalanceToken, None)


class Mine(Wallet):
    pass


def test_subclasses_construct_and_unpickle_as_themselves():
    w = Mine(holdings={}, tokens_metadata={}, erc721_tokens=[], actor_name="b")
    assert type(w) is Mine and type(pickle.loads(pickle.dumps(w))) is Mine


def test_state_snapshot_restores_holdings():
    w = wallet()
    state = w.get_state()
    w.transfer_to("USDC", 7)
    w.transfer_to("DAI", 3)
    w.restore_from_state(state)
    assert w.get_list_tokens() == ["USDC"]
    assert w.get_balance_of("USDC") == 100000000


def test_largest_mantissa_survives_a_snapshot():
    w = wallet(holdings={})
    w.transfer_to("USDC", str(2**96 - 1))
    state = w.get_state()
    w.drop_token("USDC")
    w.restore_from_state(state)
    assert w.get_balance_of("USDC") == 2**96 - 1


# ---- pickled wallets ------------------------------------------------------------------------------

def test_pickled_wallet_starts_with_the_holdings_entry():
    state = wallet().__getstate__()
    assert state[:10] == bytes([0x86, 0xa8]) + b"holdings"


def test_pickled_holdings_are_tagged_unscaled_texts():
    w = wallet(holdings={})
    w.transfer_to("USDC", 1500000)
    assert bytes([0x82, 0xa4]) + b"type" + bytes([0xa8]) + b"Unscaled" + bytes([0xa5]) + b"value" + \
        bytes([0xa7]) + b"1500000" in w.__getstate__()


def test_erc721_tokens_refuse_a_text():
    with pytest.raises(TypeError, match="a str is not taken as a sequence of items"):
        Wallet(holdings={}, tokens_metadata={}, erc721_tokens="abc", actor_name="a")


def test_wallet_pickle_and_deepcopy_round_trips():
    w = wallet(tokens=[token(), token("8", liquidity=2**200)])
    w.get_next_token_id("7", "p")
    for back in (pickle.loads(pickle.dumps(w)), copy.deepcopy(w)):
        assert back.__getstate__() == w.__getstate__()
        assert back.get_erc721_tokens() == w.get_erc721_tokens()
        assert back.get_py_metadata("USDC") is None
        assert back.get_next_token_id("7", "p") == "7_#2"


def test_setstate_refuses_non_bytes_and_keeps_the_wallet_on_bad_bytes():
    w = wallet()
    assert raised_as("PyWalletError", w.__setstate__, "x") == (
        "wallet: Serialization error: 'str' object cannot be cast as 'PyBytes'")
    state = w.__getstate__()
    message = raised_as("PyWalletError", w.__setstate__, state[:20])
    assert message.startswith("wallet: Serialization error: ")
    assert w.get_balance_of("USDC") == 100000000


@pytest.mark.parametrize("state", [
    bytes([0x86, 0xa8]) + b"holdings" + bytes([0xdf, 0xff, 0xff, 0xff, 0xff]),  # map of 2^32-1 entries
    bytes([0xdd, 0xff, 0xff, 0xff, 0xff]),  # array of 2^32-1 elements
    bytes([0x91]) * 5000,  # nesting deeper than the reader's budget
])
def test_untrusted_wallet_states_fail_before_allocating(state):
    message = raised_as("PyWalletError", Wallet().__setstate__, state)
    assert message.startswith("wallet: Serialization error: ")


# ---- holdings map ---------------------------------------------------------------------------------

def test_holdings_map_reads_the_live_wallet():
    w = wallet()
    m = w.holdings
    assert w.holdings is not m
    assert len(m) == 1 and bool(m)
    assert m["USDC"] == 100000000
    assert m.get("USDC") == 100000000
    assert m.keys() == ["USDC"] and m.values() == [100000000] and m.items() == [("USDC", 100000000)]
    assert repr(m) == str(m) == 'HoldingsMap(Ok([("USDC", 100000000)]))'
    assert "USDC" in m and "DAI" not in m and 1 not in m
    it = iter(m)
    w.transfer_to("DAI", 1)
    assert list(it) == ["USDC"]
    assert m.keys() == ["DAI", "USDC"]


def test_holdings_map_constructor_and_type():
    w = wallet()
    cls = type(w.holdings)
    assert cls.__name__ == "HoldingsMap" and not hasattr(corvane, "HoldingsMap")
    assert cls.__doc__ == "Readonly struct reprensenting the Hashmap of the holding of the wallet"
    assert cls(w)["USDC"] == 100000000
    assert raised(TypeError, cls, 5) == "argument 'wallet': 'int' object cannot be cast as 'Wallet'"
    assert raised(TypeError, w.holdings.get, "USDC", "x") == "argument 'default': 'str' object cannot be cast as 'int'"


def test_holdings_map_is_bound_to_its_thread():
    import threading
    m = wallet().holdings
    seen = []
    thread = threading.Thread(target=lambda: seen.append(raised(BaseException, len, m)))
    thread.start()
    thread.join()
    assert "HoldingsMap is unsendable, but sent to another thread" in seen[0]


def test_empty_holdings_map():
    m = wallet(holdings={}).holdings
    assert len(m) == 0 and list(m) == [] and m.items() == []
    assert repr(m) == "HoldingsMap(Ok([]))"
    assert m.get("USDC") is None and m.get("USDC", 0) == 0 and m.get("USDC", True) == 1
    assert raised_as("PyWalletError", m.__getitem__, "USDC") == "wallet: Key not found map: `USDC`"


@pytest.mark.parametrize("key", ["", "A/B"])
def test_holdings_map_refuses_invalid_symbols(key):
    m = wallet().holdings
    assert raised_as("PyWalletError", m.__getitem__, key) == f"wallet: TokenSymbol conversion error: {key}"
    assert raised_as("PyWalletError", m.get, key, 5) == f"wallet: TokenSymbol conversion error: {key}"


def test_holdings_map_is_read_only():
    m = wallet().holdings
    with pytest.raises(AttributeError, match="^Holdings map is read-only$"):
        m["USDC"] = 5
    with pytest.raises(ValueError):
        m["USDC"] = "not a number"
    with pytest.raises(TypeError, match="_key"):
        m[1] = 5
    with pytest.raises(NotImplementedError, match="^can't delete item$"):
        del m["anything"]
    with pytest.raises(OverflowError):
        m.get("USDC", -1)


def test_unconvertible_holding_shows_in_the_text_form():
    w = wallet()
    w.transfer_to("USDC", "0.5")
    m = w.holdings
    assert repr(m) == "HoldingsMap(Err(ConversionU128(NonInteger)))"
    assert m.keys() == ["USDC"] and len(m) == 1 and "USDC" in m
    raised_as("DecimalConversionError", m.values)


# ---- position tokens ------------------------------------------------------------------------------

def test_lp_token_state_is_byte_exact():
    assert token().__getstate__() == bytes.fromhex(
        "99a137f60a9105a170cb0000000000000000cb00000000000000009090")


@pytest.mark.parametrize("liquidity, encoded", [(0, "90"), (2**32, "920001"), (5, "9105")])
def test_lp_token_liquidity_digits(liquidity, encoded):
    state = token(liquidity=liquidity).__getstate__()
    assert state[5:5 + len(encoded) // 2].hex() == encoded


def test_lp_token_round_trips_and_compares():
    t = token(liquidity=2**200)
    back = pickle.loads(pickle.dumps(t))
    assert back == t and back.liquidity == 2**200
    assert copy.deepcopy(t) == t
    assert token(owed_1=1) != token()
    assert (token() != 5) is True
    nan = LPTokenUniv3("7", -10, 10, 5, "p", float("nan"), 0.0, 0, 0)
    assert nan != nan
    with pytest.raises(TypeError):
        token() < token()
    with pytest.raises(TypeError):
        hash(token())


@pytest.mark.parametrize("args, kwargs", [((), {"token_id": "7"}), (("7",) * 8, {}),
                                          (("7", -10, 10, 5, "p", 0.0, 0.0, 0, 0), {"x": 1})])
def test_lp_token_constructor_forms(args, kwargs):
    with pytest.raises(TypeError) as info:
        LPTokenUniv3(*args, **kwargs)
    assert str(info.value) in ("LPTokenUniv3 requires either 9 positional arguments or keyword arguments",
                               "Missing required argument: tick_lower")


def test_lp_token_keywords_and_setters():
    fields = dict(token_id="7", tick_lower=-10, tick_upper=10, liquidity=5, pool_name="p",
                  fee_growth_inside_0_last_x128=0.0, fee_growth_inside_1_last_x128=0.0, tokens_owed_0=0)
    assert raised(TypeError, LPTokenUniv3, **fields) == "Missing required argument: tokens_owed_1"
    t = LPTokenUniv3(**fields, tokens_owed_1=0, extra=1)
    assert t == token()
    t.liquidity = 9
    assert t.liquidity == 9
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del t.liquidity
    with pytest.raises(AttributeError):
        t.token_id = "8"
    with pytest.raises(OverflowError):
        LPTokenUniv3("7", 2**31, 10, 5, "p", 0.0, 0.0, 0, 0)
    with pytest.raises(OverflowError):
        LPTokenUniv3("7", 0, 10, -1, "p", 0.0, 0.0, 0, 0)
    assert repr(t) == "LPTokenUniv3(token_id=7, pool_name=p, tick_lower=-10, tick_upper=10, liquidity=9)"


def test_lp_token_setstate():
    t = token()
    with pytest.raises(TypeError):
        t.__setstate__(bytearray(token().__getstate__()))
    t.__setstate__(token("9").__getstate__() + b"\x00\x01")
    assert t.token_id == "9"
    with pytest.raises(ValueError, match="struct LPTokenUniv3 with 9 elements"):
        t.__setstate__(bytes([0x98]) + token().__getstate__()[1:])
    assert t.token_id == "9"


def test_state_erc721():
    s = StateERC721("1", "pool")
    assert s.token_id == "1" and s.pool_name == "pool"
    assert repr(s) == "StateERC721(token_id=1, pool_name=pool)"
    with pytest.raises(TypeError):
        StateERC721(1, "pool")
    assert raised(TypeError, StateERC721) == (
        "StateERC721 requires either 2 positional arguments (token_id, pool_name) or keyword arguments")


# ---- token metadata -------------------------------------------------------------------------------

def test_token_metadata_state_is_byte_exact_and_round_trips():
    m = TokenMetadata("Ether", "ETH", 18)
    assert repr(m) == "TokenMetadata(name=Ether, symbol=ETH, decimals=18)"
    assert m.__getstate__() == bytes.fromhex("93a545746865 72a34554 4812".replace(" ", ""))
    assert TokenMetadata("Ether", "ETH", 200).__getstate__().endswith(bytes([0xcc, 0xc8]))
    back = pickle.loads(pickle.dumps(m))
    assert (back.name, back.symbol, back.decimals) == ("Ether", "ETH", 18)


def test_token_metadata_reads_maps_and_refuses_short_arrays():
    m = TokenMetadata("a", "b", 1)
    m.__setstate__(bytes([0x84, 0xa6]) + b"symbol" + bytes([0xa3]) + b"ETH" + bytes([0xa5]) + b"extra" +
                   bytes([0x01, 0xa8]) + b"decimals" + bytes([0x12, 0xa4]) + b"name" + bytes([0xa5]) + b"Ether")
    assert repr(m) == "TokenMetadata(name=Ether, symbol=ETH, decimals=18)"
    with pytest.raises(ValueError, match="struct PyTokenMetadata with 3 elements"):
        m.__setstate__(bytes([0x92, 0xa1]) + b"x" + bytes([0xa1]) + b"y")
    assert m.name == "Ether"


@pytest.mark.parametrize("args, kwargs, error, message", [
    (("a", "b"), {}, TypeError,
     "TokenMetadata requires either 3 positional arguments (name, symbol, decimals) or keyword arguments"),
    (("a", "b", 1), {"name": "a"}, TypeError,
     "TokenMetadata requires either 3 positional arguments (name, symbol, decimals) or keyword arguments"),
    ((), {"name": "a", "symbol": "b"}, TypeError, "Missing required argument: decimals"),
    (("a", "b", 256), {}, OverflowError, None),
    (("a", "b", -1), {}, OverflowError, None),
])
def test_token_metadata_constructor_failures(args, kwargs, error, message):
    text = raised(error, TokenMetadata, *args, **kwargs)
    if message:
        assert text == message


@pytest.mark.parametrize("cls, state", [
    (lambda: TokenMetadata("a", "b", 1), bytes([0xdd, 0xff, 0xff, 0xff, 0xff])),
    (lambda: token(), bytes([0x99, 0xdb, 0xff, 0xff, 0xff, 0xff])),
    (lambda: token(), bytes([0x91]) * 5000),
])
def test_value_states_with_lying_lengths_fail_cleanly(cls, state):
    value = cls()
    before = repr(value)
    with pytest.raises(ValueError):
        value.__setstate__(state)
    assert repr(value) == before


def test_token_metadata_accepts_any_symbol_text():
    assert TokenMetadata("a", "A/B", 255).symbol == "A/B"


# ---- user metadata across the engine (test-only probe module) -------------------------------------

sys.path.insert(0, str(pathlib.Path(corvane.__file__).resolve().parent.parent / "python_tests"))


@pytest.fixture
def probe():
    return pytest.importorskip("_corvane_kit_probe")


def make(probe, objects):
    meta = probe.TokenMetadata("USD Coin", "USDC", 6)
    return probe.Wallet(holdings={}, tokens_metadata={"USDC": meta, **objects}, erc721_tokens=[], actor_name="alice")


def metadata_with(probe, dumps):
    """A user metadata object: a TokenMetadata subclass whose dumps() the wallet hands to the engine."""
    cls = type("UserMeta", (probe.TokenMetadata,), {"dumps": dumps})
    return cls("User", "USER", 6)


def test_metadata_objects_travel_through_the_engine(probe):
    back = probe.through_engine(make(probe, {}))
    assert back.get_py_metadata("USDC") is None  # a TokenMetadata has no dumps(): not carried
    payload = pickle.dumps({"rate": 1.5, "when": datetime.date(2024, 1, 2)})
    back = probe.through_engine(make(probe, {"USER": metadata_with(probe, lambda self: payload)}))
    assert back.get_py_metadata("USER") == {"rate": 1.5, "when": datetime.date(2024, 1, 2)}


def failing_dumps(self):
    raise RuntimeError("no pickling today")


@pytest.mark.parametrize("dumps, detail", [
    (failing_dumps, "RuntimeError: no pickling today"),
    (lambda self: "text", "dumps() returned no bytes"),
])
def test_metadata_that_does_not_pickle_is_reported(probe, dumps, detail):
    with pytest.raises(Exception) as info:
        probe.through_engine(make(probe, {"USER": metadata_with(probe, dumps)}))
    assert type(info.value).__name__ == "PyWalletError"
    assert str(info.value) == f"wallet: Serialization error: metadata `USER` did not pickle: {detail}"


class Exploit:
    def __reduce__(self):
        return (print, ("code ran",))


def test_metadata_bytes_may_not_construct_arbitrary_objects(probe, capsys):
    payload = pickle.dumps(Exploit())
    with pytest.raises(Exception) as info:
        probe.through_engine(make(probe, {"USER": metadata_with(probe, lambda self: payload)}))
    assert type(info.value).__name__ == "PyWalletError"
    assert str(info.value) == ("wallet: Serialization error: metadata `USER` did not unpickle: "
                               "UnpicklingError: global 'builtins.print' is not allowed in wallet metadata")
    assert capsys.readouterr().out == ""


# ---- the metadata unpickler through a run, as a generator reads a wallet back -------------------

def read_back_in_a_run(payload):
    """A wallet whose metadata object pickles to `payload`, inserted by a generator and read back:
    what `get_py_metadata("USER")` of the wallet read back gives, or the error of the read."""
    seen = {}
    meta = type("UserMeta", (TokenMetadata,), {"dumps": lambda self: payload})("User", "USER", 6)
    address = "0x" + "33" * 20

    def step(clock, state, metrics):
        state.insert_wallet(address, wallet(metadata={"USDC": USDC, "USER": meta}))
        try:
            seen["out"] = ("ok", state.get_wallet(address).get_py_metadata("USER"))
        except Exception as error:  # noqa: BLE001 - reported to the test
            seen["out"] = (type(error).__name__, str(error))

    from run_support import Generator, simulator
    simulator([Generator(step)], stop=1).run()
    return seen["out"]


def global_pickle(module, name, *arguments):
    """A protocol-4 pickle, written opcode by opcode, that calls `module`.`name`(*arguments) (texts)."""
    def text(value):
        data = value.encode()
        return (b"\x8c" + bytes([len(data)]) if len(data) < 256 else b"X" + len(data).to_bytes(4, "little")) + data
    body = text(module) + text(name) + b"\x93"  # STACK_GLOBAL
    body += b"(" + b"".join(text(a) for a in arguments) + b"t"  # MARK ... TUPLE
    return b"\x80\x04" + body + b"R."  # REDUCE, STOP


class RunsCode:
    """A generator whose stored form prints when it is read back."""

    def id(self):
        return "evil"

    def next(self, clock, state, metrics):
        return ([], None)

    def __reduce__(self):
        return (print, ("code ran",))


def test_metadata_unpickler_refuses_every_global_but_named_classes(capsys):
    from run_support import simulator
    document = simulator([RunsCode()]).to_json()
    capsys.readouterr()
    cases = [
        (global_pickle("corvane", "Simulator.from_json", document), "corvane.Simulator.from_json"),
        (global_pickle("corvane", "Simulator"), "corvane.Simulator"),
        (global_pickle("builtins", "eval", "print('code ran')"), "builtins.eval"),
        (global_pickle("corvane.fee", "FeeModel"), "corvane.fee.FeeModel"),
        (global_pickle("corvane", "TokenMetadata.__new__"), "corvane.TokenMetadata.__new__"),
        (global_pickle("decimal", "Decimal.from_float"), "decimal.Decimal.from_float"),
    ]
    for payload, named in cases:
        assert read_back_in_a_run(payload) == (
            "PyWalletError", "wallet: Serialization error: metadata `USER` did not unpickle: "
            f"UnpicklingError: global '{named}' is not allowed in wallet metadata"), named
    assert capsys.readouterr().out == ""


def test_every_metadata_form_the_project_writes_reads_back():
    values = [
        {"rate": 1.5, "when": datetime.date(2024, 1, 2), "at": datetime.datetime(2024, 1, 2, 3, 4, tzinfo=datetime.timezone.utc)},
        [decimal_value(), {1, 2}, frozenset({3}), complex(1, 2), b"\x00", bytearray(b"ab"), (None, True)],
        USDC,
        token(),
        StateCERC20("Lent USD Coin", "cUSDC", 8, "USDC"),
        StateScaledBalanceToken("Scaled Dai", "sDAI", 18, "DAI"),
    ]
    for value in values:
        for protocol in range(3, pickle.HIGHEST_PROTOCOL + 1):
            kind, back = read_back_in_a_run(pickle.dumps(value, protocol=protocol))
            assert kind == "ok", (value, protocol, back)
            assert repr(back) == repr(value) if isinstance(value, (TokenMetadata, LPTokenUniv3)) else back == value


def decimal_value():
    import decimal
    return decimal.Decimal("1.25")
