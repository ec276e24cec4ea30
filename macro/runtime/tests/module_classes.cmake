# The module classes through their public interface: source texts compiled by the macro
# compiler, images loaded and saved, public procedures reached through IDispatch.
if(TARGET pelm_macro_runtime)
  pelm_add_gtest(module_classes_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sources/module_classes_test.cpp
    LIBS pelm_macro_compiler pelm_macro_runtime
    PROPERTIES ENVIRONMENT_MODIFICATION "WINEDEBUG=set:warn+heap" FAIL_REGULAR_EXPRESSION "(err|warn):heap")
  target_include_directories(module_classes_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
  target_compile_options(module_classes_test PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions -fasynchronous-unwind-tables>)
endif()
