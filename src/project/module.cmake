# The project model's outside libraries: the settings and log store, the image library,
# and zlib for compressed movie headers.
find_package(ZLIB REQUIRED)
target_link_libraries(project PUBLIC QF_Log Pixcore PRIVATE ZLIB::ZLIB)
