# The GDI+ stand-in's codecs and drawing libraries.
pkg_check_modules(GDIPLUS_DEPS REQUIRED IMPORTED_TARGET cairo libpng libtiff-4 libjpeg)
find_library(GIF_LIBRARY gif REQUIRED)
target_link_libraries(platform PRIVATE PkgConfig::GDIPLUS_DEPS ${GIF_LIBRARY})
