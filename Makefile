# Thin wrapper over CMake. `make` builds, `make test` builds and runs every
# suite, `make demo` renders the example site, `make windows` cross-builds,
# `make package` makes the release packages in dist/.
BUILD ?= build
WINBUILD ?= build-win
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKEFLAGS ?=

.PHONY: all build test demo webscripts windows wintest bench package clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKEFLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure
	@if [ -x tests/browser/run ]; then tests/browser/run $(BUILD)/vantrel; fi

# Only the program and the scripts the example's pages load: no tests.
demo: webscripts
	cmake --build $(BUILD) -j $(JOBS) --target vantrel
	cd examples/site && ../../$(BUILD)/vantrel

# htmx and Alpine.js from npm (third_party/package-lock.json) into webscripts/
# beside the programs and the example site's public/js/.
webscripts:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKEFLAGS)
	cmake --build $(BUILD) --target webscripts

windows:
	cmake -S . -B $(WINBUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKEFLAGS)
	cmake --build $(WINBUILD) -j $(JOBS)

wintest: windows
	ctest --test-dir $(WINBUILD) --output-on-failure

bench: build
	@if [ -x bench/run ]; then bench/run $(BUILD)/vantrel; else echo "The benchmarks arrive with a later change."; fi

# The zip from the Windows build, the tarball and the .deb from the native
# one, with their checksums beside them.
DIST ?= dist
package: build windows
	rm -rf $(DIST) $(BUILD)/packages $(WINBUILD)/packages && mkdir -p $(DIST)
	cd $(BUILD) && cpack -G "TGZ;DEB" -B packages
	cd $(WINBUILD) && cpack -G ZIP -B packages
	cp $(BUILD)/packages/vantrel* $(WINBUILD)/packages/vantrel* $(DIST)/
	cd $(DIST) && sha256sum vantrel* >SHA256SUMS
	$(MAKE) vsix

# The VS Code extension (editors/vscode), with vsce from its committed lock file.
.PHONY: vsix
vsix:
	editors/vscode/makevsix $(BUILD)/vscode $(DIST)

clean:
	rm -rf $(BUILD) $(WINBUILD) build-asan $(DIST)
