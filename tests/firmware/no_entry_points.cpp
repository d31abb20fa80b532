// A loadable library that exports something, but neither entry point of the
// decoding library: the tests load it in the decoding library's place.
extern "C" BRIMLO_TEST_EXPORT int tvXes_Unrelated(void) { return 0; }
