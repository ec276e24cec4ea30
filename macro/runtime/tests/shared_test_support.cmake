# The engine tests share the value runtime's fixtures (clean error state, heap balance, a
# scriptable engine object).
target_include_directories(macro_runtime_test PRIVATE ${PROJECT_SOURCE_DIR}/runtime/tests)
