# Everyday targets; the build itself is CMake's.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO_WERROR=$(if $(LUMO_WERROR),$(LUMO_WERROR),OFF)

.PHONY: all bootstrap configure build test demo bench install clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# scripts/test builds $(BUILD) itself, beside its sanitizer and fuzz builds.
test: bootstrap
	@LUMO_WERROR=$(LUMO_WERROR) scripts/test --build $(BUILD) --jobs $(JOBS) --cmake-flags "$(CMAKE_FLAGS)"

# The demo needs the plug-in and the two tools, not the tests.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ZorvexLumo lumo-render lumo-demo-input
	@scripts/demo --build $(BUILD)

bench: build
	@for b in $(BUILD)/bench/lumo-bench-*; do [ -x "$$b" ] && "$$b"; done

install: build
	@mkdir -p $(HOME)/.vst
	@cp $(BUILD)/plugin/ZorvexLumo.so $(HOME)/.vst/
	@echo "installed $(HOME)/.vst/ZorvexLumo.so"
	@rm -rf $(HOME)/.lv2/ZorvexLumo.lv2
	@mkdir -p $(HOME)/.lv2
	@cp -r $(BUILD)/lv2/ZorvexLumo.lv2 $(HOME)/.lv2/
	@echo "installed $(HOME)/.lv2/ZorvexLumo.lv2"

clean:
	@rm -rf $(BUILD)
