/* Vexa_Toolbox: green-screen and blue-screen video compositing.
 *
 * A host fills a CompositeJob and a KeySettings and calls Trevallo, which keys the
 * foreground movie over the background, lays an optional overlay on top, paints the
 * progress into the host's X11 window and writes "temp_kpf_comp.mov" in the current
 * directory. getFirstFrame gives a preview bitmap and the foreground's frame rate.
 *
 * Every call runs on the caller's thread and must not overlap another call of this
 * library. The library never writes into CompositeJob or KeySettings.
 */
#ifndef VEXA_TOOLBOX_H
#define VEXA_TOOLBOX_H

#include <stdint.h>

#if defined(VEXA_BUILDING_LIBRARY)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An X11 window id (XID) on the display that DISPLAY names; 0 means no preview. */
typedef unsigned long HWND;

/* A bitmap that belongs to the host once getFirstFrame returns it. */
typedef struct VexaBitmap* HBITMAP;

/* UTF-16 code unit of the overlay path. */
#ifdef __cplusplus
typedef char16_t VexaChar16;
#else
typedef uint16_t VexaChar16;
#endif

/* What a job composites and where it shows its progress. Paths are UTF-8 except
 * overlayPath, which is UTF-16 (an empty string means no overlay; a null pointer is
 * taken as an empty string). */
typedef struct CompositeJob {
    const char* fgPath;            /* foreground movie */
    const char* bgPath;            /* background movie or still image */
    const VexaChar16* overlayPath; /* overlay movie with alpha, UTF-16; "" = none */
    HWND window;                   /* preview panel; 0 = no preview */
    uint32_t panelColor;           /* panel background, 0xAARRGGBB */
    int32_t panelWidth;            /* working/output width; 0 with panelHeight 0 = the foreground's own */
    int32_t panelHeight;           /* working/output height */
    int32_t debugOn;               /* non-zero: debug log on the console and in "debug_KPF_2.txt" */
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t reserved3;
    int32_t useSimpleKey; /* non-zero: hard key; 0: advanced keyer (read every frame) */
    int32_t frameRateNum; /* output frame rate, as getFirstFrame reported it */
    int32_t frameRateDen; /* must not be 0: a job with 0 fails before it writes */
} CompositeJob;

/* Key parameters, placement and the cancel flag; read afresh for every frame, so a
 * host may change them (and set cancel) from another thread while a job runs. */
typedef struct KeySettings {
    int32_t analysisInterval; /* frames between screen-colour measurements; values below 1 are taken as 1 */
    uint32_t reserved0;
    uint32_t reserved1;
    uint8_t cancel; /* non-zero: the job stops before its next frame; the movie is kept */
    uint8_t reserved2[3];
    int32_t keyColorLevel;    /* percent applied to the measured screen colour; 100 = as measured */
    int32_t screenClearLevel; /* how readily pixels are taken for plain screen */
    int32_t darkThreshold;    /* R + G + B below twice this counts as dark */
    int32_t keyTolerance;     /* tolerance of the opacity search; 100 = neutral */
    int32_t alphaBias;        /* shift of partial opacities; 100 = neutral */
    int32_t spillLevel;       /* spill suppression level; 0 = off */
    int32_t fgBrightness;     /* 100 = unchanged */
    int32_t fgContrast;       /* percent; 100 = unchanged */
    int32_t fgColorShift;     /* colour balance; 100 = neutral */
    int32_t bgBrightness;     /* 100 = unchanged */
    int32_t bgContrast;       /* percent; 100 = unchanged */
    int32_t bgColorShift;     /* colour balance; 100 = neutral */
    uint8_t blueScreen;       /* non-zero: blue screen; 0: green */
    uint8_t showMatte;        /* non-zero: diagnostic matte view instead of the composite */
    uint8_t fineAlpha;        /* non-zero: fine opacity search and fine smoothing */
    uint8_t colorOnly;        /* non-zero: colour correction only, no matte or spill */
    int32_t cropTop;          /* crop margins, percent 0 to 100 */
    int32_t cropBottom;
    int32_t cropLeft;
    int32_t cropRight;
    int32_t fgScale;  /* foreground zoom, percent: > 0 magnifies, < 0 shrinks, 0 fills the frame */
    int32_t fgShiftX; /* percent; positive moves right */
    int32_t fgShiftY; /* percent; positive moves up */
    int32_t bgScale;  /* background zoom, as fgScale */
    int32_t bgShiftX;
    int32_t bgShiftY;
} KeySettings;

