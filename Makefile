# Kordel Contester: the three developer commands. Everything else lives in CMake.
#   make run    build and start the Linux host (opens the page in a browser)
#   make test   install test dependencies, build Linux and Windows, run every test
#   make bench  benchmarks (not part of make test)
#   make layers the page's folders import downward only, no cycles (also run by make test)
#   make fuzz   the host's parsers under libFuzzer, FUZZ_SECONDS (60) for each target
#   make asan / make tsan   the host tests under AddressSanitizer and UBSan / ThreadSanitizer
BUILD   ?= build
JOBS    ?= $(shell nproc)
# make run starts the host from here. The host keeps its data next to its executable (the log in
# Kordel-Data, saved EDI files in EDI files), so this folder lies outside every build folder and
# no target deletes it.
RUN_DIR ?= run
FUZZ_SECONDS ?= 60

.PHONY: run run-configure test bench layers build build-windows build-fuzz deps-build deps-test deps-fuzz node-modules tsan asan fuzz clean

# A build folder of its own with the tests off, so that running needs none of the test packages.
# The copy is renamed into place, which works while an earlier copy is still running.
run: deps-build run-configure
	cmake --build $(BUILD)/run -j $(JOBS) --target kordel
	mkdir -p $(RUN_DIR)
	cp $(BUILD)/run/kordel $(RUN_DIR)/kordel.tmp
	mv -f $(RUN_DIR)/kordel.tmp $(RUN_DIR)/kordel
	$(RUN_DIR)/kordel

# Also run by the tests (with GoogleTest hidden), so that make run cannot come to need it again.
run-configure:
	cmake --preset run -B $(BUILD)/run $(RUN_CMAKE_FLAGS)

# The three builds side by side (each one's long last unit and link leave a core idle that another
# fills), each build's output printed whole when it ends; then the tests, side by side as far as
# their resource locks allow.
test: deps-test node-modules
	$(MAKE) -j3 --output-sync=target build build-windows build-fuzz
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# No page file imports from a later folder, no import cycle or orphan, every file a module, one name on window.
layers: node-modules
	node scripts/layer-check.mjs

bench: deps-test node-modules build build-windows
	cmake --build $(BUILD) -j $(JOBS) --target benches
	bash bench/run.sh $(BUILD)

deps-build:
	bash scripts/bootstrap.sh build

deps-test:
	bash scripts/bootstrap.sh test

deps-fuzz:
	bash scripts/bootstrap.sh fuzz

node-modules: node_modules/.package-lock.json

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

build:
	cmake --preset linux -B $(BUILD) -DKORDEL_EXE=$(abspath $(BUILD))/windows/kordel.exe -DKORDEL_FUZZ_DIR=$(abspath $(BUILD))/fuzz
	cmake --build $(BUILD) -j $(JOBS)

build-windows:
	cmake --preset windows -B $(BUILD)/windows
	cmake --build $(BUILD)/windows -j $(JOBS)

# The fuzz targets: clang, libFuzzer, AddressSanitizer and UBSan, in a build folder of their own.
build-fuzz:
	cmake --preset fuzz -B $(BUILD)/fuzz
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_targets

# Each target for FUZZ_SECONDS; prints what was found (and fails when anything was).
fuzz: deps-fuzz build-fuzz
	bash scripts/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

# The host tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
asan: deps-test
	cmake --preset asan -B $(BUILD)-asan
	cmake --build $(BUILD)-asan -j $(JOBS) --target host_tests
	ctest --test-dir $(BUILD)-asan -R '^host$$' --output-on-failure

# The host tests under ThreadSanitizer, in a build folder of their own.
tsan: deps-test
	cmake --preset tsan -B $(BUILD)-tsan
	cmake --build $(BUILD)-tsan -j $(JOBS) --target host_tests
	ctest --test-dir $(BUILD)-tsan -R '^host$$' --output-on-failure

# Build folders only: the host's data in $(RUN_DIR) stays.
clean:
	rm -rf $(BUILD) $(BUILD)-tsan $(BUILD)-asan
