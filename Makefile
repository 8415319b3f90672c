# plyx's front door: it sets up a Debian machine, then hands over to CMake.
# `make help` lists the targets. BUILD=dir puts the Release build elsewhere
# than the release preset's directory, JOBS=n sets how many jobs run at once.

# The build directories are named in CMakePresets.json alone: preset_dir
# PRESET reads one from there. It needs CMake, which the targets install
# first, so it is read only where a recipe uses it, and then once.
preset_dir = $(shell cmake -P .ci/build-dir.cmake $(1))$(if $(filter-out 0,$(.SHELLSTATUS)),$(error \
             make: CMake could not read the build directory of preset $(1) from CMakePresets.json))
release_dir = $(eval release_dir := $(call preset_dir,release))$(release_dir)
fuzz_dir = $(eval fuzz_dir := $(call preset_dir,fuzz))$(fuzz_dir)

BUILD  ?= $(release_dir)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# The builds run by cmake --build are make's sub-makes; they need not say
# each time that they enter and leave the build directory.
MAKEFLAGS += --no-print-directory

# The Debian packages that building plyx needs are its build dependencies
# in debian/control (.ci/build-depends reads them for this architecture),
# with make and the compiler, which a package build takes from
# build-essential. `make`, `make demo` and `make install` need those of a
# build without the tests (profile nocheck), less debhelper; `make package`
# adds the packing tools; the checks take every build dependency and the
# tools of their own (lint, sanitizers, fuzzing, the package's checks, the
# benchmarks), which are no build dependency of the package.
build_depends   = $(shell bash .ci/build-depends $(1))$(if $(filter-out 0,$(.SHELLSTATUS)),$(error \
                  make: the build dependencies could not be read from debian/control))
BUILD_PACKAGES  = make g++ $(filter-out debhelper,$(call build_depends,nocheck))
PACK_PACKAGES   = make g++ build-essential dpkg-dev $(call build_depends,nocheck)
CHECK_PACKAGES  = make g++ build-essential dpkg-dev $(call build_depends) \
                  libbenchmark-dev clang libclang-rt-dev clang-format clang-tidy lintian \
                  devscripts time mawk perl acl attr e2fsprogs

# need PACKAGES: as root, installs those that are missing; as anyone else,
# names them and the command that root must run, and stops.
define need
@command -v dpkg-query > /dev/null || exit 0; \
missing=$$(for p in $(1); do \
  dpkg-query -W -f='$${Status}\n' $$p 2> /dev/null | grep -q ' installed$$' || printf ' %s' $$p; \
done); \
[ -z "$$missing" ] && exit 0; \
if [ "$$(id -u)" = 0 ]; then \
  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
else \
  echo "These Debian packages are missing:$$missing" >&2; \
  echo "Run this as root, then run make again:" >&2; \
  echo "  apt-get update && apt-get install -y --no-install-recommends$$missing" >&2; \
  exit 1; \
fi
endef

# The builds in $(BUILD) are configured through the release preset (in
# CMakePresets.json), whose binary directory -B replaces. A build
# configured by `make` alone leaves the tests out, as GoogleTest may be
# missing; `make check` turns them on, and later runs keep them.
release = cmake --preset release -B $(BUILD)
configure = $(release) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBUILD_TESTING=OFF)

.PHONY: all build demo install uninstall package clean help \
        check lint check-asan fuzz-build fuzz check-fuzz bench perftest check-fresh check-arch \
        check-package \
        deps-build deps-pack deps-check deps-cmake unlimited-address-space

all: build

##@ For users (these need only the build packages)

build: deps-build  ## build plyx in Release, in $(BUILD)
	$(configure)
	cmake --build $(BUILD) -j $(JOBS)

# The table goes to the terminal as plyx writes it, and then the verdict:
# the exact bytes of examples/table.expected, or a failure. Only the program
# is built, not the micro-benchmarks a full build adds.
demo: deps-build  ## build plyx, print the example table and check it
	$(configure)
	cmake --build $(BUILD) --target plyx -j $(JOBS)
	@out="$(abspath $(BUILD))/demo.out"; \
	(cd examples && "$(abspath $(BUILD))/plyx" table.txt) > "$$out"; status=$$?; cat "$$out"; \
	if [ $$status = 0 ] && cmp -s examples/table.expected "$$out"; then \
	  echo "make demo: the output matches examples/table.expected"; \
	else \
	  echo "make demo: the output does not match examples/table.expected (plyx exited $$status)" >&2; \
	  exit 1; \
	fi

# Installs what the last build made; it builds only when the program or its
# compressed documents are missing (nothing is built yet, or only make demo
# ran), so `sudo make install` after a user's `make` leaves the build alone.
built = [ -x $(BUILD)/plyx ] && [ -f $(BUILD)/doc/plyx.1.gz ] && [ -f $(BUILD)/doc/changelog.gz ]
# CMake's install_manifest.txt records only the last install, which may
# have been into a stage, so it is not left to mislead; uninstall works
# from the rules.
install: deps-cmake  ## install under PREFIX (/usr/local), below DESTDIR when given
	@$(built) || $(MAKE) build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@rm -f $(BUILD)/install_manifest.txt

