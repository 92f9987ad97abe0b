# The README's commands: `make demo` and `make test`.

# Quieter nested builds (the cross and fuzz builds run make inside make).
MAKEFLAGS += --no-print-directory
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test test-asan bench demo windows octave clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
# The runtime comes with each executable; the modules and libraries it loads
# are built with the same flags and use that runtime.
ASAN_BUILD ?= build-asan
ASAN_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGYROTAP_BENCH=OFF \
	  "-DCMAKE_C_FLAGS=$(ASAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(ASAN_FLAGS)"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The cost of an exchange and of a hold step (Google Benchmark).
bench: build
	$(BUILD)/bench/gyrotap_bench

# The real module against the virtual gyro, in a fresh folder under $(BUILD).
demo: build
	tools/demo.sh $(BUILD)

# The module built for GNU Octave (build/octave/gyrotap.mex) and its tests
# in Octave; fails when Octave or its development files are missing.
octave: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L octave --no-tests=error

# The Windows module and programs, cross-built with mingw-w64, all in
# $(WIN_BUILD)/bin: gyrotap.mexw64, libmx.dll, libmex.dll, gyrotap-sim.exe,
# gyrotap-check.exe.
WIN_BUILD ?= build-win
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(WIN_BUILD) -j $(JOBS)
	@echo "Windows files in $(WIN_BUILD)/bin:" && ls $(WIN_BUILD)/bin

clean:
	rm -rf $(BUILD)
