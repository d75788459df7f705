# The two commands of the README: `make test` and `make demo`.
JOBS ?= 2
PRESETS := native native-asan win64 win32 fuzz
# Seconds each fuzz target runs: briefly in `make test`, as long as asked in
# `make fuzz` (e.g. make fuzz FUZZ_SECONDS=3600 FUZZ_TARGETS="lz_decoder").
FUZZ_SMOKE_SECONDS ?= 10
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?=

.PHONY: test demo build bootstrap bench clean sizes fuzz dist dist-check $(addprefix build-,$(PRESETS))

bootstrap:
	@sh scripts/bootstrap.sh

$(addprefix build-,$(PRESETS)): build-%: bootstrap
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j$(JOBS)

build: $(addprefix build-,$(PRESETS))

test: build
	ctest --test-dir build/native --output-on-failure
	ctest --test-dir build/native-asan --output-on-failure
	sh scripts/wine-tests.sh build/win64
	sh scripts/check-modules.sh
	sh scripts/fuzz-smoke.sh $(FUZZ_SMOKE_SECONDS)
	@$(MAKE) --no-print-directory sizes

fuzz: build-fuzz
	nice -n 19 sh scripts/fuzz-smoke.sh $(FUZZ_SECONDS) $(FUZZ_TARGETS)

sizes:
	@for f in build/native/qbxsfx build/win64/qbxsfx.exe build/win32/qbxsfx.exe \
	          build/win64/qbxsfx-admin.exe build/win32/qbxsfx-admin.exe; do \
	  [ -f $$f ] && printf '%-30s %8d bytes\n' $$f $$(stat -c %s $$f) || true; done

demo: build
	@if [ -x scripts/demo.sh ]; then sh scripts/demo.sh; else $(MAKE) --no-print-directory sizes; fi

bench: build-native
	sh scripts/bench.sh

# The release folder (reproducible; see scripts/dist.sh) and its check.
dist: bootstrap
	JOBS=$(JOBS) sh scripts/dist.sh

dist-check: dist
	JOBS=$(JOBS) sh scripts/dist-check.sh

clean:
	rm -rf build dist
