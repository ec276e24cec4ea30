# The packer's loops touch only memory they own: they need no unwinding from faulting
# instructions, which would keep the compiler from scheduling their loads.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/src/lzss.cpp PROPERTIES COMPILE_OPTIONS "-fno-non-call-exceptions")
