# The network layer loads its TLS engine at run time by name.
target_link_libraries(net PUBLIC ${CMAKE_DL_LIBS})
