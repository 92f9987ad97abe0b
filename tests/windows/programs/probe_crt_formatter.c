/* Stands for a file built without the C99 formatter: it asks for the C
   runtime's own printf and scanf family, as every file did before the
   toolchain chose mingw-w64's, and the import check must refuse it. */
#undef __USE_MINGW_ANSI_STDIO
#define __USE_MINGW_ANSI_STDIO 0
#include <stdio.h>

__declspec(dllexport) int probeEntry(const char *text, char *out)
{
    double value = 0.0;
    if (sscanf(text, "%lf", &value) != 1) {
        return -1;
    }
    return sprintf(out, "%f", value);
}
