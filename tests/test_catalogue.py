"""The module's classes as the catalogue registers them: names, modules, flags, signatures, docs."""
import importlib

import pytest

import corvane

TOP_LEVEL = [
    "ActorBuilder", "ActorHandle", "MetricName", "ObservableDescription", "Metrics", "MetricRegistry",
    "ObservableRegistration", "MutSharedState", "RefSharedState", "RevertibleSharedState", "SharedStateBuilder",
    "SimulationClock", "RefSimulationTime", "SimulationTime", "Simulator", "SimulatorBuilder", "SimulatorConfig",
    "SpotOracleBuilder", "TxRequest", "Wallet", "LPTokenUniv3", "StateERC721", "TokenMetadata", "WalletState",
]
ERROR_TYPES = [
    "SetGlobalDefaultError", "SimulatorBuilderError", "SimulatorBuildError", "SimulatorRunError", "PythonizeError",
    "FactoryError", "FactoryAttrNotCallableError", "BindingError", "StackBindingError", "AttrNotCallableError",
    "GuardDroppedError", "SimulatorError", "ParametersError", "JsonError", "YamlError", "RmpSerError", "RmpDeError",
    "DownCastPayloadError", "DownCastProtocolError", "MutexLockFailedError", "MicroLanguageError", "ParseError",
    "ParseAddrError", "GardeError", "ValidationError", "InvalidTimeStampError", "PyWalletError",
    "DecimalConversionError", "KestrixDataProviderError",
]
SUBMODULES = ["implementations", "fee", "execution_cost", "kestrix", "calibration", "mc_stats", "risk_metrics",
              "test_common"]
SUBMODULE_CLASSES = {
    "implementations": ["UniswapV3NativeFactory"],
    "fee": ["FeeModel", "GasPriceModel"],
    "execution_cost": ["AlmgrenChrisEstimator", "ConstantDeviationEstimator", "ExecutionCostModel",
                       "NaiveSlippageEstimator", "SpreadEstimator", "UniswapV3NativeTxTransformer",
                       "VolatilityEstimator", "VolumeImpactEstimator"],
    "kestrix": ["KestrixDataProvider", "BlockNumberOrTimestamp"],
    "calibration": ["CalibrationParams"],
}


def cls(path):
    obj = corvane
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def test_all_lists_the_registered_names_in_order():
    assert corvane.__all__ == TOP_LEVEL + ERROR_TYPES + ["PanicException"] + SUBMODULES + ["version", "full_version", "activate_log"]
    assert corvane.kestrix.__all__ == ["KestrixDataProvider", "BlockNumberOrTimestamp", "KestrixDataProviderError"]
    for name, classes in SUBMODULE_CLASSES.items():
        assert getattr(corvane, name).__all__[: len(classes)] == classes


def test_kestrix_error_type_is_the_module_error_type():
    error = corvane.kestrix.KestrixDataProviderError
    assert issubclass(error, Exception)
    assert (error.__module__, error.__name__) == ("corvane", "KestrixDataProviderError")
    assert corvane.KestrixDataProviderError is error


@pytest.mark.parametrize("path, module", [
    ("SimulatorBuilder", "corvane"),
    ("Wallet", "corvane"),
    ("fee.FeeModel", "corvane.fee"),
    ("execution_cost.ExecutionCostModel", "corvane.execution_cost"),
    ("calibration.CalibrationParams", "corvane.calibration"),
    ("implementations.UniswapV3NativeFactory", "corvane"),
    ("kestrix.KestrixDataProvider", "corvane"),
    ("kestrix.BlockNumberOrTimestamp", "kestrix"),
])
def test_module_of_each_type(path, module):
    assert cls(path).__module__ == module
    assert cls(path).__qualname__ == path.split(".")[-1]


@pytest.mark.parametrize("name", ["UniswapV3NativeFactory", "FeeModel", "BlockNumberOrTimestamp", "SingleStepObservables",
                                  "HoldingsMap", "ProtocolAdapter", "TokenInfo", "FieldDesc"])