# Removes exactly what `make install` puts there for this PREFIX and
# DESTDIR: the install rules are run into a scratch directory, and what
# they made there is removed from the real place.
uninstall: deps-cmake  ## remove what make install put under PREFIX and DESTDIR
	@$(built) || { echo "make uninstall: $(BUILD) holds no full build; run make first" >&2; exit 1; }
	@stage=$$(mktemp -d) && trap 'rm -rf -- "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" > /dev/null && \
	rm -f $(BUILD)/install_manifest.txt && cd "$$stage" && \
	find . ! -type d | sed 's/^\.//' | while read -r f; do rm -fv -- "$(DESTDIR)$$f"; done && \
	find . -depth -mindepth 1 -type d -path '*/plyx*' | sed 's/^\.//' | \
	  while read -r d; do rmdir -- "$(DESTDIR)$$d" 2> /dev/null || true; done

# The package is built by dpkg-buildpackage through debian/, from a copy
# of the tree in $(BUILD), without the tests (make check runs them).
package: deps-pack  ## build the Debian packages: $(BUILD)/plyx_<version>_<arch>.deb, its -dbgsym, the source
	JOBS=$(JOBS) bash .ci/package $(BUILD)

clean:  ## remove every build
	rm -rf build

# The texts name the build directory as $(BUILD); help shows its value, or
# where CMake is not installed yet to read it, what it is.
help: shown_build = $(if $(shell command -v cmake),$(BUILD),<the release preset's directory>)
help:  ## list the targets
	@awk -v build="$(shown_build)" 'BEGIN { FS = ":.*## " } /^##@/ { printf "\n%s\n", substr($$0, 5) } \
	  /^[a-z-]+:.*## / { gsub(/\$$\(BUILD\)/, build, $$2); printf "  make %-13s %s\n", $$1, $$2 }' \
	  $(MAKEFILE_LIST)

##@ For contributors (these add the check packages)

# Every tool a test needs is installed by now, so a test may not skip for
# want of one (PLYX_REQUIRE_TOOLS): a package missing from the lists fails.
check: unlimited-address-space deps-check  ## build, run every test, lint, the sanitizers and 20 s of fuzzing
	$(release) -DBUILD_TESTING=ON -DPLYX_REQUIRE_TOOLS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) lint check-asan check-fuzz

# The fuzz targets are compiled only in the fuzz build, so its compile
# commands are needed too; configuring it is enough.
lint: deps-check  ## clang-format and clang-tidy over the tracked sources
	$(release) -DBUILD_TESTING=ON
	cmake --preset fuzz > /dev/null
	JOBS=$(JOBS) bash .ci/lint $(BUILD) $(fuzz_dir)

check-asan: unlimited-address-space deps-check  ## the whole suite under ASan and UBSan (preset asan)
	cmake --preset asan -DPLYX_REQUIRE_TOOLS=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

fuzz-build: unlimited-address-space deps-check
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz

FUZZ_SECONDS ?= 60
fuzz: fuzz-build  ## run each fuzz target for FUZZ_SECONDS (60)
	bash fuzz/run_fuzzers.sh $(fuzz_dir) $(FUZZ_SECONDS)

check-fuzz: fuzz-build
	bash fuzz/run_fuzzers.sh $(fuzz_dir) 20

bench: deps-check build  ## time plyx against mawk, perl and cat; cat via a pipe and a file too (ROUNDS=n, 5)
	bash bench/plyx_bench.sh $(BUILD)/plyx build/bench

perftest: deps-check build  ## run the micro-benchmarks of the reader and the writer
	$(BUILD)/row_reader_perftest
	$(BUILD)/table_writer_perftest

check-fresh:  ## as root: make demo and make check on a bare Debian (SUITE=trixie for 13)
	bash .ci/check-fresh

check-package:  ## as root: build and check the Debian source package in bare Debian 12 and 13 roots (SUITE=...)
	bash .ci/check-package

check-arch:  ## as root: every Debian 12 architecture, i386 native, the rest under qemu (SUITE=trixie, ARCHES=...)
	bash .ci/check-arch

# A sanitized program reserves terabytes of address space as it starts, so
# under ulimit -v it aborts ("ReserveShadowMemoryRange failed"); the targets
# that build one say so at once instead, before anything is built.
unlimited-address-space:
	@limit=$$(ulimit -v); [ "$$limit" = unlimited ] || { \
	  echo "make: the sanitizer builds (check, check-asan, fuzz) need an unlimited address space, and ulimit -v is $$limit here: run ulimit -v unlimited, then make again" >&2; \
	  exit 1; }

deps-build:
	$(call need,$(BUILD_PACKAGES))

# install and uninstall build nothing of their own, but read the build
# directory from the presets and run the install rules, both with CMake.
deps-cmake:
	$(call need,cmake)

deps-pack:
	$(call need,$(PACK_PACKAGES))

deps-check:
	$(call need,$(CHECK_PACKAGES))