/* What getFirstFrame learns; zero it before the call, each field is written only on
 * the path named. */
typedef struct FirstFrameInfo {
    int32_t displayW;      /* display width (pixel aspect applied), as soon as the movie is open */
    int32_t displayH;      /* display height */
    uint32_t reserved0;    /* never written */
    uint32_t reserved1;    /* never written */
    uint32_t frameRateNum; /* frame rate, on success */
    uint32_t frameRateDen;
    int32_t errorCode; /* the failing open's or read's status, on failure only */
} FirstFrameInfo;

/* Composites job->fgPath over job->bgPath into "temp_kpf_comp.mov" in the current
 * directory. Returns "temp_kpf_comp.mov" on success, "" on failure (a null pointer
 * included). The strings belong to the library. */
/* What a job (Trevallo, vexaRunJob) and getFirstFrame refuse, each with a "***" line in
 * the debug log that names the input (foreground, background, overlay) and the cause:
 *  - an input that is not a regular file (a named pipe, a device, a socket, a directory):
 *    a read of it could wait for ever, beyond a cancel or a signal. Names with another
 *    protocol's prefix ("http:", "concat:") do not open at all. Open status -2.
 *  - an input whose picture is above the input budget, width x height as the file
 *    declares it (VexaJobOptions.maxInputPixels; 2^28 = 268435456 pixels for Trevallo
 *    and getFirstFrame), checked before any of its pictures is decoded; a file that
 *    states no size and whose first picture is above the budget is refused the same
 *    way. Open status -6. The budget admits 16000 x 16000: such a picture decodes
 *    into some 768 MB, and a job at that working size holds five ARGB frames of it
 *    (about 5 GB); a host with less memory sets a lower budget.
 *  - a working size above 16384 pixels a side or 2^28 pixels in all (what the encoder
 *    takes): a panel that large before any input is opened, an input's own size at its
 *    open (getFirstFrame alike). Open status -7.
 * A job also ends with "" and a "***" line when its movie writer cannot be set up, and
 * when a foreground, background or overlay picture cannot be scaled into its place in
 * the working frame (libswscale refuses some extreme ratios, e.g. 30000 x 2 into
 * 320 x 240): the job stops at that frame rather than run on without that input. A
 * still background or overlay (an input that ends after one picture) is decoded once
 * per job and its picture kept. A job cancelled before its first frame still returns
 * "temp_kpf_comp.mov", a movie without frames. */
VEXA_API const char* Trevallo(const CompositeJob* job, const KeySettings* settings);

/* Decodes the first frame of path, fitted into a panelWidth x panelHeight panel
 * (0 x 0: the movie's own size) and placed by scale/shiftX/shiftY (percent, as
 * KeySettings.fgScale/fgShiftX/fgShiftY). Returns a bitmap the host frees with
 * vexaDeleteBitmap, or 0 (info->errorCode then holds the cause). */
VEXA_API HBITMAP getFirstFrame(const char* path, int32_t panelWidth, int32_t panelHeight,
                               FirstFrameInfo* info, int32_t scale, int32_t shiftX, int32_t shiftY,
                               int32_t debugOn);

VEXA_API void Test(void);
VEXA_API int32_t Test2(const char* text);    /* prints "Test2: text"; 0 on success */
VEXA_API const char* StringReturnTest(void); /* "test videos\Test Movie.mov" */

/* Bitmaps returned by getFirstFrame. */
typedef struct VexaBitmapInfo {
    int32_t width, height; /* pixels */
    int32_t stride;        /* bytes per row, rows top to bottom */
    const uint8_t* pixels; /* 4 bytes per pixel in memory order B, G, R, A */
} VexaBitmapInfo;
VEXA_API int vexaGetBitmapInfo(HBITMAP bitmap, VexaBitmapInfo* info); /* 1, or 0 for a null handle */
VEXA_API void vexaDeleteBitmap(HBITMAP bitmap);                       /* null is ignored */

/* Keys one foreground picture over one background picture, in place, exactly as a job
   keys its frames: fg and bg hold width * height ARGB32 pixels (bytes A, R, G, B),
   rows packed; frameNumber counts from 1 as in a job (frame 1 always analyses).
   Returns 0, or -1 for a null pointer or a size below 1. */
