# The mcdump tests start the built tool: the test program learns where it is.
if(TARGET macro_compiler_test AND TARGET mcdump)
  add_dependencies(macro_compiler_test mcdump)
  target_compile_definitions(macro_compiler_test PRIVATE MCDUMP_EXE="$<TARGET_FILE:mcdump>")
endif()
