# setkeep.exe carries the whole macro engine: the runtime and the compiler are linked as whole
# archives, so that no part of them is dropped although the backup and restore steps call none
# of it, and the engine type library travels as the program's TYPELIB resource 1.
# A link map lets the build check see what went in.
if(NOT TARGET pelm_macro_runtime OR NOT TARGET pelm_macro_compiler OR NOT TARGET pelm_engine_typelib)
  message(FATAL_ERROR "setkeep needs the macro runtime, the compiler and the engine type library")
endif()

# The libraries are named once more as link items for their own dependencies; the whole-archive
# pass (before the program's objects) has loaded every member by then.
target_link_libraries(setkeep PRIVATE pelm_macro_runtime pelm_macro_compiler)
target_link_options(setkeep PRIVATE
  "LINKER:--whole-archive,$<TARGET_FILE:pelm_macro_runtime>,$<TARGET_FILE:pelm_macro_compiler>,--no-whole-archive")
set(setkeep_map ${CMAKE_CURRENT_BINARY_DIR}/setkeep.map)
target_link_options(setkeep PRIVATE "LINKER:-Map=${setkeep_map}" "LINKER:--demangle")

set(setkeep_rc ${CMAKE_CURRENT_BINARY_DIR}/setkeep_engine.rc)
file(CONFIGURE OUTPUT ${setkeep_rc} CONTENT "1 TYPELIB \"${PELM_ENGINE_TYPELIB}\"\n" @ONLY)
target_sources(setkeep PRIVATE ${setkeep_rc})
set_source_files_properties(${setkeep_rc} PROPERTIES OBJECT_DEPENDS ${PELM_ENGINE_TYPELIB})
add_dependencies(setkeep pelm_engine_typelib)

# The build check: every piece of the engine is in the program.
add_test(NAME setkeep_carries_engine
  COMMAND ${CMAKE_COMMAND} -DMAP=${setkeep_map} -P ${CMAKE_CURRENT_LIST_DIR}/check_engine_map.cmake)
