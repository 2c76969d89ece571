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

# edition:build directory:cmake arguments
WIN32_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
WIN64_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
LINUX_ARGS := -DCMAKE_BUILD_TYPE=Release
TESTS_LINUX_ARGS := -DCMAKE_BUILD_TYPE=Debug -DTOVALIN_TESTS=ON
TESTS_WIN64_ARGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DMINGW_THREADS=posix \
	-DCMAKE_BUILD_TYPE=Debug -DTOVALIN_TESTS=ON
SANITIZE_ARGS := -DCMAKE_BUILD_TYPE=Debug -DTOVALIN_TESTS=ON -DTOVALIN_SANITIZE=ON
FUZZ_ARGS := -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVALIN_FUZZ=ON
# Seconds each fuzz target runs in fuzz-smoke.
FUZZ_SECONDS ?= 15

.PHONY: all setup build dist demo check unit-tests wine-unit-tests integration-tests bench clean

all: dist

setup:
	@scripts/setup.sh

# Configures a build directory once, then builds it.
define build_dir
	@test -f $(1)/build.ninja || $(CMAKE) -S . -B $(1) $(GENERATOR) $(2) >/dev/null
	@$(CMAKE) --build $(1) -j $(JOBS) $(3)
endef

build: setup
	$(call build_dir,$(BUILD)/win32,$(WIN32_ARGS))
	$(call build_dir,$(BUILD)/win64,$(WIN64_ARGS))
	$(call build_dir,$(BUILD)/linux-x64,$(LINUX_ARGS))

dist: build
	@mkdir -p $(DIST)/win32 $(DIST)/win64 $(DIST)/linux-x64
	@for edition in win32 win64; do \
	  for exe in tovalin.exe tovalinw.exe; do \
	    scripts/strip-copy.sh $(BUILD)/$$edition/$$exe $(DIST)/$$edition/$$exe; \
	  done; \
	done
	@scripts/strip-copy.sh $(BUILD)/linux-x64/tovalin $(DIST)/linux-x64/tovalin
	@if [ -f $(BUILD)/linux-x64/tovalin-pack ]; then \
	  cp $(BUILD)/linux-x64/tovalin-pack $(DIST)/linux-x64/tovalin-pack; fi
	@echo "dist: $$(cd $(DIST) && find . -type f | sort | tr '\n' ' ')"

demo: dist
	@scripts/demo.sh

unit-tests: setup
	$(call build_dir,$(BUILD)/tests-linux,$(TESTS_LINUX_ARGS))
	cd $(BUILD)/tests-linux && ctest --output-on-failure

wine-unit-tests: setup
	$(call build_dir,$(BUILD)/tests-win64,$(TESTS_WIN64_ARGS))
	scripts/run-wine-unit-tests.sh $(BUILD)/tests-win64

integration-tests: dist
	pytest-3 -q -p no:cacheprovider tests/integration

check: dist unit-tests wine-unit-tests integration-tests

bench: dist
	python3 bench/bench.py

# Hardening: the host tests again under AddressSanitizer, LeakSanitizer and
# UBSan (tests/sanitize/run.sh), and a short run of every fuzz target
# (fuzz/run.sh). These add their prerequisites to check.
.PHONY: sanitize-build sanitize-tests sanitize-integration-tests fuzz-build fuzz-smoke

sanitize-build: setup
	$(call build_dir,$(BUILD)/sanitize-linux,$(SANITIZE_ARGS))

sanitize-tests: sanitize-build
	tests/sanitize/run.sh unit $(BUILD)/sanitize-linux

sanitize-integration-tests: sanitize-build
	tests/sanitize/run.sh integration $(BUILD)/sanitize-linux

fuzz-build: setup
	$(call build_dir,$(BUILD)/fuzz,$(FUZZ_ARGS),--target fuzz_targets)

fuzz-smoke: fuzz-build
	fuzz/run.sh smoke $(BUILD)/fuzz $(FUZZ_SECONDS)

check: sanitize-tests sanitize-integration-tests fuzz-smoke

clean:
	rm -rf $(BUILD) $(DIST)
