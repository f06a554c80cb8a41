# Thin wrapper over CMake. `make` builds, `make test` builds and runs every
# suite, `make demo` renders the example site, `make windows` cross-builds,
# `make package` makes the release packages in dist/.
BUILD ?= build
WINBUILD ?= build-win
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKEFLAGS ?=

.PHONY: all build test demo webscripts windows wintest bench package packagetools clean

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

# The zip and the installer from the Windows build, the tarball and the .deb
# from the native one, with their checksums beside them; the Scoop and winget
# manifests point at RELEASEURL, where the files are uploaded.
DIST ?= dist
VERSION := $(shell awk '/^project.vantrel VERSION / {print $$3}' CMakeLists.txt)
RELEASEURL ?= https://example.org/vantrel/releases/download/v$(VERSION)
PACKAGETOOLS = cmark-gfm:cmark-gfm makensis:nsis dpkg-deb:dpkg-dev
package: packagetools build windows
	@for b in $(BUILD) $(WINBUILD); do test -f $$b/guide.html || { \
	  echo "make package: $$b/guide.html was not made (configured before cmark-gfm was installed? remove $$b)" >&2; \
	  exit 1; }; done
	rm -rf $(DIST) $(BUILD)/packages $(WINBUILD)/packages $(WINBUILD)/installer && mkdir -p $(DIST)
	cd $(BUILD) && cpack -G "TGZ;DEB" -B packages
	cd $(WINBUILD) && cpack -G ZIP -B packages
	cmake --install $(WINBUILD) --component portable --strip --prefix $(WINBUILD)/installer/root >/dev/null
	python3 packaging/release.py nsislists $(abspath $(WINBUILD))/installer/root $(WINBUILD)/installer
	makensis -V2 -DVERSION=$(VERSION) -DROOT=$(abspath $(WINBUILD))/installer/root \
	  -DLISTS=$(abspath $(WINBUILD))/installer -DOUTFILE=$(abspath $(DIST))/vantrel-$(VERSION)-setup.exe \
	  packaging/vantrel.nsi
	cp $(BUILD)/packages/vantrel* $(WINBUILD)/packages/vantrel* $(DIST)/
	python3 packaging/release.py manifests $(DIST) $(VERSION) $(RELEASEURL)
	cd $(DIST) && sha256sum vantrel-* vantrel_* >SHA256SUMS
	$(MAKE) vsix

# Every tool a package needs, before anything is built: a package without
# its guide or an installer must not come out.
packagetools:
	@for t in $(PACKAGETOOLS); do command -v $${t%%:*} >/dev/null 2>&1 || { \
	  echo "make package: $${t%%:*} is missing (Debian package $${t#*:})" >&2; exit 1; }; done

# The VS Code extension (editors/vscode), with vsce from its committed lock file.
.PHONY: vsix
vsix:
	editors/vscode/makevsix $(BUILD)/vscode $(DIST)

clean:
	rm -rf $(BUILD) $(WINBUILD) build-asan $(DIST)
