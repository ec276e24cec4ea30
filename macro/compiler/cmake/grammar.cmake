# The parser tables: Bison generates them from grammar.y into the build folder.
find_program(BISON_EXECUTABLE bison REQUIRED)

set(pelm_grammar_source ${CMAKE_CURRENT_SOURCE_DIR}/grammar.y)
set(pelm_grammar_raw ${CMAKE_CURRENT_BINARY_DIR}/grammar_raw.cpp)
set(pelm_grammar_output ${CMAKE_CURRENT_BINARY_DIR}/grammar.cpp)
add_custom_command(
  OUTPUT ${pelm_grammar_output}
  COMMAND ${BISON_EXECUTABLE} -Wall -Werror=conflicts-sr -Werror=conflicts-rr
          --report=solved --report-file=${CMAKE_CURRENT_BINARY_DIR}/grammar.output
          -o ${pelm_grammar_raw} ${pelm_grammar_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${pelm_grammar_raw} -DOUTPUT=${pelm_grammar_output}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/grammar_fixups.cmake.in
  DEPENDS ${pelm_grammar_source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/grammar_fixups.cmake.in
  COMMENT "Generating the macro language parser"
  VERBATIM)
target_sources(pelm_macro_compiler PRIVATE ${pelm_grammar_output})
set_source_files_properties(${pelm_grammar_output} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/include)
