# Two entry points for a new machine: `make demo` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
PYTHON := $(CURDIR)/.venv/bin/python
CMAKE_ARGS ?=
# CI builds without debug information: two fifths less CPU time, objects of 77 MB instead of 1.7 GB.
# It compiles the benchmarks, which `make test` never runs, at the tests' -O1 (`make bench` puts
# them back to -O2).
ifeq ($(CI),true)
CMAKE_ARGS += -DCORVANE_DEBUG_FLAGS=-g0 -DCORVANE_BENCH_OPTIMIZATION=-O1
endif
# Let ccache share results between clones in different folders (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: demo test deps build ctest pytest bench lint fuzz sanitize clean

deps:
	@bash scripts/install.sh

$(BUILD_DIR)/build.ninja: CMakeLists.txt
	@cmake -S . -B "$(BUILD_DIR)" -G Ninja -DPython3_EXECUTABLE="$(PYTHON)" $(CMAKE_ARGS) >/dev/null

build: deps $(BUILD_DIR)/build.ninja
	@cmake --build "$(BUILD_DIR)" -j $(JOBS)

ctest: build
	@cd "$(BUILD_DIR)" && ctest --output-on-failure -j $(JOBS)

pytest: build
	@PYTHONPATH="$(CURDIR)/$(BUILD_DIR)/python" "$(PYTHON)" -m pytest -q tests

test: ctest pytest

# The demo needs the module and the libraries it links, nothing else: no test program, no benchmark.
# It is the README's first tutorial, offline whatever data-source file the shell names.
demo: deps $(BUILD_DIR)/build.ninja
	@cmake --build "$(BUILD_DIR)" -j $(JOBS) --target corvane
	@KESTRIX_CONFIG="$(CURDIR)/examples/offline.toml" PYTHONPATH="$(CURDIR)/$(BUILD_DIR)/python" \
	  "$(PYTHON)" examples/tutorial.py

# Style and bug-prone-code checks on what changed, and every source compiled on its own
# (scripts/lint.sh); not part of `make test`.
lint: deps
	@bash scripts/install.sh --lint
	@JOBS=$(JOBS) bash scripts/lint.sh "$(BUILD_DIR)-lint"

# libFuzzer targets of fuzz/ (clang, ASan + UBSan) in their own build tree, each run for
# FUZZ_SECONDS; FUZZ_TARGETS narrows the list (e.g. FUZZ_TARGETS="decimal wallet"). Not part of
# `make test`. Crashes are kept in $(FUZZ_BUILD_DIR)/artifacts/<target>/.
FUZZ_SECONDS ?= 60
FUZZ_BUILD_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_CXX ?= clang++-19
FUZZ_TARGETS ?=
fuzz:
	@bash scripts/install.sh --fuzz
	@cmake -S . -B "$(FUZZ_BUILD_DIR)" -G Ninja -DCMAKE_CXX_COMPILER="$(FUZZ_CXX)" -DCORVANE_BUILD_FUZZ=ON \
	  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_PYTHON=OFF >/dev/null
	@cmake --build "$(FUZZ_BUILD_DIR)" -j $(JOBS) --target fuzz_targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh "$(FUZZ_BUILD_DIR)" $(FUZZ_TARGETS)

# The C++ tests of the components named in SANITIZE_LABELS (their CTest labels) built with clang under
# AddressSanitizer (with its leak checker) and UndefinedBehaviorSanitizer, undefined behaviour
# ending the test, in their own build tree. Not part of `make test`.
SANITIZE_LABELS ?= evm
SANITIZE_BUILD_DIR ?= $(BUILD_DIR)-asan
sanitize:
	@bash scripts/install.sh --fuzz
	@cmake -S . -B "$(SANITIZE_BUILD_DIR)" -G Ninja -DCMAKE_CXX_COMPILER="$(FUZZ_CXX)" -DPython3_EXECUTABLE="$(PYTHON)" \
	  -DCORVANE_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined \
	  -DCORVANE_DEBUG_FLAGS=-g1 -DCORVANE_BUILD_BENCH=OFF -DCORVANE_BUILD_PYTHON=OFF >/dev/null
	@cmake --build "$(SANITIZE_BUILD_DIR)" -j $(JOBS) --target $(addsuffix _tests,$(SANITIZE_LABELS))
	@cd "$(SANITIZE_BUILD_DIR)" && for label in $(SANITIZE_LABELS); do ctest -L "^$$label\$$" --output-on-failure || exit 1; done

# A bench/<name>_compare.py runs its program itself, next to the reference it is compared with.
# Benchmarks are measured optimised as a user's build runs them: -O2 even in a tree configured for CI.
bench: deps $(BUILD_DIR)/build.ninja
	@cmake -S . -B "$(BUILD_DIR)" -DCORVANE_BENCH_OPTIMIZATION= >/dev/null
	@cmake --build "$(BUILD_DIR)" -j $(JOBS)
	@for b in "$(BUILD_DIR)"/bench/*_bench; do echo "== $$b"; \
	  compare=bench/$$(basename "$$b" _bench)_compare.py; \
	  if [ -f "$$compare" ]; then "$(PYTHON)" "$$compare" "$(BUILD_DIR)" --benchmark_min_time=0.2; \
	  else "$$b" --benchmark_min_time=0.2; fi; done

clean:
	rm -rf "$(BUILD_DIR)" "$(BUILD_DIR)-lint" "$(BUILD_DIR)-fuzz" "$(BUILD_DIR)-asan"
