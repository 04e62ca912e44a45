/* A C host that knows only the installed header and library. */
#include <Vexa_Toolbox.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    CompositeJob job;
    KeySettings settings;
    FirstFrameInfo info;
    memset(&job, 0, sizeof job);
    memset(&settings, 0, sizeof settings);
    memset(&info, 0, sizeof info);
    if (fnVexa_Toolbox() != 42) return 1;
    if (strcmp(StringReturnTest(), "test videos\\Test Movie.mov") != 0) return 2;
    printf("fnVexa_Toolbox: %d, nVexa_Toolbox: %d, sizes %zu %zu %zu\n", fnVexa_Toolbox(), (int)nVexa_Toolbox,
           sizeof job, sizeof settings, sizeof info);
    return 0;
}