def test_classes_of_submodules_and_unregistered_classes_are_no_top_level_attributes(name):
    assert not hasattr(corvane, name)


@pytest.mark.parametrize("name", ["corvane.fee", "corvane.kestrix", "corvane.test_common"])
def test_submodules_are_not_importable(name):
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module(name)


SUBCLASSABLE = {"Wallet", "StateERC721", "TokenMetadata", "WalletState"}
EVERY_REGISTERED = TOP_LEVEL + [f"{sub}.{name}" for sub, names in SUBMODULE_CLASSES.items() for name in names]


@pytest.mark.parametrize("path", EVERY_REGISTERED)
def test_subclassing_follows_the_flags(path):
    base = cls(path)
    if path in SUBCLASSABLE:
        sub = type("Sub", (base,), {})
        assert issubclass(sub, base)
    else:
        with pytest.raises(TypeError) as raised:
            type("Sub", (base,), {})
        assert str(raised.value) == f"type '{base.__module__}.{base.__qualname__}' is not an acceptable base type"


NO_CONSTRUCTOR = ["ActorHandle", "Metrics", "MetricRegistry", "ObservableRegistration", "MutSharedState",
                  "RefSharedState", "RevertibleSharedState", "SimulationClock", "RefSimulationTime", "SimulationTime",
                  "Simulator", "SimulatorConfig", "WalletState", "fee.FeeModel", "fee.GasPriceModel",
                  "execution_cost.ExecutionCostModel", "execution_cost.SpreadEstimator",
                  "execution_cost.VolatilityEstimator", "execution_cost.VolumeImpactEstimator",
                  "kestrix.BlockNumberOrTimestamp", "calibration.CalibrationParams"]


@pytest.mark.parametrize("path", NO_CONSTRUCTOR)
def test_classes_without_constructor_cannot_be_called(path):
    base = cls(path)
    with pytest.raises(TypeError) as raised:
        base()
    assert str(raised.value) == f"cannot create '{base.__module__}.{base.__qualname__}' instances"


@pytest.mark.parametrize("path, signature, doc", [
    # A signature with an empty docstring leaves an empty __doc__; only an empty text gives None.
    ("SimulatorBuilder", "(simulation_time, builder_shared_state)", ""),
    ("TxRequest", "(protocol, source, sender, payload)", "mirror of [`simulator::TxRequest`]"),
    ("SpotOracleBuilder", "(numeraire)", "mirror of [`simulator::SpotOracleBuilder`]"),
    ("Wallet", "(*args, **kwargs)", ""),
    ("execution_cost.AlmgrenChrisEstimator", "(volatility, eta, adv_usd, spread=None, noise_sigma=0.001)", ""),
    ("implementations.UniswapV3NativeFactory", "()", ""),
    ("Simulator", None, None),
    ("SimulationClock", None, "mirror of [`simulator::SimulationClock`]"),
    ("calibration.CalibrationParams", None, "GBM calibration result with 16 fields."),
])
def test_signatures_and_documentation(path, signature, doc):
    assert cls(path).__text_signature__ == signature
    assert cls(path).__doc__ == doc


def python_twin(class_name, parameters):
    """A Python function with the constructor's signature and name, so CPython writes the messages."""
    namespace = {}
    exec(f"def __new__({parameters}): pass", namespace)
    function = namespace["__new__"]
    function.__qualname__ = f"{class_name}.__new__"
    return function


def cpython_message(function, *args, **kwargs):
    with pytest.raises(TypeError) as raised:
        function(*args, **kwargs)
    return str(raised.value)


