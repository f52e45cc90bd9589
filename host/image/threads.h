// How many threads one piece of work takes: one default for the whole host, and no more threads
// (each with its buffers) than the work has bands to share out, so that memory follows the
// picture, not the processors. Portable.
#pragma once
#include <cstdint>

// Beyond this the codecs here gain little (their bands are joined in order on one thread), and a
// batch of large files would only hold more pictures at once.
const unsigned kMostThreads = 8;

// A thread for each processor the system reports (1 when it reports none), kMostThreads at most:
// the batch's files at a time, and the threads of one file's codecs where nothing else is asked.
unsigned DefaultThreads();

// `most` threads (0: DefaultThreads()), but no more than `bands`, and one at least.
unsigned ThreadsForBands(unsigned most, uint64_t bands);
