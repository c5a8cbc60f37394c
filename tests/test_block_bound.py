"""kestrix.BlockNumberOrTimestamp: equality only, text forms."""
import datetime

import pytest

import corvane

Bound = corvane.kestrix.BlockNumberOrTimestamp
UTC = datetime.timezone.utc
T0 = datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=UTC)


def test_equal_block_numbers():
    assert Bound.block_number(5) == Bound.block_number(5)
    assert not (Bound.block_number(5) != Bound.block_number(5))
    assert Bound.block_number(5) != Bound.block_number(6)


def test_a_block_number_is_not_an_int():
    assert (Bound.block_number(5) == 5) is False
    assert (5 == Bound.block_number(5)) is False
    assert (Bound.block_number(5) != 5) is True


def test_kinds_never_compare_equal():
    assert Bound.block_number(0) != Bound.timestamp(datetime.datetime(1970, 1, 1, tzinfo=UTC))
    assert Bound.block_number(1704164645) != Bound.timestamp(1704164645)


def test_timestamps_compare_to_the_microsecond():
    assert Bound.timestamp(T0) == Bound.timestamp(T0)
    assert Bound.timestamp(T0) == Bound.timestamp(1704164645)
    assert Bound.timestamp(T0) != Bound.timestamp(T0 + datetime.timedelta(microseconds=1))


@pytest.mark.parametrize("compare", [lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b,
                                     lambda a, b: a >= b])
def test_no_ordering(compare):
    with pytest.raises(TypeError):
        compare(Bound.block_number(1), Bound.block_number(2))


def test_not_hashable():
    with pytest.raises(TypeError):
        {Bound.block_number(1): 1}


def test_text_forms():
    assert str(Bound.block_number(5)) == "BlockNumber(5)"
    assert repr(Bound.block_number(5)) == "BlockNumberOrTimestamp.block_number(5)"
    assert str(Bound.timestamp(T0)) == "Timestamp(2024-01-02 03:04:05 UTC)"
    assert repr(Bound.timestamp(T0)) == (
        "BlockNumberOrTimestamp.timestamp(datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc))")
