# Helpers shared by every folder's CMakeLists.txt.

# Where the Wine prefixes of this build live; scripts/wine-run creates them on first use.
set(PELM_WINE_PREFIX      ${CMAKE_BINARY_DIR}/wine/cp932 CACHE PATH "Wine prefix for tests (code page 932)")
set(PELM_WINE_PREFIX_1252 ${CMAKE_BINARY_DIR}/wine/cp1252 CACHE PATH "Wine prefix for tests (code page 1252)")

# Under Linux every test program runs through Wine: a small wrapper in the build folder names
# this build's prefix unless the test's environment names another.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_HOST_WIN32)
  file(WRITE ${CMAKE_BINARY_DIR}/wine-run
"#!/bin/sh\n: \"\${WINE_RUN_PREFIX:=${PELM_WINE_PREFIX}}\"\nexport WINE_RUN_PREFIX\nexec \"${CMAKE_SOURCE_DIR}/scripts/wine-run\" \"\$@\"\n")
  file(CHMOD ${CMAKE_BINARY_DIR}/wine-run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# Wine's report of an unhandled exception, in a test program or in a program it starts: a case
# whose output holds it fails, since once any thread of a process has ended, Wine lets a process
# that crashes exit with status 0.
set(PELM_CRASH_REPORT "wine: Unhandled |Unhandled exception: ")

# GoogleTest: the system sources on Debian, or an installed package elsewhere (MSYS2).
macro(pelm_setup_gtest)
  set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
    if(NOT TARGET gtest_main)
      add_library(gtest_main ALIAS GTest::gtest_main)
      add_library(gmock ALIAS GTest::gmock)
    endif()
  endif()
  include(GoogleTest)
endmacro()

# One statically linked module: no runtime DLLs to ship beside it.
function(pelm_static_runtime target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()

# pelm_add_gtest(name SOURCES ... [LIBS ...] [CP1252] [PROPERTIES ...])
# A GoogleTest executable run under Wine, one ctest entry per test case.
# CP1252 runs the cases a second time in a prefix whose ANSI code page is 1252.
# SHARED_RUNTIME leaves the compiler's runtime in its DLLs (for programs that link NVFC.dll).
# PREFIX name runs the cases in a Wine prefix of the suite's own (build/wine/<name>).
function(pelm_add_gtest name)
  cmake_parse_arguments(T "CP1252;NO_MAIN;SHARED_RUNTIME" "PREFIX" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  set(prefix ${PELM_WINE_PREFIX})
  if(T_PREFIX)
    set(prefix ${CMAKE_BINARY_DIR}/wine/${T_PREFIX})
  endif()
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main gmock)
  endif()
  # Keeps a process that started a thread late from exiting while that thread still starts.
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest_thread_settle.cpp)
  if(T_SHARED_RUNTIME)
    pelm_nvfc_module(${name})
  else()
    pelm_static_runtime(${name})
  endif()
  # Each property value here is a single item: gtest_discover_tests spreads the items of a
  # list value over the property list, so the locale goes into a property of its own.
  # A suite's own failure pattern (a heap warning) joins the crash report's.
  set(crashed "${PELM_CRASH_REPORT}")
  list(FIND T_PROPERTIES FAIL_REGULAR_EXPRESSION at)
  if(at GREATER -1)
    math(EXPR value "${at} + 1")
    list(GET T_PROPERTIES ${value} own)
    string(APPEND crashed "|${own}")
    list(REMOVE_AT T_PROPERTIES ${value} ${at})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "WINE_RUN_PREFIX=${prefix}"
               ENVIRONMENT_MODIFICATION "WINE_RUN_LOCALE=set:ja_JP.UTF-8"
               FAIL_REGULAR_EXPRESSION "${crashed}" ${T_PROPERTIES})
  if(T_CP1252)
    gtest_discover_tests(${name}
      TEST_SUFFIX .cp1252
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "WINE_RUN_PREFIX=${PELM_WINE_PREFIX_1252}"
                 ENVIRONMENT_MODIFICATION "WINE_RUN_LOCALE=set:en_US.UTF-8"
                 FAIL_REGULAR_EXPRESSION "${crashed}" ${T_PROPERTIES})
  endif()
endfunction()

# pelm_check_headers_alone(target DIR dir LIBS ...): every header under dir/include compiles on
# its own (a file of one #include each), with the include paths and settings of the libraries.
function(pelm_check_headers_alone target)
  cmake_parse_arguments(H "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${H_DIR}/include ${H_DIR}/include/*.h)
  set(sources)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER ${header} name)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}/${name}.cpp)
    set(text "#include \"${header}\"\n")
    if(EXISTS ${source})
      file(READ ${source} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${source} "${text}")
    endif()
    list(APPEND sources ${source})
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_link_libraries(${target} PRIVATE ${H_LIBS})
endfunction()
