# Source texts compiled into a module: saved as an image, loaded into a fresh module and run;
# breakpoints set on their lines and procedures.
if(TARGET pelm_macro_runtime)
  pelm_add_gtest(module_image_sources_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_image_sources_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sources/breakpoints_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/damaged_images_test.cpp
    LIBS pelm_macro_compiler pelm_macro_runtime
    PROPERTIES ENVIRONMENT_MODIFICATION "WINEDEBUG=set:warn+heap" FAIL_REGULAR_EXPRESSION "(err|warn):heap")
  target_include_directories(module_image_sources_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_options(module_image_sources_test PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions -fasynchronous-unwind-tables>)
endif()
