# Two entry points that do all the set-up on a fresh machine:
#   make demo   builds Brimlo and runs its main job on the simulated controller
#   make test   builds every preset and runs every test, native and under Wine
# Both call scripts/setup first, which installs what is missing.

JOBS ?= $(shell nproc)
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: setup demo test test-linux test-asan test-windows test-fuzz bench clean

setup:
	bash scripts/setup

build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

demo: build-linux
	bash scripts/demo

test-linux: build-linux
	ctest --test-dir build/linux $(CTEST_FLAGS)

test-asan: build-linux-asan
	ctest --test-dir build/linux-asan $(CTEST_FLAGS)

# A test that fails under Wine is run once more: Wine now and then fails to
# start a program when many start at once. A real fault fails both times.
test-windows: build-windows
	ctest --test-dir build/windows $(CTEST_FLAGS) --repeat until-pass:2

# The fuzz targets, each run for FUZZ_SECONDS over its corpus in fuzz/corpus.
FUZZ_SECONDS ?= 30
test-fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_device_manager fuzz_hex_parser fuzz_tfw_container
	bash fuzz/run build/fuzz $(FUZZ_SECONDS)

test: test-linux test-asan test-windows test-fuzz

bench: build-bench
	bash bench/run

clean:
	rm -rf build
