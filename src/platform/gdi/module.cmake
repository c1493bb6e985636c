# The GDI stand-in: pixman for region arithmetic, FreeType and fontconfig for text.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(platform PRIVATE PkgConfig::PIXMAN PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
# GdiInternal.h includes pixman.h; code outside the library only sees Gdi.h and GdiSurface.h.
target_include_directories(platform PRIVATE ${PIXMAN_INCLUDE_DIRS})
