# Test hooks: the PNG writer compresses with zlib.
pkg_check_modules(QF_ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(platform PRIVATE PkgConfig::QF_ZLIB)
