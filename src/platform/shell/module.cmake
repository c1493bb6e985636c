# The shell stand-in's secret store talks to the desktop's Secret Service.
pkg_check_modules(QF_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(platform PRIVATE PkgConfig::QF_LIBSECRET)
