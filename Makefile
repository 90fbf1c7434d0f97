# Quick start: `make demo` runs the main job, `make test` runs every test.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
CMAKE_GEN  := -G Ninja
export CCACHE_BASEDIR := $(CURDIR)

# Installation: make install [PREFIX=/usr/local] [DESTDIR=staging root]
PREFIX       ?= /usr/local
BINDIR       ?= $(PREFIX)/bin
MANDIR       ?= $(PREFIX)/share/man
BASH_COMPDIR ?= $(PREFIX)/share/bash-completion/completions
# Debian's zsh reads vendor-completions below /usr, site-functions elsewhere.
ZSH_COMPDIR  ?= $(if $(filter /usr,$(PREFIX)),$(PREFIX)/share/zsh/vendor-completions,$(PREFIX)/share/zsh/site-functions)
FISH_COMPDIR ?= $(PREFIX)/share/fish/vendor_completions.d
INSTALLED    := $(BINDIR)/zorvan-compose $(MANDIR)/man1/zorvan-compose.1 \
                $(BASH_COMPDIR)/zorvan-compose $(ZSH_COMPDIR)/_zorvan-compose \
                $(FISH_COMPDIR)/zorvan-compose.fish

.PHONY: all deps build test format-check unit-test asan-test fuzz-test demo bench clean install install-files uninstall deb

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZC_SANITIZE=ON

asan-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure

fuzz-test:
	@scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZC_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD)
	scripts/run-fuzzers $(FUZZ_BUILD)

format-check: deps
	@scripts/check-format

test: format-check unit-test asan-test fuzz-test

# Only the executable it runs: the tests and benchmark tools come with `make build`.
demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target zorvan-compose
	@scripts/demo $(BUILD)

bench: build
	@scripts/install-deps --bench
	bench/run $(BUILD)

install: build install-files

# The files of a finished build, without building (the package script uses it).
install-files:
	install -D -m 0755 $(BUILD)/zorvan-compose $(DESTDIR)$(BINDIR)/zorvan-compose
	install -D -m 0644 $(BUILD)/zorvan-compose.1 $(DESTDIR)$(MANDIR)/man1/zorvan-compose.1
	install -D -m 0644 $(BUILD)/completion/zorvan-compose.bash $(DESTDIR)$(BASH_COMPDIR)/zorvan-compose
	install -D -m 0644 $(BUILD)/completion/zorvan-compose.zsh $(DESTDIR)$(ZSH_COMPDIR)/_zorvan-compose
	install -D -m 0644 $(BUILD)/completion/zorvan-compose.fish $(DESTDIR)$(FISH_COMPDIR)/zorvan-compose.fish

uninstall:
	rm -f $(addprefix $(DESTDIR),$(INSTALLED))

# zorvan-compose_<version>_<arch>.deb in the build directory
deb: build
	@scripts/install-deps --deb
	@scripts/build-deb $(BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
