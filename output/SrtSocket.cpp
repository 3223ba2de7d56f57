/*
 * Closes a held socket once; resetting again does nothing.
 */
#include "output/SrtSocket.h"

void SrtSocket::reset() {
    if (handle != SRT_INVALID_SOCK) srt_close(handle);
    handle = SRT_INVALID_SOCK;
}
