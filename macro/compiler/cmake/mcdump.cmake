# mcdump: the front end's dump tool (tests run it under Wine).
add_executable(mcdump ${CMAKE_CURRENT_SOURCE_DIR}/tools/mcdump.cpp)
target_link_libraries(mcdump PRIVATE pelm_macro_compiler)
set_target_properties(mcdump PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tools)
pelm_static_runtime(mcdump)
