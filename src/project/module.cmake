# Publishing: zlib for compressed SWF bodies.
find_package(ZLIB REQUIRED)
target_link_libraries(project PRIVATE ZLIB::ZLIB)
