// The advanced keyer's row-range functions. Each works on one frame row through the
// explicit ring rows it is given, so that rows can be split between workers with the
// same bytes out.
#pragma once

#include <cstdint>

#include "keying/KeyFrameConstants.h"
#include "keying/KeyState.h"
#include "keying/KeyWorkspace.h"

// Stage A of row y, whose foreground bytes are fg: key colour, prepared pixels and the
// matte step into the ring row, through the workspace's row planes.
void prepareRow(const KeyState& state, const KeyFrameConstants& c, KeyWorkspace& workspace, int y,
                const uint8_t* fg, RingPixel* row);
// What stage A leaves in the measure planes: the measures themselves, or dist and c0
// squared (with q as it is, or 0 in the AVX2 build where a bound shows q below twice
// screenClearLevel: only the matte step's screen test reads it); nothing with colorOnly.
enum class StageAMeasures { None, Roots, Squares };
// Stage A's row passes alone: the returned planes of the workspace then hold row y's
// key colour, prepared foreground and background and the matte step's measures. With
// skipCrop the key colour and the measures are left out in the crop margins, whose
// pixels the matte step takes for the crop class whatever they hold: for the keys whose
// output of a crop pixel reads neither (all but the diagnostic view).
StageAPlanes stageARow(const KeyState& state, const KeyFrameConstants& c, KeyWorkspace& workspace, int y,
                       const uint8_t* fg, StageAMeasures measures, bool skipCrop);
// The form of the measures that the two rows below take from stage A: squared for the
// AVX2 build, as they are for the portable one.
StageAMeasures matteRowsMeasures();
// The rest of a row of the plain key (neither fineAlpha, showMatte nor colorOnly) from
// its stage A planes: matte step, refinement and compositing of every pixel into outRow.
void plainKeyRow(const KeyFrameConstants& c, const StageAPlanes& planes, int y, uint8_t* outRow);
// The matte step and the refinement of a row with fineAlpha (neither showMatte nor
// colorOnly) from its stage A planes into its ring row.
void refinedRingRow(const KeyFrameConstants& c, const StageAPlanes& planes, int y, RingPixel* row);
// Stage B: the refinement of every pixel; with showMatte it writes the diagnostic row.
void refineRow(const KeyFrameConstants& c, RingPixel* row, uint8_t* outRow);
// Plain compositing of a refined row.
void compositeRow(const KeyFrameConstants& c, const RingPixel* row, uint8_t* outRow);
// Fine smoothing of row t; window[i] is the ring row of frame row t - 2 + i, or null
// outside the frame, and opacity[i] its opacities. columnSums holds
// kSmoothingColumnDoubles x width doubles of scratch.
void smoothRow(const KeyFrameConstants& c, const RingPixel* const window[kRingRows],
               const double* const opacity[kRingRows], double* columnSums, uint8_t* outRow);
// One of the last two rows with fineAlpha: fgRow holds the foreground bytes as read.
void writeLastRow(const KeyFrameConstants& c, const RingPixel* row, const uint8_t* fgRow,
                  const uint8_t* bgRow, uint8_t* outRow);
// Output rows y0 ... y1 - 1 of a frame. margins holds the foreground rows y0 - 2, y0 - 1,
// y1 and y1 + 1 as read (those inside the frame), which fine smoothing needs when they
// belong to another stripe; the stripe never reads the frame's rows outside its own.
void keyStripeRows(const KeyState& state, const KeyFrameConstants& c, KeyWorkspace& workspace, int y0, int y1,
                   const uint8_t* margins);
