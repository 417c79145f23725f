#pragma once

// Gives memory the process freed back to the system. A clip's pipeline
// allocates its frames on the decoder's and converter's threads; when the
// clip closes, or when the preroll's extra frames are let go, the C
// library keeps those megabytes in the threads' heaps, where no one else
// can use them. Trimming after the work settles returns them.
//
// scheduleMemoryTrim may be called from the GUI thread at any time; calls
// within the delay fold into one trim, which runs on a worker thread.
void scheduleMemoryTrim(int delayMs = 2500);

// Keeps the C library's heaps from holding large freed stretches between
// trims: freed memory at a heap's top goes back once it passes 1 MB. By
// default that bound follows the largest block ever freed (twice it), so
// after a clip's frames it stays at several megabytes in every thread's
// heap. Large blocks stay in the heaps rather than in mappings of their own,
// as the library's own rule settles on after the first frames: a block made
// and dropped for every shown frame (the picture at full screen) costs no
// mapping and no page faults. A threshold the user set in the environment
// (MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_) is kept. Call once, early,
// before other threads start.
void keepHeapsTrimmed();
