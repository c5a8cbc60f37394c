# Helpers shared by every component's CMakeLists.txt.
#
#   corvane_component(<name> [SOURCES ...] [DEPS ...])
#       library target corvane_<name> (alias corvane::<name>); header-only when no SOURCES.
#   corvane_tests(<name> SOURCES ... [DEPS ...])
#       GoogleTest binary <name>_tests; every test carries the CTest label <name>.
#   corvane_hot_path(<name>)
#       the component's library compiled with CORVANE_HOT_PATH_FLAGS (a request's swap runs through it).

set(CORVANE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)

# Unity builds: the sources of a target compiled as a few combined translation units, so that
# the shared headers and the templates they instantiate are compiled once per batch instead of
# once per file. Measured on a clean build (scripts/measure_build.sh): libraries and test programs
# take about a third less CPU time than file by file (up to two thirds per target). Every component and every
# test program is listed; a file that defines the same file-local names as another file of its
# target is kept out of the batch in its component's CMakeLists.txt
# (SKIP_UNITY_BUILD_INCLUSION), until those helpers move to a `*_test_support.h` or get distinct
# names. Turn it off to iterate on one file of a large component: -DCORVANE_UNITY=OFF.
option(CORVANE_UNITY "Build the listed components as unity builds" ON)
set(CORVANE_UNITY_LIBRARIES
  clock composed_identifier compound_v2_metrics config config_build config_validation decimal engine errors
  event_generator execution_cost fields historical_generator ledger logging market_cache market_data
  market_history market_node market_queries market_service market_tables micro_language native_registrations
  owned_refs python_layer random records revertible runtime schema spot stats type_records types uniswap_v3
  uniswap_v3_actions uniswap_v3_actor_fields uniswap_v3_factory uniswap_v3_fields uniswap_v3_math
  uniswap_v3_metrics uniswap_v3_observation uniswap_v3_pool_data uniswap_v3_protocol wide_int)
set(CORVANE_UNITY_TESTS ${CORVANE_UNITY_LIBRARIES})

# Test programs are compiled at -O1 (Release): a fifth less CPU time per test file than -O2, and
# every test passes at -O1 as it did at -O2. The libraries the tests link keep -O2, and the Python tests
# run the module exactly as a wheel builds it; what a test file instantiates of a header's inline
# code is compiled at -O1 in that test program. Floats stay bit-identical at both levels
# (-ffp-contract=off, SSE arithmetic). -DCORVANE_TEST_OPTIMIZATION=-O2 restores the old level.
set(CORVANE_TEST_OPTIMIZATION "-O1" CACHE STRING "Optimisation flag of the test programs in a Release build")

# Zeroing of a known size: g++'s generic tuning clears 33 to 8192 bytes with `rep stos`, whose start
# costs about thirty cycles. A swap request zeroes four results of 88 to 152 bytes on its way (its
# action's storage and arguments, the pool's result and the step's): 7 % of an actor's swap
# (uniswap_v3_protocol_batch_bench). Up to 256 bytes the components of the swap path store in an
# unrolled loop instead, beyond that they call memset. The generated code computes the same values.
# Empty to keep the compiler's choice.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(corvane_default_hot_path_flags "-mmemset-strategy=unrolled_loop:256:noalign,libcall:-1:noalign")
else()
  set(corvane_default_hot_path_flags "")
endif()
set(CORVANE_HOT_PATH_FLAGS "${corvane_default_hot_path_flags}" CACHE STRING
    "Code-generation flags of the components a swap request runs through")

function(corvane_hot_path name)
  if(CORVANE_HOT_PATH_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${CORVANE_HOT_PATH_FLAGS}")
    target_compile_options(corvane_${name} PRIVATE ${flags})
  endif()
endfunction()

function(corvane_unity target name list)
  if(CORVANE_UNITY AND name IN_LIST ${list})
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

function(corvane_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(corvane_${name} STATIC ${ARG_SOURCES})
    target_include_directories(corvane_${name} PUBLIC ${CORVANE_SOURCE_ROOT})
    target_link_libraries(corvane_${name} PUBLIC ${ARG_DEPS})
    corvane_unity(corvane_${name} ${name} CORVANE_UNITY_LIBRARIES)
  else()
    add_library(corvane_${name} INTERFACE)
    target_include_directories(corvane_${name} INTERFACE ${CORVANE_SOURCE_ROOT})
    target_link_libraries(corvane_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(corvane::${name} ALIAS corvane_${name})
endfunction()

function(corvane_tests name)
  if(NOT CORVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE corvane::${name} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  corvane_unity(${name}_tests ${name} CORVANE_UNITY_TESTS)
  # A test program is one batch, not CMake's batches of eight: its files share their component's
  # headers, which a second batch of one to three files parses again for 2 to 3.5 s (config,
  # fields, market_tables, python_layer and pool tests: 22 s less CPU time, measured batch by batch).
  # The engine and records tests keep two batches: one would take about 30 s.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD_BATCH_SIZE 0)
  target_compile_options(${name}_tests PRIVATE $<$<CONFIG:Release>:${CORVANE_TEST_OPTIMIZATION}>)
  # Files a test writes (configurations, certificates) stay in the build tree instead of piling up
  # in the system's temporary folder run after run.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-tmp)
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${name} ENVIRONMENT TEST_TMPDIR=${CMAKE_BINARY_DIR}/test-tmp)
endfunction()
