"""The metric expression language through its test-only probe module."""

import math
import pathlib
import statistics
import sys

import pytest

import corvane

sys.path.insert(0, str(pathlib.Path(corvane.__file__).resolve().parent.parent / "python_tests"))

import _corvane_micro_language_probe as probe  # noqa: E402

DAY = 86400


@pytest.mark.parametrize(
    "text, tree",
    [
        ("2 ^ 3 ^ 2 = 0", "Eq(Pow(2, Pow(3, 2)), 0)"),
        ("2 - 3 - 4 = 0", "Eq(Sub(Sub(2, 3), 4), 0)"),
        ("NOT a = b AND c = d", "And(Not(Eq(a@4, b@8)), Eq(c@14, d@18))"),
        ("NOTa = 1", "Eq(NOTa@0, 1)"),
    ],
)
def test_precedence_and_associativity(text, tree):
    assert probe.parse(text) == tree


@pytest.mark.parametrize(
    "text, message",
    [
        (
            "a = b = c",
            'error at 1:7: expected one of "(", "*", "**", "+", "-", "/", "AND", "OR", "^", "and", "of", "or", EOF',
        ),
        (
            "",
            'error at 1:1: expected one of "(", "NOT", "false", "not", "true", composed identifier, expression, '
            "float, identifier",
        ),
        (
            "x.y",
            'error at 1:4: expected one of "*", "**", "+", "-", "/", ":{", "<", "<=", "=", ">", ">=", "^", '
            "metric options",
        ),
        ("mean of x between t and t > 0", "error at 1:9: expected composed identifier"),
        ("x.y:{side=buy > 0", "error at 1:15: expected one of end of option '}', option separator ','"),
        # Columns count code points: the two-byte "é" counts once.
        ("é = 1", 'error at 1:1: expected one of "(", "NOT", "false", "not", "true", composed identifier, '
         "expression, float, identifier"),
        ("a = é", "error at 1:5: expected one of \"(\", composed identifier, expression, float, identifier"),
        ("a = bé", 'error at 1:6: expected one of "(", "*", "**", "+", "-", "/", "AND", "OR", "^", "and", "of", '
         '"or", EOF'),
        ("x = 1e99999999999999999999", "while parsing integer number '99999999999999999999'"),
        ("x = 1e100", "while parsing float number '1e100'"),
    ],
)
def test_parse_errors(text, message):
    with pytest.raises(ValueError) as info:
        probe.parse(text)
    assert str(info.value) == message


def test_scalar_functions():
    assert probe.scalar("log", "8", "2") == "3"
    assert abs(float(probe.scalar("log", "1000", "10")) - 3) < 1e-25
    assert probe.scalar("log", "5", "1") == "NaN"
    assert probe.scalar("@uniswap_v3_tick_to_spot", "0") == "1"
    assert probe.scalar("min", "2", "1") == "1"
    assert probe.scalar("max", "2", "1") == "2"
    assert probe.scalar("min", "NaN", "1") == "NaN"
    with pytest.raises(ValueError, match=r"^Undefined scalar function 'max' \(with 3 arguments\)$"):
        probe.scalar("max", "1", "2", "3")


FEES = "alice.all.total_fees"


def history(values):
    return {FEES: [(b, v) for b, v in enumerate(values)]}


def test_metric_functions():
    obs = {FEES: [(0, "2"), (1, "NaN"), (2, "1")]}
    assert probe.evaluate(f"min of {FEES} between t=0 and t = 1", 3, 2 * DAY, obs)
    assert probe.evaluate(f"max of {FEES} between t=0 and t = 2", 3, 2 * DAY, obs)
    # Empty window: sum 0, mean NaN (so every comparison is false).
    assert probe.evaluate(f"sum of {FEES} between t and t=t-days(1) = 0", 3, 2 * DAY, obs)
    for op in ("=", "<", ">", "<=", ">="):
        assert not probe.evaluate(f"mean of {FEES} between t and t=t-days(1) {op} 0", 3, 2 * DAY, obs)
    with pytest.raises(ValueError, match=r"^function ewma not yet implemented$"):
        probe.evaluate(f"ewma of {FEES} between t=0 and t > 0", 3, 2 * DAY, obs)