VEXA_API int vexaKeyPicture(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                            const KeySettings* settings, int32_t useSimpleKey, int64_t frameNumber);

/* ---------------------------------------------------------------------------------
 * The extended host API of this port. Additive: a host that never calls these sees the
 * specified exports exactly as they are. Every call runs on the caller's thread and must
 * not overlap another call of this library.
 * --------------------------------------------------------------------------------- */

/* VexaJobOptions.keyer */
enum {
    VEXA_KEYER_AS_JOB = 0,      /* as CompositeJob.useSimpleKey says (the specified job) */
    VEXA_KEYER_SIMPLE = 1,      /* the hard key with crop margins */
    VEXA_KEYER_ADVANCED = 2,    /* the advanced keyer (KeySettings.fineAlpha still applies) */
    VEXA_KEYER_CLEAN_PLATE = 3  /* this port's clean-plate matte keyer (below) */
};
/* The clean-plate keyer measures the screen by itself (a smooth plate of the screen's
 * colour across the frame, kept steady from frame to frame within a job and measured
 * again every analysisInterval frames) and takes each pixel's opacity from how far it
 * stands from that plate in the screen's direction, with clip levels from the frame's own
 * screen noise. Areas whose pixels lie on one line of colour from the plate (a tinted
 * pane, a feathered edge and the colour behind it, a screen-like colour) take their
 * opacity from how far along that line they stand; near edges the opacity follows the
 * picture's full-resolution luma; within a job the foreground, and then a partial opacity,
 * are steadied where the pixel moved less than sensor grain since the frame before. The
 * subject's colour is unmixed from the
 * plate. KeySettings it reads: blueScreen; keyTolerance (gain of the opacity, 100 = as
 * measured); alphaBias (added to every opacity, (alphaBias - 100) / 100); spillLevel (0 =
 * off; 25 and above = the key channel's lead over the larger of the other two taken out
 * of a partly covering pixel in proportion to the screen's share of it, in proportion
 * below 25; an opaque pixel keeps its own colour); the crop
 * margins (percent of the width and height, cropped pixels show the background); the
 * foreground and background brightness, contrast and colour shift; showMatte (the
 * opacity as grey); colorOnly (the corrected foreground, no matte); analysisInterval.
 * It does not read keyColorLevel, screenClearLevel, darkThreshold or fineAlpha. */

/* VexaJobOptions.audioFormat */
enum {
    VEXA_AUDIO_AS_SOURCE = 0, /* PCM in the foreground's own sample type (the specified movie) */
    VEXA_AUDIO_PCM16 = 1      /* 16-bit signed little-endian PCM ('sowt'), what every player plays */
};

/* VexaJobOptions.luma */
enum {
    VEXA_LUMA_OWN = 0,   /* each pixel's Y from its own colour (the specified movie) */
    VEXA_LUMA_FITTED = 1 /* each pixel's Y fitted to the 4:2:0 chroma that players rebuild there,
                            so that colour edges (a subject's rim over the background) come out
                            closer to the composite, whether the player takes chroma as stored
                            or interpolates it (on hard keying plates: 0.02 to 0.19 dB RGB over
                            the clean-plate keyer's composites, 0.3 dB in their clear regions) */
};

/* Called on the job's thread after every frame handed to the writer (finished = 0), and
 * once more with finished = 1 when the job has handed over its last frame (or stopped),
 * before the movie is completed. framesWritten counts the frames handed over so far;
 * framesTotal is the number of frames the foreground states, or -1 where it states
 * none. A job that fails before its first frame is read makes no call. It must return
 * quickly; it may set KeySettings.cancel, which stops the job before its next frame. */
typedef void (*VexaProgressFn)(void* context, int64_t framesWritten, int64_t framesTotal, int32_t finished);

/* What a host adds to a job. Zeroed fields mean "as the specified job does". Set
 * structSize to sizeof(VexaJobOptions): the library reads only the fields that size
 * covers, so a host built against an older header keeps working when fields are added
 * at the end. vexaInitJobOptions fills a record with these defaults. */
