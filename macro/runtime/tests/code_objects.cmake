# Code objects, scopes and the compile-and-run entries, with source texts compiled by the macro
# compiler through the objects' own compile operation.
if(TARGET pelm_macro_runtime)
  pelm_add_gtest(code_objects_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sources/code_objects_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/sources/run_entries_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_classes_review_test.cpp
    LIBS pelm_macro_compiler pelm_macro_runtime psapi
    PROPERTIES ENVIRONMENT_MODIFICATION "WINEDEBUG=set:warn+heap" FAIL_REGULAR_EXPRESSION "(err|warn):heap")
  target_include_directories(code_objects_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_options(code_objects_test PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions -fasynchronous-unwind-tables>)
endif()
