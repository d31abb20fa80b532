# Two entry points that do all the set-up on a fresh machine:
#   make demo   builds Brimlo and runs its main job on the simulated controller
#   make test   builds every preset and runs every test, native and under Wine
# Both call scripts/setup first, which installs what is missing.

JOBS ?= $(shell nproc)
# The tests mostly wait on the simulated link, on Wine and on each other's
# processes, not on a core: at least 8 run side by side however few cores
# there are (on 2 cores the four presets' tests take 6 minutes so, 20 one
# a core at a time).
TEST_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 8 ? n : 8 )))
CTEST_FLAGS ?= --output-on-failure -j $(TEST_JOBS)

.PHONY: setup demo test test-linux test-asan test-tsan test-windows test-fuzz bench clean \
	run-linux run-asan run-tsan run-windows run-fuzz build-fuzz

setup:
	bash scripts/setup

build-%: setup
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)

# The demo runs brimlo-cli with the decoding library beside it, nothing else.
demo: setup
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS) --target brimlo-cli HIDTavik
	bash scripts/demo

# test-PRESET builds the preset and runs its tests; run-PRESET runs the tests
# of a preset that is built.
test-linux: build-linux
	@$(MAKE) --no-print-directory run-linux
run-linux:
	ctest --test-dir build/linux $(CTEST_FLAGS)

# Stack use after return is looked for too: a callback that outlives the
# frame it writes into shows only then.
test-asan: build-linux-asan
	@$(MAKE) --no-print-directory run-asan
run-asan:
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build/linux-asan $(CTEST_FLAGS)

# ThreadSanitizer over the tests labelled "threads" (the preset builds only
# their programs). Each process writes its reports to a file of its own,
# build/linux-tsan/tsan-report.PID: any such file fails the run, also one
# from a process whose exit code no test looks at (a manager in the
# background, a child process).
TSAN_REPORTS = build/linux-tsan/tsan-report.*
test-tsan: build-linux-tsan
	@$(MAKE) --no-print-directory run-tsan
run-tsan:
	rm -f $(TSAN_REPORTS)
	ctest --preset linux-tsan $(CTEST_FLAGS) || failed=1; \
	if ls $(TSAN_REPORTS) >/dev/null 2>&1; then cat $(TSAN_REPORTS); echo "ThreadSanitizer reported the above" >&2; failed=1; fi; \
	exit $${failed:-0}

# Wine now and then fails to start a program when many start at once:
# scripts/wine-run starts it again then, and only then, so that a test that
# fails now and then for a fault of its own shows it.
test-windows: build-windows
	@$(MAKE) --no-print-directory run-windows
run-windows:
	ctest --test-dir build/windows $(CTEST_FLAGS)

# The fuzz targets, each run for FUZZ_SECONDS over its corpus in fuzz/corpus.
FUZZ_SECONDS ?= 30
build-fuzz: setup
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS) --target fuzz_device_manager fuzz_hex_parser fuzz_tfw_container
test-fuzz: build-fuzz
	@$(MAKE) --no-print-directory run-fuzz
run-fuzz:
	bash fuzz/run build/fuzz $(FUZZ_SECONDS)

# Every preset, one after another. Running a preset's tests while the next
# one builds saves about a quarter on two cores, but the compiler's load then
# makes the tests that wait on the simulated link and on Wine miss their
# marks now and then; one at a time keeps every failure a real one.
#
# PRUNE=1 removes each preset's build once its tests have passed, so that
# the disk holds one build at a time (a failed preset's build stays, to be
# looked at); CI sets it.
test: setup
	@$(MAKE) --no-print-directory test-linux && $(call prune,linux)
	@$(MAKE) --no-print-directory test-asan && $(call prune,linux-asan)
	@$(MAKE) --no-print-directory test-tsan && $(call prune,linux-tsan)
	@$(MAKE) --no-print-directory test-windows && $(call prune,windows)
	@$(MAKE) --no-print-directory test-fuzz && $(call prune,fuzz)

prune = { [ "$(PRUNE)" != 1 ] || rm -rf build/$(1); }

bench: build-bench build-windows-bench
	bash bench/run

clean:
	rm -rf build
