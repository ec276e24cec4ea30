# Source texts compiled by the macro compiler into a plain module and run by the executor.
if(TARGET pelm_macro_runtime)
  pelm_add_gtest(executor_sources_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sources/executor_sources_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/procedure_run_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_lookups_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_typeinfo_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/item_cursors_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_dispatch_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/sources/hostile_values_test.cpp
    LIBS pelm_macro_compiler pelm_macro_runtime
    PROPERTIES ENVIRONMENT_MODIFICATION "WINEDEBUG=set:warn+heap" FAIL_REGULAR_EXPRESSION "(err|warn):heap")
  target_include_directories(executor_sources_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_options(executor_sources_test PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions -fasynchronous-unwind-tables>)
endif()
