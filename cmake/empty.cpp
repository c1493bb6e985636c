// Placeholder so that a layer with no sources yet still forms a library.
namespace { [[maybe_unused]] int qfEmptyUnit = 0; }
