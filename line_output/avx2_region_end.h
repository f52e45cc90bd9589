// Included where a file's AVX2 code ends (see avx2_region_begin.h).
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
