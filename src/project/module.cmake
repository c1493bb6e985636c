# The project model's outside libraries: the settings and log store, the image library,
# zlib for compressed movie headers and libzip for the upload package.
find_package(ZLIB REQUIRED)
target_link_libraries(project PUBLIC QF_Log Pixcore PRIVATE ZLIB::ZLIB)
pkg_check_modules(QF_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_link_libraries(project PRIVATE PkgConfig::QF_LIBZIP)
