# The network layer loads its TLS engine at run time by name.
target_link_libraries(net PUBLIC ${CMAKE_DL_LIBS})
# The HTTP client inflates gzip and deflate bodies with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(net PRIVATE ZLIB::ZLIB)
