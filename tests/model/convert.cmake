# Tests of the model-level conversion, with a fake conversion driver.
brilled_test(model_convert_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_convert_test.cpp
  LIBS model_convert)

brilled_test(model_convert_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_convert_engine_test.cpp
  LIBS model_convert engine platform_archive)

brilled_test(bodies_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bodies_test.cpp
  LIBS model_convert)
