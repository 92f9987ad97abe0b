# The README's commands: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test demo windows octave clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The real module against the virtual gyro, in a fresh folder under $(BUILD).
demo: build
	tools/demo.sh $(BUILD)

# The module built for GNU Octave (build/octave/gyrotap.mex) and its tests
# in Octave; fails when Octave or its development files are missing.
octave: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L octave --no-tests=error

# The Windows module and programs, cross-built with mingw-w64.
WIN_BUILD ?= build-win
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(WIN_BUILD) -j $(JOBS)

clean:
	rm -rf $(BUILD)
