# The fuzz build (`make fuzz`, -DCORVANE_BUILD_FUZZ=ON, clang only): every library is compiled
# with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's coverage instrumentation, so
# that a fault anywhere under a reader is caught, not only in the target's own file. Undefined
# behaviour stops the run (no recovery): libFuzzer then keeps the input as a crash. -O1 is the
# usual optimisation for fuzzing (fast enough, stack traces still readable).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "CORVANE_BUILD_FUZZ needs clang (CXX=clang++-19); libFuzzer is part of clang")
endif()
set(CORVANE_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
add_compile_options(${CORVANE_FUZZ_FLAGS})
add_link_options(-fsanitize=address,undefined)
set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g1")
