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