def test_checking():
    with pytest.raises(ValueError, match=r"^Undefined function max \(with 1 arguments\)$"):
        probe.fields("max(current_time) > 0")
    assert probe.fields("1 + 2 > 3 AND (true OR 4 / 5 = 6)") == []
    assert probe.fields("current_time > 1") == []
    assert probe.fields(f"{FEES} > 0 OR mean of {FEES} between t=t-days(7) and t > 0") == [FEES]
    assert probe.signature(True) == probe.signature(False)


def test_evaluation():
    assert not probe.evaluate("1/0 = 1/0", 0, 0, {})
    assert probe.evaluate("NOT 1/0 < 1", 0, 0, {})
    with pytest.raises(ValueError) as info:
        probe.evaluate(f"{FEES} > 0", 6, 0, {FEES: [(6, "1")]})
    assert str(info.value) == f"No metric {FEES} available in block 5, last available in block 6"
    assert probe.evaluate(f"{FEES} = 1", 7, 0, {FEES: [(6, "1")]})
    assert probe.evaluate("current_time = 0.5", 0, 182 * DAY + DAY // 2, {})
    assert probe.evaluate("last_update = 0.5", 0, 182 * DAY + DAY // 2, {})


def test_worked_example():
    text = f"mean of {FEES} between t=t-days(7) and t > 1.5"
    values = [str(v) for v in range(21)]
    # Day 20: the window holds days 13 to 20, mean 16.5.
    assert probe.evaluate(text, 21, 20 * DAY, history(values))
    assert probe.evaluate(f"mean of {FEES} between t=t-days(7) and t = 16.5", 21, 20 * DAY, history(values))
    # Values of one until day 20: mean 1.
    assert not probe.evaluate(text, 21, 20 * DAY, history(["1"] * 21))
    # The field observed only long ago: an empty window, NaN, false.
    assert not probe.evaluate(text, 21, 20 * DAY, {FEES: [(0, "100")]})


def fee(day):
    return 1000 + (day * 37) % 101


def max_drawdown(values):
    peak, worst = values[0], 0.0
    for v in values:
        peak = max(peak, v)
        worst = min(worst, v / peak - 1)
    return worst


def holds_near(statistic, window, elapsed_days, obs, expected):
    low, high = f"{expected - 1e-9:.12f}", f"{expected + 1e-9:.12f}"
    aggregation = f"{statistic} of {FEES} between {window} and t"
    text = f"{aggregation} > {low} AND {aggregation} < {high}"
    return probe.evaluate(text, elapsed_days + 1, elapsed_days * DAY, obs)


def test_daily_statistics_over_the_end_of_a_long_history():
    days = 3000
    obs = {FEES: [(d, str(fee(d))) for d in range(days)]}
    last = days - 1
    # The window holds the daily points of the last three days.
    window = [fee(d) for d in range(last - 2, last + 1)]
    returns = [b / a - 1 for a, b in zip(window, window[1:])]
    assert holds_near("volatility", "t=t-days(2)", last, obs, statistics.stdev(returns) * math.sqrt(365))
    assert holds_near("max_drawdown", "t=t-days(2)", last, obs, max_drawdown(window))


def test_daily_statistics_interpolate_across_a_gap_before_the_window():
    # Nothing observed between days 2990 and 2996: the window's first grid points (days 2994 and
    # 2995) are interpolated between those two observations, the first of which lies a day and
    # more before the window.
    days = 3000
    observed = [d for d in range(days) if not 2990 < d < 2996]
    obs = {FEES: [(d, str(fee(d))) for d in observed]}
    last = days - 1

    def at(day):
        if 2990 < day < 2996:
            return fee(2990) + (fee(2996) - fee(2990)) * ((day - 2990) / 6)
        return float(fee(day))

    window = [at(d) for d in range(last - 5, last + 1)]
    assert holds_near("max_drawdown", "t=t-days(5)", last, obs, max_drawdown(window))
    returns = [b / a - 1 for a, b in zip(window, window[1:])]
    assert holds_near("volatility", "t=t-days(5)", last, obs, statistics.stdev(returns) * math.sqrt(365))
