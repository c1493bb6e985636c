# The project model's outside libraries: the settings and log store, and zlib for
# compressed movie headers.
find_package(ZLIB REQUIRED)
target_link_libraries(project PUBLIC QF_Log PRIVATE ZLIB::ZLIB)
