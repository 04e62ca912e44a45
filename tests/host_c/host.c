/* A C host that knows only the installed header and library: the small exports, then a
 * job through the extended API into a path of its own with a progress callback, and a
 * failing job's reason. Arguments: foreground, background, output path. */
#include <Vexa_Toolbox.h>
#include <stdio.h>
#include <string.h>

/* Filled by onProgress and read by main through the pointer in progressContext. The counters only
   add up, so the struct must be zeroed before the job runs. */
struct Progress {
    int calls;
    int finishedCalls;
    int64_t lastWritten;
    int64_t total;
    int sawPartial; /* vexaPartialPath() named a file while frames went out */
};

/* lastWritten and total are overwritten on each call and end with the last call's values, while
   sawPartial stays set once any unfinished call has seen a path. */
static void onProgress(void* context, int64_t framesWritten, int64_t framesTotal, int32_t finished) {
    struct Progress* p = (struct Progress*)context;
    p->calls++;
    p->finishedCalls += finished != 0;
    p->lastWritten = framesWritten;
    p->total = framesTotal;
    if (!finished && vexaPartialPath()[0] != '\0') p->sawPartial = 1;
}

static KeySettings neutralKey(void) {
    KeySettings key;
    /* Every field not set below stays zero, among them the scales, shifts and crops. */
    memset(&key, 0, sizeof key);
    key.analysisInterval = 10;
    key.keyColorLevel = key.keyTolerance = key.alphaBias = 100;
    key.fgBrightness = key.fgContrast = key.fgColorShift = 100;
    key.bgBrightness = key.bgContrast = key.bgColorShift = 100;
    key.screenClearLevel = 25;
    key.darkThreshold = 15;
    key.spillLevel = 50;
    return key;
}

/* Each check has its own exit code, 1 to 9, so the status alone tells which step failed. Without
   exactly three arguments only the small exports run and the result is 0. */
int main(int argc, char** argv) {
    CompositeJob job;
    FirstFrameInfo info;
    memset(&job, 0, sizeof job);
    memset(&info, 0, sizeof info);
    if (fnVexa_Toolbox() != 42) return 1;
    if (strcmp(StringReturnTest(), "test videos\\Test Movie.mov") != 0) return 2;
    printf("fnVexa_Toolbox: %d, nVexa_Toolbox: %d, version %s\n", fnVexa_Toolbox(), (int)nVexa_Toolbox,
           vexaVersion());
    if (argc != 4) return 0;

    /* Runs before the job is filled in, because the job's frame rate is taken from info. */
    HBITMAP first = getFirstFrame(argv[1], 0, 0, &info, 0, 0, 0, 0);
    if (first == 0) {
        fprintf(stderr, "getFirstFrame: %s\n", vexaLastError());
        return 3;
    }
    vexaDeleteBitmap(first);

    static const VexaChar16 noOverlay[] = {0};
    job.fgPath = argv[1];
    job.bgPath = argv[2];
    job.overlayPath = noOverlay;
    job.frameRateNum = (int32_t)info.frameRateNum;
    job.frameRateDen = (int32_t)info.frameRateDen;
    KeySettings key = neutralKey();

    struct Progress progress;
    memset(&progress, 0, sizeof progress);
    VexaJobOptions options;
    /* The struct starts uninitialised on the stack, so the defaults go in first and the chosen
       fields are set over them. */
    vexaInitJobOptions(&options);
    options.keyer = VEXA_KEYER_SIMPLE;
    options.outputPath = argv[3];
    options.progress = onProgress;
    options.progressContext = &progress;
    const char* movie = vexaRunJob(&job, &key, &options);
    if (strcmp(movie, argv[3]) != 0) {
        fprintf(stderr, "vexaRunJob: \"%s\": %s\n", movie, vexaLastError());
        return 4;
    }
    VexaJobStats stats;
    memset(&stats, 0, sizeof stats);
    stats.structSize = sizeof stats;
    if (!vexaLastJobStats(&stats)) return 5;
    printf("movie %s: %d progress calls, %d finished, %lld of %lld frames, stats %lld\n", movie, progress.calls,
           progress.finishedCalls, (long long)progress.lastWritten, (long long)progress.total,
           (long long)stats.framesWritten);
    /* One call for each frame written plus a single finishing call: 3 frames make 4 calls. */
    if (progress.finishedCalls != 1 || progress.calls != progress.lastWritten + 1) return 6;
    if (progress.lastWritten != stats.framesWritten || progress.total != stats.framesTotal) return 7;
    /* The partial path must have shown during the run and be empty again after it. */
    if (!progress.sawPartial || vexaPartialPath()[0] != '\0' || vexaLastError()[0] != '\0') return 8;

    /* A failing job says why in a line of its own. */
    job.fgPath = "no such foreground.mov";
    /* Same key and options as the good job with only the foreground changed, so the empty result
       comes from the missing file. */
    if (vexaRunJob(&job, &key, &options)[0] != '\0' || vexaLastError()[0] == '\0') return 9;
    printf("failed job: %s\n", vexaLastError());
    return 0;
}
