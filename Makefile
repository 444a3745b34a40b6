# Drives CMake with Ninja in out-of-tree build folders under build/.
#   make demo    install what is missing, build, and run the example server and client
#   make test    install what is missing, build and run every test
#   make bench   the benchmarks, in a release build
#   make fuzz    build the fuzz targets with clang and the sanitizers, run each FUZZ_SECONDS
#   make install PREFIX=/some/where
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
CFGSVR_WERROR ?= OFF
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j $(JOBS) --timeout 300

.PHONY: all demo deps build test test-release test-asan test-tsan test-valgrind fuzz bench install \
        clean

all: build

deps:
	@scripts/install-deps.sh

demo:
	@JOBS=$(JOBS) scripts/demo.sh

.PRECIOUS: build/%/build.ninja
build/%/build.ninja: | deps
	cmake --preset $* -DCFGSVR_WERROR=$(CFGSVR_WERROR) >/dev/null

build-%: build/%/build.ninja
	cmake --build build/$*

build: build-release

test-release: build-release
	cd build/release && $(CTEST)

test-asan: build-asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

test-tsan: build-tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST)

# Every test binary of the release build once more under valgrind: no descriptor may be
# left open at exit that the process did not inherit.
test-valgrind: build-release
	scripts/valgrind-check.sh $(wildcard build/release/tests/*/*_test)

test: test-release test-asan test-tsan test-valgrind

# Every libFuzzer target, FUZZ_SECONDS each, failing on any finding. Only the fuzzers are
# built in build/fuzz, not the programs.
FUZZ_TARGETS = stub_transaction record_read proxy_reply transport_message transport_session \
               transport_client
fuzz: build/fuzz/build.ninja
	cmake --build build/fuzz --target $(FUZZ_TARGETS:%=%_fuzzer)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers.sh $(FUZZ_TARGETS)

bench: build-release
	build/release/bench/cfgsvr_bench

install: build-release
	cmake --install build/release --prefix $(PREFIX)

clean:
	rm -rf build
