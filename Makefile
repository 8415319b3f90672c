# Fronts CMake: `make demo` builds plyx and runs it on the example,
# `make check` builds and runs every test, then lint, the suite under the
# sanitizers and each fuzzer for 20 s. Both first install what a fresh
# Debian 12 machine lacks.

BUILD    ?= build/release
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make libcjson-dev libgtest-dev libbenchmark-dev \
            valgrind clang libclang-rt-14-dev clang-format clang-tidy \
            dpkg-dev groff-base time mawk perl

.PHONY: all deps build demo check clean

all: build

# Installs the missing packages when run as root; otherwise names them in
# the one command that would, and stops.
deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cd examples && ../$(BUILD)/plyx table.txt

check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory lint check-asan check-fuzz

clean:
	rm -rf build

# --- Sanitizers and fuzzing ----------------------------------------------------
# check-asan: the whole suite built with ASan and UBSan (preset asan).
# fuzz: each libFuzzer target for FUZZ_SECONDS; check-fuzz: for 20 s each.
FUZZ_SECONDS ?= 60

.PHONY: check-asan fuzz-build fuzz check-fuzz

check-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz

fuzz: fuzz-build
	bash fuzz/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS)

check-fuzz: fuzz-build
	bash fuzz/run_fuzzers.sh build/fuzz 20

# --- Speed -----------------------------------------------------------------------
# bench: plyx against a mawk script, a perl one-liner and cat on generated
# tables (kept in build/bench between runs; ROUNDS=n to change the 5 rounds).
# perftest: the micro-benchmarks of the reader and the writer.
.PHONY: bench perftest

bench: build
	bash bench/plyx_bench.sh $(BUILD)/plyx build/bench

perftest: build
	$(BUILD)/row_reader_perftest
	$(BUILD)/table_writer_perftest

# --- Install, package, lint -------------------------------------------------------
# install: bin/plyx, the manual page and share/doc/plyx under PREFIX, below
# DESTDIR when given (make install DESTDIR=/tmp/stage).
# package: the Debian package, $(BUILD)/plyx_<version>_<arch>.deb.
# lint: clang-format and clang-tidy in check mode over the tracked sources.
PREFIX ?= /usr/local

.PHONY: install package lint

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	cd $(BUILD) && cpack -G DEB

# The fuzz targets are compiled only in the fuzz build, so its compile
# commands are needed too; configuring it is enough.
lint: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --preset fuzz > /dev/null
	JOBS=$(JOBS) bash .ci/lint $(BUILD) build/fuzz
