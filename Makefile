# Convenience targets over CMake. `make run` converts the bundled demo score;
# `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test python-test deb asan-test tsan-test bench fuzz clean web web-serve web-test web-bench lsp-test vsix npm

all: build

build:
	@./scripts/ensure-tools
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tinkra examples/demo.mml $(BUILD)/demo.wav

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The Python package alone (make test runs it too): pip installs python/
# into a fresh virtual environment, offline, compiling its engine, and a
# wheel built from it into another.
python-test: build
	ctest --test-dir $(BUILD) --output-on-failure -L '^python$$'

# The Debian package, $(BUILD)/tinkra_VERSION_ARCH.deb, through CPack, and
# lintian's report on it, which fails on an error.
deb: build
	@./scripts/ensure-tools lintian
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/tinkra_*.deb

asan-test:
	@./scripts/ensure-tools
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINKRA_SANITIZE=ON -DTINKRA_WERROR=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests that run more than one thread, under ThreadSanitizer: those that
# carry the CTest label `threads` (tests/CMakeLists.txt gives it to every
# suite that runs threads in its own process or in the program it starts).
# The tests that end a run with a signal while it blocks in read() on a FIFO
# are left out: ThreadSanitizer holds the signal back until the call
# returns, and the restarted call never does.
TSAN_SKIP ?= ^(CommitPoint\.EveryTerminatingSignalRemovesTheUnfinishedFile|Watch\.ASignalLeavesTheLogWithWholeLinesOnly)$$
tsan-test:
	@./scripts/ensure-tools
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTINKRA_TSAN=ON -DTINKRA_WERROR=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 $$TSAN_OPTIONS" ctest --test-dir $(TSAN_BUILD) \
	  --output-on-failure -j $(JOBS) -L '^threads$$' -E '$(TSAN_SKIP)'

bench: build
	./bench/run-bench $(BUILD)

# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	@./scripts/ensure-tools clang
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTINKRA_FUZZ=ON -DTINKRA_SANITIZE=ON -DTINKRA_TESTS=OFF -DTINKRA_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_score fuzz_renderers fuzz_command_line
	./scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The page: the converter compiled by emscripten into WEB_CORE_BUILD, the
# page's files put together in WEB_BUILD. `make web-serve` serves them on
# 127.0.0.1:WEB_PORT; `make web-test` runs the browser build's tests against
# the page built once more with its test hooks in WEB_TEST_BUILD, compares it
# with the program built in BUILD and leaves screenshots in WEB_TEST_OUTPUT.
WEB_CORE_BUILD ?= build/web-core
WEB_BUILD ?= build/web
WEB_TEST_BUILD ?= build/web-test-page
WEB_PORT ?= 8080
WEB_TEST_OUTPUT ?= build/web-test-output
web:
	@./scripts/ensure-web-tools
	./scripts/web-env emcmake cmake -S web -B $(WEB_CORE_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	./scripts/web-env cmake --build $(WEB_CORE_BUILD) -j $(JOBS) --target tinkra_web
	node web/build.mjs $(WEB_CORE_BUILD) $(WEB_BUILD)

web-serve: web
	@echo "serving the page at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_BUILD)

web-test: web build
	@./scripts/ensure-web-tools chromium
	node web/build.mjs $(WEB_CORE_BUILD) $(WEB_TEST_BUILD) --test
	cd web && TINKRA_WEB_DIR=$(abspath $(WEB_TEST_BUILD)) TINKRA_WEB_RELEASE_DIR=$(abspath $(WEB_BUILD)) \
	  TINKRA_WEB_CORE_DIR=$(abspath $(WEB_CORE_BUILD)) \
	  TINKRA_BINARY=$(abspath $(BUILD))/tinkra TINKRA_TEST_OUTPUT=$(abspath $(WEB_TEST_OUTPUT)) \
	  node --import ./tests/score-language-hook.mjs --test tests/*.test.mjs

# The npm package: an ES module over the same WebAssembly build, packed into
# NPM_BUILD/tinkra-VERSION.tgz, installed offline into a fresh project and
# tested there in node and, for its player, in headless Chromium.
NPM_BUILD ?= build/npm
npm: web build
	@./scripts/ensure-web-tools chromium
	node web/npm/pack.mjs $(WEB_CORE_BUILD) $(NPM_BUILD)
	cd web && TINKRA_NPM_DIR=$(abspath $(NPM_BUILD)) TINKRA_BINARY=$(abspath $(BUILD))/tinkra node --test npm/tests/

# The browser build's speed in headless Chromium beside the program's.
web-bench: web build
	@./scripts/ensure-web-tools chromium
	node web/build.mjs $(WEB_CORE_BUILD) $(WEB_TEST_BUILD) --test
	cd web && node bench/web-bench.mjs $(abspath $(WEB_TEST_BUILD)) $(abspath $(BUILD))/tinkra $(BENCH_RUNS)

# The language server driven by real clients: a JSON-RPC client from npm
# and a headless Neovim with the plugin of editors/nvim.
lsp-test: build
	@./scripts/ensure-lsp-tools tests/lsp
	cd tests/lsp && TINKRA_BINARY=$(abspath $(BUILD))/tinkra node --test --test-timeout=120000

# The VS Code extension, bundled by esbuild and packaged into
# editors/vscode/tinkra.vsix, and its tests: the package holds the files it
# needs and no more, its grammar the one the build made from the score
# language's table. The project names no public repository yet.
vsix: build
	@./scripts/ensure-lsp-tools editors/vscode
	cd editors/vscode && npx vsce package --allow-missing-repository --out tinkra.vsix
	cd editors/vscode && node --test test/

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WEB_CORE_BUILD) $(WEB_BUILD) $(WEB_TEST_BUILD) $(WEB_TEST_OUTPUT)
