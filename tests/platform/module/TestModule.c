/* A small shared library for the module-loading tests: two entry points and an ordinal map. */
struct QfOrdinalEntry {
  unsigned short ordinal;
  const char* name;
};

int QfTestAdd(int a, int b) { return a + b; }
int QfTestTwice(int a) { return 2 * a; }

const struct QfOrdinalEntry qf_ordinal_map[] = {{1, "QfTestAdd"}, {7, "QfTestTwice"}, {0, 0}};
