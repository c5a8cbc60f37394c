# Helpers shared by every component's CMakeLists.txt.
#
#   corvane_component(<name> [SOURCES ...] [DEPS ...])
#       library target corvane_<name> (alias corvane::<name>); header-only when no SOURCES.
#   corvane_tests(<name> SOURCES ... [DEPS ...])
#       GoogleTest binary <name>_tests; every test carries the CTest label <name>.

set(CORVANE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)

function(corvane_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(corvane_${name} STATIC ${ARG_SOURCES})
    target_include_directories(corvane_${name} PUBLIC ${CORVANE_SOURCE_ROOT})
    target_link_libraries(corvane_${name} PUBLIC ${ARG_DEPS})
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
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${name})
endfunction()
