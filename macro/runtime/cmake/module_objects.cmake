# Projects and system objects create COM objects through the shared handle owners.
target_link_libraries(pelm_macro_runtime PUBLIC pelm_handles)
