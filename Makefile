# Drives CMake with Ninja in out-of-tree build folders under build/.
#   make demo    install what is missing, build, and run the example server and client
#   make test    install what is missing, build and run every test
#   make bench   the benchmarks, in a release build
#   make fuzz    build the fuzz targets with clang and the sanitizers, run each FUZZ_SECONDS
#   make install PREFIX=/some/where   builds and installs the libraries, headers and programs
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
CFGSVR_WERROR ?= OFF
JOBS ?= $(shell nproc)

.PHONY: all demo deps build test test-release test-asan test-tsan test-valgrind fuzz bench install \
        clean

all: build

deps:
	@scripts/install-deps.sh test

demo:
	@JOBS=$(JOBS) scripts/demo.sh

# A build with its tests, configured every time: make demo and make install may have
# configured the same folder without them where the test packages were missing. The
# benchmarks are built in the release build only, the one make bench runs; a sanitizer
# build of them is a configure away (cmake --preset asan -DCFGSVR_BUILD_BENCHMARKS=ON).
configure-%:
	@scripts/install-deps.sh test
	cmake --preset $* -DCFGSVR_WERROR=$(CFGSVR_WERROR) -DCFGSVR_BUILD_TESTS=ON \
	  -DCFGSVR_BUILD_BENCHMARKS=$(if $(filter release,$*),ON,OFF) >/dev/null

build-%: configure-%
	cmake --build build/$* -j $(JOBS)

build: build-release

# Each configuration's tests print one line, "CONFIG: N passed, M failed, K skipped"; their output
# stays in build/CONFIG/test.log (build/valgrind/ for valgrind) unless a test fails.
test-release: build-release
	@scripts/run-tests.sh release build/release -j $(JOBS) --timeout 300

# The sanitizer builds keep line tables alone (-g1): their reports still name file and line,
# and they build a fifth faster than with full debug information.
test-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/run-tests.sh asan build/asan -j $(JOBS) --timeout 300

test-tsan: build-tsan
	@TSAN_OPTIONS=halt_on_error=1 scripts/run-tests.sh tsan build/tsan -j $(JOBS) --timeout 300

# Every test binary of the release build once more under valgrind: no descriptor may be
# left open at exit that the process did not inherit. Counts runs, not test cases: the
# binaries that cross processes run on the shared-memory path and again on the socket path.
SOCKET_PATH_TESTS = transport_test robustness_test runtime_test examples_programs_test
test-valgrind: build-release
	@LOG_DIR=build/valgrind SOCKET_PATH_TOO="$(SOCKET_PATH_TESTS)" \
	  scripts/valgrind-check.sh $(wildcard build/release/tests/*/*_test)

# clang's thread-safety analysis over the runtime's sources, warnings as errors: every
# member a lock guards is used with it held (clang comes with the fuzzers' packages).
test-thread-safety:
	@scripts/install-deps.sh fuzz
	@scripts/check-thread-safety.sh

# Every configuration runs even when one fails; the summary comes last, a line for each.
TEST_CONFIGS = thread-safety release asan tsan valgrind
test:
	@rm -f $(TEST_CONFIGS:%=build/%/test-summary.txt); status=0; \
	for c in $(TEST_CONFIGS); do $(MAKE) --no-print-directory test-$$c || status=1; done; \
	echo; echo "== make test =="; \
	for c in $(TEST_CONFIGS); do \
	  cat build/$$c/test-summary.txt 2>/dev/null || echo "$$c: did not run (see above)"; \
	done; \
	exit $$status

# Every libFuzzer target, FUZZ_SECONDS each, failing on any finding. Only the fuzzers are
# built in build/fuzz, not the programs.
FUZZ_TARGETS = stub_transaction record_read proxy_reply transport_message transport_session \
               transport_client transport_ring
build/fuzz/build.ninja:
	@scripts/install-deps.sh fuzz
	cmake --preset fuzz -DCFGSVR_WERROR=$(CFGSVR_WERROR) >/dev/null

fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS) --target $(FUZZ_TARGETS:%=%_fuzzer)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers.sh $(FUZZ_TARGETS)

bench: build-release
	build/release/bench/cfgsvr_bench

# Builds what it installs and nothing else: the libraries, cfgsvr and the examples.
# Without the test packages, the release build is configured without its tests.
install:
	@scripts/install-deps.sh build
	@tests=; scripts/install-deps.sh --check test || tests="-DCFGSVR_BUILD_TESTS=OFF -DCFGSVR_BUILD_BENCHMARKS=OFF"; \
	cmake --preset release -DCFGSVR_WERROR=$(CFGSVR_WERROR) $$tests >/dev/null
	cmake --build build/release -j $(JOBS) --target cfgsvr_installed
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build
