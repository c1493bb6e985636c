// A deliberately incomplete player library: it exports the movie length only.
extern "C" __attribute__((visibility("default"))) double VPGetMovieLength(void*) { return 42.0; }
