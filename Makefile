# The two commands of the README: `make run` and `make test`.
# BUILD_DIR / INSTALL_DIR can be overridden so that several checkouts
# (or worktrees) build side by side without sharing a build directory.
BUILD_DIR   ?= build
INSTALL_DIR ?= $(CURDIR)/install
JOBS        ?= $(shell nproc)

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps configure build install run test clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_INSTALL_PREFIX=$(INSTALL_DIR) >/dev/null

# What is installed: the servers, the programs, the libraries and their
# files (the test programs are built by `make test`).
build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

install: build
	@cmake --install $(BUILD_DIR) >/dev/null

# A cluster in $(BUILD_DIR)/data (made on first use), its server, and zqsh
# on it; leaving zqsh stops the server.
run: install
	@scripts/make-run $(INSTALL_DIR) $(BUILD_DIR)

# The test programs are built, then every test runs.  Run as root, the
# tests run the servers and programs as the unprivileged account, which
# must reach the checkout and its trees (scripts/account-access).
test: install
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zq_tests
	@scripts/account-access "make test" "$(CURDIR)" "$(abspath $(BUILD_DIR))" "$(INSTALL_DIR)"
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Benchmarks: configured in a build directory of their own (so the option
# never reaches the one `make test` uses), built, and each program run once;
# each program's results go to bench/<program>.json, and the ratio of every
# benchmark to its reference measured in the same run is printed at the end.
# A run that measured nothing (BENCH_ARGS=--benchmark_filter=... matching no
# benchmark of a program) leaves that program's earlier results in place.
BENCH_BUILD_DIR ?= $(BUILD_DIR)-bench
.PHONY: bench
bench: deps
	@cmake -S . -B $(BENCH_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_INSTALL_PREFIX=$(INSTALL_DIR) -DZQ_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD_DIR) -j $(JOBS) --target zq_bench
	@set -e; for b in $(BENCH_BUILD_DIR)/bench/bench_*; do \
	    [ -x "$$b" ] || continue; n=$$(basename $$b); echo "== $$n"; \
	    "$$b" --benchmark_out=bench/$$n.json.new --benchmark_out_format=json \
	        $(BENCH_ARGS); \
	    if [ -f bench/$$n.json.new ]; then \
	        python3 bench/ratios.py --keep-if-run bench/$$n.json.new bench/$$n.json; fi; done
	@python3 bench/ratios.py bench/bench_*.json

# Side by side with the systems users would pick instead (SQLite always,
# MariaDB when `scripts/install-deps --peers` could install it): the
# driver starts and stops every server itself; PEERS_SCALE=10 is the full
# size (10M-row table), 1 a tenth; PEERS_ARGS go to the driver.
PEERS_SCALE ?= 10
PEERS_ARGS ?=
# Debian's own Python, which has the MariaDB client module installed beside it.
PEERS_PYTHON ?= /usr/bin/python3
.PHONY: bench-peers
bench-peers: install
	@scripts/install-deps --peers || echo "bench-peers: could not install MariaDB; measuring without it"
	@$(PEERS_PYTHON) bench/peers/run.py --install $(INSTALL_DIR) --scale $(PEERS_SCALE) $(PEERS_ARGS)

# Fuzzing: the harnesses of tests/fuzz/, built with clang, libFuzzer and the
# address and undefined-behaviour sanitizers in a build directory of their
# own, each run for FUZZ_SECONDS (FUZZ_HARNESSES="fuzz_sql ..." picks some).
FUZZ_BUILD_DIR ?= $(BUILD_DIR)-fuzz
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES ?=
.PHONY: fuzz
fuzz:
	@scripts/install-deps --fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_INSTALL_PREFIX=$(INSTALL_DIR) -DZQ_BUILD_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target zq_fuzz
	@tests/fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_HARNESSES)

# The sanitizer run: the same tests against a build with the address and
# undefined-behaviour sanitizers (server, modules, clients, tests) in a build
# directory and installed tree of their own.  A finding aborts the process
# with its report (a server's goes to its log; the test harnesses fail a test
# whose server log holds one).  Leak reports are off: processes end without
# freeing what lives as long as they do.
SANITIZE_BUILD_DIR ?= $(BUILD_DIR)-sanitize
SANITIZE_INSTALL_DIR ?= $(CURDIR)/install-sanitize
SANITIZER_OPTIONS := detect_leaks=0:halt_on_error=1:abort_on_error=0:exitcode=86:print_stacktrace=1
.PHONY: test-sanitize
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_INSTALL_PREFIX=$(SANITIZE_INSTALL_DIR) -DZQ_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	@cmake --install $(SANITIZE_BUILD_DIR) >/dev/null
	@cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS) --target zq_tests
	@scripts/account-access "make test-sanitize" "$(CURDIR)" "$(abspath $(SANITIZE_BUILD_DIR))" \
	    "$(SANITIZE_INSTALL_DIR)"
	@cd $(SANITIZE_BUILD_DIR) && ZQ_SANITIZED=1 ASAN_OPTIONS=$(SANITIZER_OPTIONS) \
	    UBSAN_OPTIONS=$(SANITIZER_OPTIONS) ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(INSTALL_DIR) $(BENCH_BUILD_DIR) $(FUZZ_BUILD_DIR) \
	    $(SANITIZE_BUILD_DIR) $(SANITIZE_INSTALL_DIR)
