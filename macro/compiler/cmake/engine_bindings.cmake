# The runtime reaches the compiler only through the slots that engine_bindings.cpp fills (the
# module family's compile operation among them): every program that links the compiler keeps
# that file, also when nothing else of the compiler is named.
target_link_options(pelm_macro_compiler INTERFACE "LINKER:--undefined=_g_engineNamesBound")
