# The two commands of the README: `make test` and `make demo`.
JOBS ?= 2
PRESETS := native native-asan win64 win32

.PHONY: test demo build bootstrap bench clean sizes dist dist-check $(addprefix build-,$(PRESETS))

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
	@$(MAKE) --no-print-directory sizes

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
