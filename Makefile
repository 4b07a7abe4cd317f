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
	@out=$(BUILD_DIR)/demo; rm -f $$out/plate_converted.stl $$out/plate_converted.json \
	  $$out/plate_preview.png; \
	$(BUILD_DIR)/engine/brilled_engine convert examples/plate.stl \
	  -o $$out/plate_converted.stl --preview $$out/plate_preview.png || exit $$?; \
	for f in plate_converted.stl plate_converted.json plate_preview.png; do \
	  [ -f $$out/$$f ] || { echo "Missing $$out/$$f"; exit 1; }; done; \
	echo "Model:   $$out/plate_converted.stl"; \
	echo "Report:  $$out/plate_converted.json"; \
	echo "Picture: $$out/plate_preview.png"

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