@pytest.mark.parametrize("path, parameters, args, kwargs", [
    ("SimulatorBuilder", "simulation_time, builder_shared_state", (1,), {}),
    ("SimulatorBuilder", "simulation_time, builder_shared_state", (1, 2, 3), {}),
    ("SimulatorBuilder", "simulation_time, builder_shared_state", (1, 2), {"foo": 1}),
    ("SimulatorBuilder", "simulation_time, builder_shared_state", (1,), {"simulation_time": 1}),
    ("SimulatorBuilder", "simulation_time, builder_shared_state", (), {}),
    ("ObservableDescription", "protocol_ids, aggregation_targets, aggregation_outputs", (), {}),
    ("execution_cost.AlmgrenChrisEstimator", "volatility, eta, adv_usd, spread=None, noise_sigma=0.001",
     (1, 2, 3, 4, 5, 6), {}),
    ("execution_cost.AlmgrenChrisEstimator", "volatility, eta, adv_usd, spread=None, noise_sigma=0.001", (1,), {}),
    ("SpotOracleBuilder", "numeraire", (1, 2), {}),
])
def test_argument_errors_read_as_cpython_writes_them(path, parameters, args, kwargs):
    expected = cpython_message(python_twin(path.split(".")[-1], parameters), *args, **kwargs)
    assert cpython_message(cls(path), *args, **kwargs) == expected


def test_argument_error_texts():
    # The texts themselves, so that a change of CPython's wording shows here too.
    cases = [
        ((1,), {}, "SimulatorBuilder.__new__() missing 1 required positional argument: 'builder_shared_state'"),
        ((1, 2, 3), {}, "SimulatorBuilder.__new__() takes 2 positional arguments but 3 were given"),
        ((1, 2), {"foo": 1}, "SimulatorBuilder.__new__() got an unexpected keyword argument 'foo'"),
        ((1,), {"simulation_time": 1}, "SimulatorBuilder.__new__() got multiple values for argument 'simulation_time'"),
        ((3, 4), {}, "argument 'simulation_time': 'int' object cannot be cast as 'SimulationTime'"),
        (("t",), {"builder_shared_state": 4.5}, "argument 'simulation_time': 'str' object cannot be cast as 'SimulationTime'"),
    ]
    for args, kwargs, text in cases:
        assert cpython_message(corvane.SimulatorBuilder, *args, **kwargs) == text
    assert cpython_message(corvane.ObservableDescription) == (
        "ObservableDescription.__new__() missing 3 required positional arguments: "
        "'protocol_ids', 'aggregation_targets', and 'aggregation_outputs'")


def test_class_typed_argument_error_keeps_its_cause():
    with pytest.raises(TypeError) as raised:
        corvane.SharedStateBuilder(spot_oracle_builder=[])
    assert str(raised.value) == "argument 'spot_oracle_builder': 'list' object cannot be cast as 'SpotOracleBuilder'"
    assert isinstance(raised.value.__cause__, TypeError)
    assert str(raised.value.__cause__) == "'list' object cannot be cast as 'SpotOracleBuilder'"


# In a fresh interpreter, so that no error has happened before the names are looked up.
def test_error_types_are_module_attributes_from_import_on(run_python):
    result = run_python(
        "import corvane, sys\n"
        f"names = {ERROR_TYPES!r}\n"
        "for name in names + ['PanicException']:\n"
        "    cls = getattr(corvane, name)\n"
        "    base = BaseException if name == 'PanicException' else Exception\n"
        "    assert cls.__bases__ == (base,) and (cls.__module__, cls.__name__) == ('corvane', name), name\n"
        "assert corvane.kestrix.KestrixDataProviderError is corvane.KestrixDataProviderError\n"
        "calls = [(corvane.YamlError, lambda: corvane.SimulatorConfig.from_yaml('[')),\n"
        "         (corvane.JsonError, lambda: corvane.SimulatorConfig.from_json('[')),\n"
        "         (corvane.PyWalletError, lambda: corvane.Wallet().is_empty()),\n"
        "         (corvane.RmpDeError, lambda: corvane.MetricName.deserialize(b'')),\n"
        "         (corvane.SetGlobalDefaultError, lambda: [corvane.activate_log() for _ in range(2)])]\n"
        "for cls, call in calls:\n"
        "    try:\n"
        "        call()\n"
        "    except cls as error:\n"
        "        assert type(error) is cls and len(error.args) == 1, error\n"
        "print(corvane.__all__[24:54] == names + ['PanicException'], corvane.__all__[54])\n")
    assert result.returncode == 0, result.stderr
    assert result.stdout == "True implementations\n"
