# make demo: set up, build and convert the sample model; make test: set up, build, run the suite.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build demo test

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	@mkdir -p $(BUILD_DIR)/demo
	@code=0; $(BUILD_DIR)/engine/brilled_engine --request examples/request.json \
	  --result $(BUILD_DIR)/demo/result.json || code=$$?; \
	cat $(BUILD_DIR)/demo/result.json; echo; \
	echo "Engine exit code: $$code"; \
	echo "Result file: $(BUILD_DIR)/demo/result.json"; \
	if [ -f $(BUILD_DIR)/demo/plate_converted.stl ]; then \
	  echo "Converted model: $(BUILD_DIR)/demo/plate_converted.stl"; fi; \
	[ $$code -eq 0 ] && [ -f $(BUILD_DIR)/demo/plate_converted.stl ] && \
	  [ -f $(BUILD_DIR)/demo/plate_converted.json ]

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
