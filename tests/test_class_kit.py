"""The class kit's rules on live instances, through the test-only probe module built beside corvane."""
import pathlib
import sys
import threading
import weakref

import pytest

import corvane
from run_support import raised_text as outcome

sys.path.insert(0, str(pathlib.Path(corvane.__file__).resolve().parent.parent / "python_tests"))
probe = pytest.importorskip("_corvane_kit_probe")
Counter, Bound = probe.Counter, probe.Bound
POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"




def test_reentrant_use_of_a_borrowed_instance_fails_and_the_instance_stays_usable():
    c = Counter(5)
    cases = [
        (lambda: c.with_exclusive(lambda: c.value), "RuntimeError: Already mutably borrowed"),
        (lambda: c.with_exclusive(lambda: c.with_shared(lambda: None)), "RuntimeError: Already mutably borrowed"),
        (lambda: c.with_exclusive(lambda: c.with_exclusive(lambda: None)), "RuntimeError: Already borrowed"),
        (lambda: c.with_shared(lambda: c.__setitem__(0, 1)), "RuntimeError: Already borrowed"),
        (lambda: c.with_shared(lambda: c.value), ""),
    ]
    for action, expected in cases:
        assert outcome(action) == expected
        assert c.value == 5  # usable again after the call
    c.value = 6
    assert c.value == 6


@pytest.mark.parametrize("action, expected", [
    ("del c.order", "AttributeError: can't delete attribute"),
    ("c.order = 'soon'", "TypeError: argument 'order': must be real number, not str"),
    ("c.order = 2", ""),
    ("del c[0]", "NotImplementedError: can't delete item"),
    ("c[0] = 9", ""),
    ("c.extra = 1",
     "AttributeError: '_corvane_kit_probe.Counter' object has no attribute 'extra' and no __dict__ for setting new "
     "attributes"),
    ("weakref.ref(c)", "TypeError: cannot create weak reference to '_corvane_kit_probe.Counter' object"),
    ("class Sub(Counter): pass", "TypeError: type '_corvane_kit_probe.Counter' is not an acceptable base type"),
])
def test_attribute_rules(action, expected):
    c = Counter(1)
    assert outcome(lambda: exec(action, {"c": c, "weakref": weakref, "Counter": Counter})) == expected


def test_properties_give_copies_and_items_pass_the_index():
    c = Counter(1)
    c.order = 2
    assert c.order == 2.0 and type(c.order) is float
    c[0] = 9
    assert c.value == 9 and c[3] == 12


def test_the_panic_exception_is_not_an_exception():
    assert issubclass(probe.PanicException, BaseException)
    assert not issubclass(probe.PanicException, Exception)
    caught = []
    try:
        try:
            probe.panic("broken invariant")
        except Exception:
            caught.append("Exception")
    except BaseException as raised:
        caught.append(str(raised))
    assert caught == ["broken invariant"]


def on_other_thread(action):
    results = []
    thread = threading.Thread(target=lambda: results.append(outcome(action)))
    thread.start()
    thread.join()
    return results[0]


def test_a_thread_bound_instance_panics_on_another_thread():
    bound = Bound()
    raised = on_other_thread(bound.touch)
    assert raised.startswith("PanicException: _corvane_kit_probe::Bound is unsendable, but sent to another thread")
    assert bound.touch() is None


def test_a_thread_bound_instance_dropped_on_another_thread_is_reported_and_kept(monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda report: seen.append(str(report.exc_value)))
    holder = [Bound()]
    on_other_thread(holder.clear)
    assert seen == ["_corvane_kit_probe::Bound is unsendable, but is being dropped on another thread"]


def test_a_lent_object_used_after_its_lending_ended_panics():
    kept = []
    result, after = probe.lend(4, lambda a, b: kept.append(a) or a.get())
    assert (result, after) == (4, 4)
    assert outcome(kept[0].get) == "PanicException: " + POISONED
    assert outcome(lambda: kept[0].set_from(lambda: 1)) == "PanicException: " + POISONED


@pytest.mark.parametrize("inner, expected", [
    (lambda b: b.get(), "RuntimeError: Already mutably borrowed"),
    (lambda b: b.set_from(lambda: 1), "RuntimeError: Already borrowed"),
])
def test_reentry_into_a_loan_raises_instead_of_waiting_for_itself(inner, expected):
    def body(a, b):
        first = outcome(lambda: a.set_from(lambda: inner(b)))
        a.set_from(lambda: 7)  # usable again once the outer call is over
        return first, b.get()

    assert probe.lend(3, body) == ((expected, 7), 7)
