# The presenters: PNG screenshots through libpng, real windows through libX11.
pkg_check_modules(QF_PRESENT_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(QF_PRESENT_X11 REQUIRED IMPORTED_TARGET x11 xext)
target_link_libraries(platform PRIVATE PkgConfig::QF_PRESENT_PNG PkgConfig::QF_PRESENT_X11)
