# The type-library tests register the engine type library: they run in a Wine prefix of their
# own, so that no other suite sees it.
if(TARGET pelm_macro_runtime AND TARGET pelm_engine_typelib)
  pelm_add_gtest(macro_typelib_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_typelib_check.cpp
    LIBS pelm_macro_runtime
    PROPERTIES ENVIRONMENT "WINE_RUN_PREFIX=${PELM_WINE_PREFIX}-typelib")
  target_compile_options(macro_typelib_test PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fnon-call-exceptions>)
  target_compile_definitions(macro_typelib_test PRIVATE PELM_ENGINE_TYPELIB="${PELM_ENGINE_TYPELIB}")
  add_dependencies(macro_typelib_test pelm_engine_typelib)
endif()
