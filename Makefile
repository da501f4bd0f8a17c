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

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

install: build
	@cmake --install $(BUILD_DIR) >/dev/null

run: install
	@$(INSTALL_DIR)/bin/zequanto --version

test: install
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(INSTALL_DIR)
