# Builds the three editions into dist/ and runs the tests.
#   make         build every edition (dist/win32, dist/win64, dist/linux-x64)
#   make demo    build, then run the sample job
#   make check   build, then run every test
#   make bench   build, then run the startup benchmark (bench/bench.py)
# Each target first installs what it needs (scripts/setup.sh; quiet when done).

BUILD := build
DIST := dist
CMAKE := cmake
GENERATOR := -G Ninja
JOBS ?= $(shell nproc)

# The cmake arguments of each build directory. The editions' directories
# (win32, win64, linux-x64) build what goes into dist/; the win64 one also
# the test helpers the Windows integration tests run, and the linux-x64 one
# also the host's unit tests, whose targets change nothing of how the shipped
# executables are built. The Windows unit tests need the posix thread model
# (GoogleTest uses std::mutex), the product is built with win32 threads: they
# have a directory of their own.
#
# The pack tools (linux-x64, win64) carry the five launchers of dist/,
# embedded when they are linked: the launchers are built and copied to dist/
# first (target launchers), then the tools in the same build directories.
CARRIED := -DTOVALIN_LAUNCHERS=$(abspath $(DIST))
WIN32_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
WIN64_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel $(CARRIED)
LINUX_ARGS := -DCMAKE_BUILD_TYPE=Release -DTOVALIN_TESTS=ON $(CARRIED)
TESTS_WIN64_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DMINGW_THREADS=posix \
	-DCMAKE_BUILD_TYPE=Debug -DTOVALIN_TESTS=ON
SANITIZE_ARGS := -DCMAKE_BUILD_TYPE=Debug -DTOVALIN_TESTS=ON -DTOVALIN_SANITIZE=ON
FUZZ_ARGS := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALIN_FUZZ=ON
# Seconds each fuzz target runs in fuzz-smoke, and how many run at a time.
FUZZ_SECONDS ?= 15
FUZZ_PARALLEL ?= $(JOBS)

.PHONY: all setup build build-win32 build-win64 build-linux build-linux-tests \
	build-tests-win64 launchers build-pack-linux build-pack-win64 dist demo check check-build check-run unit-tests wine-unit-tests \
	integration-tests bench clean

all: dist

setup:
	@scripts/setup.sh

# Configures build directory $(1) with the cmake arguments $(2), again from
# scratch when they differ from those it was configured with, then builds the
# targets $(3) in it.
define build_dir
	@mkdir -p $(1)
	@if ! test -f $(1)/build.ninja || ! echo '$(2)' | cmp -s - $(1)/configured-with; then \
	  rm -rf $(1)/CMakeCache.txt $(1)/CMakeFiles $(1)/configured-with; \
	  $(CMAKE) -S . -B $(1) $(GENERATOR) $(2) >/dev/null && \
	  echo '$(2)' >$(1)/configured-with; \
	fi
	@$(CMAKE) --build $(1) -j $(JOBS) --target $(3)
endef

build: build-win32 build-win64 build-linux

# The 32-bit stand-in is built only to check that it compiles and exports
# its entry point right; the tests load the 64-bit one.
build-win32: setup
	$(call build_dir,$(BUILD)/win32,$(WIN32_ARGS),tovalin tovalinw standin)

build-win64: setup
	$(call build_dir,$(BUILD)/win64,$(WIN64_ARGS),tovalin tovalinw standin standin_dependent tovalindep rawrun verinfo)

build-linux: setup
	$(call build_dir,$(BUILD)/linux-x64,$(LINUX_ARGS),tovalin)

# The unit tests in the linux-x64 directory, after the edition: one directory
# is never built by two of these at once.
build-linux-tests: build-linux
	$(call build_dir,$(BUILD)/linux-x64,$(LINUX_ARGS),unit_tests pack_tests)

build-tests-win64: setup
	$(call build_dir,$(BUILD)/tests-win64,$(TESTS_WIN64_ARGS),unit_tests)

