# The README's commands: `make demo` and `make test`.

# Quieter nested builds (the cross and fuzz builds run make inside make).
MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# GYROTAP_TESTS=OFF leaves the test tree out, so that nothing needs
# GoogleTest; ON requires it. Left empty, the tests are built when
# GoogleTest is found (make test always asks for them).
GYROTAP_TESTS ?=
# More options for every CMake configure, e.g. CMAKE_ARGS=-DCMAKE_CXX_COMPILER=clang++.
CMAKE_ARGS ?=
# WERROR=ON makes compiler warnings errors, in every build the target makes
# (CI builds so).
WERROR ?= OFF
tests_option = $(if $(GYROTAP_TESTS),-DGYROTAP_TESTS=$(GYROTAP_TESTS))
common_options = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGYROTAP_WERROR=$(WERROR) $(CMAKE_ARGS)
configure = cmake -S . -B $(BUILD) $(common_options)

# What the demo runs, and all that `make demo` builds: the real module, the
# simulation host program and the virtual gyro.
DEMO_TARGETS = gyrotap_module gyrotap-sim virtual-gyro

.PHONY: all build test test-asan bench demo windows octave clean

all: build

build:
	$(configure) $(tests_option)
	cmake --build $(BUILD) -j $(JOBS)

test:
	$(configure) -DGYROTAP_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The runtime comes with each executable; the modules and libraries it loads
# are built with the same flags and use that runtime. The tests the flags do
# not reach are left out: the Windows files (cross-built and run under
# Wine), the fuzzers (their own clang build, sanitized already) and the
# Octave module (left out of sanitized builds).
ASAN_BUILD ?= build-asan
ASAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
UNSANITIZED_LABELS = windows|fuzz|octave
test-asan:
	cmake -S . -B $(ASAN_BUILD) $(common_options) -DGYROTAP_TESTS=ON -DGYROTAP_BENCH=OFF \
	  "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) \
	  -LE "$(UNSANITIZED_LABELS)"

# The cost of an exchange and of a hold step (Google Benchmark).
bench: build
	@test -x $(BUILD)/bench/gyrotap_bench || \
	  { echo "make bench: no benchmarks were built: Google Benchmark was not found (Debian: apt-get install libbenchmark-dev)" >&2; exit 1; }
	$(BUILD)/bench/gyrotap_bench

# The real module against the virtual gyro, in a fresh folder under $(BUILD).
demo:
	$(configure) $(tests_option)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	tools/demo.sh $(BUILD)

# The module built for GNU Octave (build/octave/gyrotap.mex) and its tests
# in Octave; fails when Octave or its development files are missing.
octave:
	$(configure) -DGYROTAP_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L octave --no-tests=error

# The Windows module and programs, cross-built with mingw-w64, all in
# $(WIN_BUILD)/bin: gyrotap.mexw64, libmx.dll, libmex.dll, gyrotap-sim.exe,
# gyrotap-check.exe.
WIN_BUILD ?= build-win
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(common_options)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	@echo "Windows files in $(WIN_BUILD)/bin:" && ls $(WIN_BUILD)/bin

# Every folder the targets above make (the demo's folders are in $(BUILD)).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)
