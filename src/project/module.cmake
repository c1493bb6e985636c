# Publishing: zlib for compressed SWF bodies.
find_package(ZLIB REQUIRED)
target_link_libraries(project PRIVATE ZLIB::ZLIB)
# libzip writes the upload package.
pkg_check_modules(QF_LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
target_link_libraries(project PRIVATE PkgConfig::QF_LIBZIP)
