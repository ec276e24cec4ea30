# The engine type library, compiled from our IDL by widl (importing stdole2.tlb from Wine's
# libraries). Programs that register it find it as ${PELM_ENGINE_TYPELIB}.
find_program(PELM_WIDL NAMES i686-w64-mingw32-widl widl)
foreach(dir /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows)
  if(NOT PELM_STDOLE2_DIR AND EXISTS ${dir}/stdole2.tlb)
    set(PELM_STDOLE2_DIR ${dir})
  endif()
endforeach()
if(PELM_WIDL AND PELM_STDOLE2_DIR)
  set(PELM_ENGINE_TYPELIB ${CMAKE_BINARY_DIR}/typelib/EngineTypeLibrary.tlb CACHE INTERNAL "")
  add_custom_command(OUTPUT ${PELM_ENGINE_TYPELIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/typelib
    COMMAND ${PELM_WIDL} --win32 -t -L ${PELM_STDOLE2_DIR} -o ${PELM_ENGINE_TYPELIB}
      ${CMAKE_CURRENT_SOURCE_DIR}/typelib/engine_typelib.idl
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/typelib/engine_typelib.idl
    COMMENT "Compiling the engine type library")
  add_custom_target(pelm_engine_typelib ALL DEPENDS ${PELM_ENGINE_TYPELIB})
endif()