typedef struct VexaJobOptions {
    uint32_t structSize;     /* bytes of this record the host knows; below 8 the record is refused */
    int32_t keyer;           /* VEXA_KEYER_*; default 0 = as CompositeJob.useSimpleKey says */
    const char* outputPath;  /* UTF-8 path of the movie; NULL or "" = "temp_kpf_comp.mov" in the
                                current directory. The movie is written into a new file of a
                                unique hidden name in the same directory (".NAME.XXXXXX", see
                                vexaPartialPath) and renamed over the path only when complete;
                                a failed job removes that file. A regular file or a symbolic
                                link at the path is replaced (a link's target is never
                                written); a directory, FIFO, device or socket there fails the
                                job and is left as it is. The same holds for the default. */
    VexaProgressFn progress; /* NULL = no progress calls */
    void* progressContext;   /* handed to progress unchanged */
    int32_t crf;             /* encoder constant rate factor, 1 (best) to 51; 0 = the writer's
                                normal quality */
    int32_t audioFormat;     /* VEXA_AUDIO_*; default 0 = as the foreground gives it */
    const char* preset;      /* x264 speed preset ("ultrafast" ... "veryslow"); NULL or "" = the
                                writer's normal speed */
    int64_t maxInputPixels;  /* largest picture (width x height) an input may declare, checked
                                before any picture is decoded (see Trevallo); 0 = 2^28 */
    int32_t luma;            /* VEXA_LUMA_*; default 0 = each pixel's own (4:4:4 movies of an odd
                                size always keep their own) */
    int32_t reserved0;       /* 0 */
} VexaJobOptions;

/* Zeroes *options and sets its structSize. */
VEXA_API void vexaInitJobOptions(VexaJobOptions* options);

/* Runs a job as Trevallo does, with the options added (NULL options: exactly Trevallo's
 * job). Returns the path of the written movie (a string of the library's, valid until
 * the next call on this thread), or "" on failure; vexaLastError then says why. With an
 * outputPath given, a job that wrote no frame (cancelled before its first) leaves what
 * was at that path untouched and returns "". */
VEXA_API const char* vexaRunJob(const CompositeJob* job, const KeySettings* settings,
                                const VexaJobOptions* options);

/* Keys one picture as vexaKeyPicture does, with the keyer that options->keyer chooses
 * (VEXA_KEYER_AS_JOB: as useSimpleKey says). Returns 0, or -1 (vexaLastError says why).
 * With the clean-plate keyer a frameNumber above 1 carries what the pictures keyed before
 * on this thread measured (the screen's plate; pixels that hardly moved have their colour
 * and partial opacity steadied against the picture before), so that the frames of one
 * movie key as in a job; give 1 for a picture of its own, and for the same picture keyed
 * again with other settings. */
VEXA_API int vexaKeyStill(uint8_t* fg, const uint8_t* bg, int32_t width, int32_t height,
                          const KeySettings* settings, int32_t useSimpleKey, int64_t frameNumber,
                          const VexaJobOptions* options);

/* The path of the temporary file into which the running job writes its movie (beside
 * its outputPath, or beside "temp_kpf_comp.mov"), or "" while none is being written. The
 * string lies in a buffer of the library's that lives as long as the process and is never
 * seen half written, so a signal handler may read it and unlink() the file before the
 * host ends at once (only SIGKILL then leaves that one file behind). */
VEXA_API const char* vexaPartialPath(void);

/* What the last job on this thread (Trevallo or vexaRunJob) did. framesWritten and
 * framesTotal are those of the progress calls. */
typedef struct VexaJobStats {
    uint32_t structSize;      /* set by the host to sizeof(VexaJobStats); only that many bytes are written */
    int32_t reserved0;
    int64_t framesWritten;    /* frames in the movie */
    int64_t framesTotal;      /* frames the foreground states, or -1 */
    int64_t picturesReplaced; /* damaged foreground pictures replaced by the last good one */
    int64_t picturesRepeated; /* pictures shown twice to fill gaps of a variable-rate foreground */
    int64_t picturesDropped;  /* pictures left out where such a foreground runs faster than the rate */
} VexaJobStats;

/* Fills *stats (up to stats->structSize bytes) from the last job on this thread; 1, or 0
 * when no job has run on it or stats is NULL. */
VEXA_API int vexaLastJobStats(VexaJobStats* stats);

/* Why the last call of this library on this thread failed, as one line: the words of the
 * first "***" (or "xxx") line the call logged that names a cause (the lines after it are
 * mostly its consequences), without that marker, also when the debug log is off; where
 * the call logged none, a line that names the cause in the same manner (the input that
 * cannot be opened, the toolbox call that failed). "" after a call that
 * succeeded. The string is the library's, valid until the next call on this thread. */
