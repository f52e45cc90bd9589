// Included where a file's AVX2 code begins: every function defined from here to
// avx2_region_end.h is compiled for AVX2, whatever the file's own flags. Include the headers the
// code needs before this one, so that nothing of theirs is compiled for AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
