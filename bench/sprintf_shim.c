// sprintf_shim: preloaded into QuteMol by the benchmark. QuteMol builds its shader sources with
// sprintf calls whose output buffer is also one of their arguments; this C library writes the
// output while it still reads the argument, so the shaders come out garbled and fail to
// compile. Formatting into a scratch buffer first and copying it back gives the result those
// calls were written for. Nothing else changes.
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int shim_format(char *out, size_t room, const char *format, va_list args) {
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(NULL, 0, format, again);
    va_end(again);
    if (length < 0) return length;
    char *scratch = malloc((size_t)length + 1);
    if (!scratch) return -1;
    vsnprintf(scratch, (size_t)length + 1, format, args);
    // The fortified entry knows the room of its buffer: never write past it.
    size_t copied = (size_t)length + 1 <= room ? (size_t)length + 1 : room;
    memcpy(out, scratch, copied);
    if (copied > 0 && copied <= (size_t)length) out[copied - 1] = '\0';
    free(scratch);
    return length;
}

int sprintf(char *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int length = shim_format(out, (size_t)-1, format, args);
    va_end(args);
    return length;
}

int __sprintf_chk(char *out, int flag, size_t room, const char *format, ...) {
    (void)flag;
    va_list args;
    va_start(args, format);
    int length = shim_format(out, room, format, args);
    va_end(args);
    return length;
}