VEXA_API const char* vexaLastError(void);

/* The library's version, "MAJOR.MINOR.PATCH" (the package's version, as pkg-config and
 * the CMake package state it). */
VEXA_API const char* vexaVersion(void);

/* An exported variable the library never reads or writes (initially 0). */
VEXA_API extern int32_t nVexa_Toolbox;

#ifndef __cplusplus
/* Returns 42. (C++ hosts get the C++ function of the same name.) */
VEXA_API int fnVexa_Toolbox(void);
#endif

#ifdef __cplusplus
} /* extern "C" */

VEXA_API int fnVexa_Toolbox(void); /* returns 42 */

class VEXA_API CVexa_Toolbox {
public:
    CVexa_Toolbox();
    CVexa_Toolbox& operator=(const CVexa_Toolbox& other);
};
#endif

/* Layouts the host and the library share. */
#ifdef __cplusplus
#include <cstddef>
#define VEXA_STATIC_ASSERT static_assert
#else
#include <stddef.h>
#define VEXA_STATIC_ASSERT _Static_assert
#endif
VEXA_STATIC_ASSERT(offsetof(KeySettings, analysisInterval) == 0, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, cancel) == 12, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, keyColorLevel) == 16, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, screenClearLevel) == 20, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, darkThreshold) == 24, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, keyTolerance) == 28, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, alphaBias) == 32, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, spillLevel) == 36, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgBrightness) == 40, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgContrast) == 44, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgColorShift) == 48, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgBrightness) == 52, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgContrast) == 56, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgColorShift) == 60, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, blueScreen) == 64, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, showMatte) == 65, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fineAlpha) == 66, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, colorOnly) == 67, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, cropTop) == 68, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, cropBottom) == 72, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, cropLeft) == 76, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, cropRight) == 80, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgScale) == 84, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgShiftX) == 88, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, fgShiftY) == 92, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgScale) == 96, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgShiftX) == 100, "KeySettings layout");
VEXA_STATIC_ASSERT(offsetof(KeySettings, bgShiftY) == 104, "KeySettings layout");
VEXA_STATIC_ASSERT(sizeof(KeySettings) == 108, "KeySettings layout");

VEXA_STATIC_ASSERT(offsetof(FirstFrameInfo, displayW) == 0, "FirstFrameInfo layout");
VEXA_STATIC_ASSERT(offsetof(FirstFrameInfo, displayH) == 4, "FirstFrameInfo layout");
VEXA_STATIC_ASSERT(offsetof(FirstFrameInfo, frameRateNum) == 16, "FirstFrameInfo layout");
VEXA_STATIC_ASSERT(offsetof(FirstFrameInfo, frameRateDen) == 20, "FirstFrameInfo layout");
VEXA_STATIC_ASSERT(offsetof(FirstFrameInfo, errorCode) == 24, "FirstFrameInfo layout");
VEXA_STATIC_ASSERT(sizeof(FirstFrameInfo) == 28, "FirstFrameInfo layout");

#if UINTPTR_MAX == 0xffffffffu
/* 32-bit builds keep every offset of the original layout. */
VEXA_STATIC_ASSERT(offsetof(CompositeJob, overlayPath) == 8, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, window) == 12, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelColor) == 16, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelWidth) == 20, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelHeight) == 24, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, debugOn) == 28, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, reserved0) == 32, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, useSimpleKey) == 48, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, frameRateNum) == 52, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, frameRateDen) == 56, "CompositeJob layout");
VEXA_STATIC_ASSERT(sizeof(CompositeJob) == 60, "CompositeJob layout");
#else
/* 64-bit: pointers and the window id are 8 bytes; the rest follows by natural alignment. */
VEXA_STATIC_ASSERT(offsetof(CompositeJob, overlayPath) == 16, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, window) == 24, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelColor) == 32, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelWidth) == 36, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, panelHeight) == 40, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, debugOn) == 44, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, reserved0) == 48, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, useSimpleKey) == 64, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, frameRateNum) == 68, "CompositeJob layout");
VEXA_STATIC_ASSERT(offsetof(CompositeJob, frameRateDen) == 72, "CompositeJob layout");
VEXA_STATIC_ASSERT(sizeof(CompositeJob) == 80, "CompositeJob layout");
#endif
#undef VEXA_STATIC_ASSERT

#endif /* VEXA_TOOLBOX_H */
