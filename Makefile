# Kordel Contester: the three developer commands. Everything else lives in CMake.
#   make run    build and start the Linux host (opens the page in a browser)
#   make test   install test dependencies, build Linux and Windows, run every test
#   make bench  benchmarks (not part of make test)
BUILD   ?= build
JOBS    ?= $(shell nproc)

.PHONY: run test bench build build-windows deps-build deps-test node-modules tsan clean

run: deps-build build
	$(BUILD)/kordel

test: deps-test node-modules build build-windows
	ctest --test-dir $(BUILD) --output-on-failure

bench: deps-test node-modules build build-windows
	bash bench/run.sh $(BUILD)

deps-build:
	bash scripts/bootstrap.sh build

deps-test:
	bash scripts/bootstrap.sh test

node-modules: node_modules/.package-lock.json

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

build:
	cmake --preset linux -B $(BUILD) -DKORDEL_EXE=$(abspath $(BUILD))/windows/kordel.exe
	cmake --build $(BUILD) -j $(JOBS)

build-windows:
	cmake --preset windows -B $(BUILD)/windows
	cmake --build $(BUILD)/windows -j $(JOBS)

# The host tests under ThreadSanitizer, in a build folder of their own.
tsan: deps-test
	cmake --preset tsan -B $(BUILD)-tsan
	cmake --build $(BUILD)-tsan -j $(JOBS) --target host_tests
	ctest --test-dir $(BUILD)-tsan -R '^host$$' --output-on-failure

clean:
	rm -rf $(BUILD) $(BUILD)-tsan
