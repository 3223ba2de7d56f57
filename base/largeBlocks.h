#pragma once
// The studio allocates and frees many large pictures (a 1080p frame is
// 8 MB) on the GUI thread and the media framework's threads. With glibc's
// default, freeing one such block raises the size below which blocks come
// from the heap; later pictures then land between small long-lived
// allocations, and the pages they free stay with the process: over a long
// service its memory climbs by hundreds of megabytes it no longer uses.
// Fixing the threshold at 1 MiB keeps every picture-sized block in its own
// mapping, given back to the system when it is freed.
//
// Call once at the very start of the program, before any thread starts;
// does nothing where the C library has no such setting.
void returnLargeBlocksToTheSystem();

// The threshold it sets, in bytes.
inline constexpr int kLargeBlockBytes = 1 << 20;
