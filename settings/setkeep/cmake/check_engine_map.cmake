# Reads setkeep's link map (cmake -DMAP=setkeep.map -P check_engine_map.cmake) and fails unless
# every piece of the macro engine was linked in. Each entry: what it is, then a symbol that only
# that piece defines, as the demangled map shows it.
set(pieces
  "the executor's block run|RunBlock\\(unsigned char const\\*\\)"
  "the executor's record evaluation|EvaluateCode\\("
  "the automation bridge's VARIANT conversion|VariantToValue\\(ValueCell\\*, tagVARIANT const\\*\\)"
  "the automation bridge's Invoke entry|DispatchInvokeEntry\\("
  "the engine object|CTvmObject::CreateObject\\(\\)"
  "the script module class|NewScriptModule\\(void\\*, bool, ReferenceList\\*\\)"
  "the library module class|NewLibraryModule\\("
  "the plain module class|NewPlainModule\\(bool, ReferenceList\\*\\)"
  "the code objects|CreateCodeObject\\(bool, ReferenceList\\*\\)"
  "the compile-and-run entries|EvaluateText\\(wchar_t const\\*, void\\*\\)"
  "the image reader|LoadModuleImage\\(ModuleObject\\*, void const\\*, unsigned int\\)"
  "the image writer|SaveModuleImage\\("
  "the packed-image expander|LzssExpand"
  "the parser|LalrParse\\(\\)"
  "the compilation driver|CompileModule\\(ModuleObject\\*, CountedText const\\*, unsigned int\\)"
  "the engine's start-up objects|RootObjectTable\\(\\)")

if(NOT EXISTS "${MAP}")
  message(FATAL_ERROR "no link map at ${MAP}")
endif()
file(READ "${MAP}" map)
set(missing "")
foreach(piece ${pieces})
  string(REPLACE "|" ";" fields "${piece}")
  list(GET fields 0 what)
  list(GET fields 1 pattern)
  # A defined symbol: its address, then its name, on a line of its own.
  string(REGEX MATCH "\n[ \t]+0x[0-9a-fA-F]+[ \t]+${pattern}" found "${map}")
  if(found)
    message(STATUS "linked: ${what}")
  else()
    list(APPEND missing "${what} (${pattern})")
  endif()
endforeach()
# Start-up order: the application object before the engine's static objects. The C runtime
# runs the .ctors entries from the last to the first, so the program's own entry must come
# after the engine's start-up entry in the map.
string(REGEX MATCH "\n \\.ctors[ \t]+0x[0-9a-fA-F]+[ \t]+0x[0-9a-fA-F]+[ \t]+[^\n]*engine_startup\\.cpp\\.obj\\)" engine_entry "${map}")
string(REGEX MATCH "\n \\.ctors[ \t]+0x[0-9a-fA-F]+[ \t]+0x[0-9a-fA-F]+[ \t]+[^\n]*setkeep_app\\.cpp\\.obj" app_entry "${map}")
if(NOT engine_entry OR NOT app_entry)
  list(APPEND missing "a static-initialiser entry of the application or of the engine's start-up")
else()
  string(FIND "${map}" "${engine_entry}" engine_at)
  string(FIND "${map}" "${app_entry}" app_at)
  if(NOT app_at GREATER engine_at)
    list(APPEND missing "the application object made before the engine's start-up objects")
  endif()
endif()

if(missing)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "setkeep.exe lacks:\n  ${missing}")
endif()
