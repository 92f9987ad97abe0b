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

# What the demo runs, and all that `make demo` builds and `make install`
# installs: the real module, the simulation host program, the virtual gyro
# and gyrotap-check.
DEMO_TARGETS = gyrotap_module gyrotap-sim virtual-gyro gyrotap-check

# The packages each target needs, installed first where they lack on Debian
# and Ubuntu (tools/setup.sh); GYROTAP_SETUP=no skips that.
setup = tools/setup.sh

# make install: PREFIX/bin and PREFIX/lib/gyrotap, under DESTDIR if given.
PREFIX ?= /usr/local

.PHONY: all build test test-asan bench demo install windows octave format format-check clean

all: build

build:
	$(configure) $(tests_option)
	cmake --build $(BUILD) -j $(JOBS)

test:
	$(setup) test
	$(configure) -DGYROTAP_TESTS=ON -DGYROTAP_OCTAVE_TESTS=OFF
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
	$(setup) test
	cmake -S . -B $(ASAN_BUILD) $(common_options) -DGYROTAP_TESTS=ON -DGYROTAP_OCTAVE_TESTS=OFF -DGYROTAP_BENCH=OFF \
	  "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) \
	  -LE "$(UNSANITIZED_LABELS)"

# The cost of an exchange and of a hold step, and what honest devices pay
# beside a plain loop (Google Benchmark).
bench: build
	@test -x $(BUILD)/bench/gyrotap_bench || \
	  { echo "make bench: no benchmarks were built: Google Benchmark was not found (Debian: apt-get install libbenchmark-dev)" >&2; exit 1; }
	$(BUILD)/bench/gyrotap_bench
	$(BUILD)/bench/gyrotap_honest_bench

# The real module against the virtual gyro, in a fresh folder under $(BUILD).
demo:
	$(setup) demo
	$(configure) $(tests_option)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	tools/demo.sh $(BUILD)

# The three programs and the module, built as the demo builds them. A
# PREFIX this user cannot write (/usr/local, without root) is said before
# anything is built, with the ways out.
install:
	@if [ -z "$(DESTDIR)" ]; then \
	  where="$(PREFIX)/bin"; while [ ! -e "$$where" ]; do where=$$(dirname "$$where"); done; \
	  if [ ! -w "$$where" ]; then \
	    echo "make install: $$where cannot be written by this user: run it as root (sudo make install), or install for this user alone: make install PREFIX=\$$HOME/.local" >&2; \
	    exit 1; \
	  fi; \
	fi
	$(configure) $(tests_option) -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The module built for GNU Octave (build/octave/gyrotap.mex) and its tests
# in Octave: only what they need, without GoogleTest.
OCTAVE_TARGETS = gyrotap_octave_module octave_stand_in_answers gyrotap_module
octave:
	@command -v mkoctfile > /dev/null || \
	  { echo "make octave: needs Octave and its development files (Debian: apt-get install octave liboctave-dev)" >&2; exit 1; }
	$(configure) $(tests_option) -DGYROTAP_OCTAVE_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS) --target $(OCTAVE_TARGETS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L octave --no-tests=error

# The Windows module and programs, cross-built with mingw-w64, all in
# $(WIN_BUILD)/bin: gyrotap.mexw64, libmx.dll, libmex.dll, gyrotap-sim.exe,
# gyrotap-check.exe.
WIN_BUILD ?= build-win
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(common_options)
	cmake --build $(WIN_BUILD) -j $(JOBS)
	@echo "Windows files in $(WIN_BUILD)/bin:"
	@echo "  for the host: none. Build the host's module in the host: build_gyrotap (README.md)."
	@echo "  for gyrotap-sim.exe and the tests only: gyrotap.mexw64 (the stand-in host's record"
	@echo "    layout, which crashes the host), libmx.dll, libmex.dll"
	@echo "  programs: gyrotap-sim.exe (runs gyrotap.mexw64 beside it), gyrotap-check.exe"

# The one code style (.clang-format, clang-format 14): `make format` lays
# out every C and C++ file git tracks; `make format-check` lists the files
# that differ and fails, as CI does. Hand-laid tables keep their layout
# between `// clang-format off` and `// clang-format on`.
CLANG_FORMAT ?= clang-format
format_files = git ls-files -z -- '*.c' '*.cpp' '*.h'
format:
	$(format_files) | xargs -0 $(CLANG_FORMAT) -i
format-check:
	@command -v $(CLANG_FORMAT) > /dev/null || \
	  { echo "make format-check: needs clang-format (Debian: apt-get install clang-format)" >&2; exit 1; }
	@differ=$$($(format_files) | xargs -0 -n 1 sh -c '$(CLANG_FORMAT) --dry-run --Werror "$$0" > /dev/null 2>&1 || echo "  $$0"'); \
	  if [ -n "$$differ" ]; then \
	    echo "make format-check: these files differ from .clang-format (make format lays them out):" >&2; \
	    echo "$$differ" >&2; exit 1; \
	  fi

# Every folder the targets above make (the demo's folders are in $(BUILD)).
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WIN_BUILD)
