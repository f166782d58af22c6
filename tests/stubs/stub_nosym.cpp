// A library that loads but has no DoMonochrome.
extern "C" __attribute__((visibility("default"))) int NotTheExport() { return 0; }