# The launchers as shipped (stripped), which the pack tools then carry. A
# copy that is already the same is not made again, so the tools are not
# relinked for nothing.
launchers: build
	@mkdir -p $(DIST)/win32 $(DIST)/win64 $(DIST)/linux-x64
	@for edition in win32 win64; do \
	  for exe in tovalin.exe tovalinw.exe; do \
	    scripts/strip-copy.sh $(BUILD)/$$edition/$$exe $(DIST)/$$edition/$$exe; \
	  done; \
	done
	@scripts/strip-copy.sh $(BUILD)/linux-x64/tovalin $(DIST)/linux-x64/tovalin

build-pack-linux: launchers
	$(call build_dir,$(BUILD)/linux-x64,$(LINUX_ARGS),tovalin-pack)

build-pack-win64: launchers
	$(call build_dir,$(BUILD)/win64,$(WIN64_ARGS),tovalin-pack)

dist: build-pack-linux build-pack-win64
	@scripts/strip-copy.sh $(BUILD)/linux-x64/tovalin-pack $(DIST)/linux-x64/tovalin-pack
	@scripts/strip-copy.sh $(BUILD)/win64/tovalin-pack.exe $(DIST)/win64/tovalin-pack.exe
	@echo "dist: $$(cd $(DIST) && find . -type f | sort | tr '\n' ' ')"

demo: dist
	@scripts/demo.sh

# A runaway unit test fails by its name rather than stalling or swapping the
# machine: ctest ends one that runs longer than UNIT_TEST_SECONDS, and each
# may map at most UNIT_TEST_MEMORY KiB (they need well under 128 MiB). The
# sanitized run has no such limit: AddressSanitizer maps terabytes of shadow.
UNIT_TEST_SECONDS ?= 60
UNIT_TEST_MEMORY ?= 1048576

unit-tests: build-linux-tests
	cd $(BUILD)/linux-x64 && ulimit -v $(UNIT_TEST_MEMORY) && \
	  ctest --output-on-failure --timeout $(UNIT_TEST_SECONDS)

wine-unit-tests: build-tests-win64
	scripts/run-wine-unit-tests.sh $(BUILD)/tests-win64

integration-tests: dist
	pytest-3 -q -p no:cacheprovider tests/integration

bench: dist
	python3 bench/bench.py

# Hardening: the host tests again under AddressSanitizer, LeakSanitizer and
# UBSan (tests/sanitize/run.sh), and a short run of every fuzz target
# (fuzz/run.sh).
.PHONY: sanitize-build sanitize-tests sanitize-integration-tests fuzz-build fuzz-smoke

sanitize-build: setup
	$(call build_dir,$(BUILD)/sanitize-linux,$(SANITIZE_ARGS),all)

sanitize-tests: sanitize-build
	tests/sanitize/run.sh unit $(BUILD)/sanitize-linux

sanitize-integration-tests: sanitize-build
	tests/sanitize/run.sh integration $(BUILD)/sanitize-linux

fuzz-build: setup
	$(call build_dir,$(BUILD)/fuzz,$(FUZZ_ARGS),fuzz_targets)

fuzz-smoke: fuzz-build
	fuzz/run.sh smoke $(BUILD)/fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# check builds every directory it needs at once (each with JOBS compiler
# processes, JOBS directories at a time: one's configuring and linking leave
# the cores to another's compiling), then runs the test phases side by side,
# JOBS at a time: each has its own Wine prefix, display, ports and scratch
# folders, and much of a phase's time is spent waiting on Wine and the VMs.
# The slowest directories and phases come first; each phase's output is shown
# whole when it ends.
check: setup
	@$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target check-build
	@$(MAKE) --no-print-directory dist
	@$(MAKE) --no-print-directory -j $(JOBS) --output-sync=target check-run

check-build: sanitize-build build-tests-win64 build-linux-tests fuzz-build build-win64 build-win32

check-run: integration-tests sanitize-integration-tests unit-tests wine-unit-tests \
	sanitize-tests fuzz-smoke

clean:
	rm -rf $(BUILD) $(DIST)
