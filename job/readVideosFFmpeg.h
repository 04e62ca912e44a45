// The compositing job: inputs opened, every frame keyed, overlaid, shown and written,
// the output movie completed.
#pragma once

#include "Vexa_Toolbox.h"
#include "job/jobOptions.h"

// The two results a job can have; the strings belong to the library.
extern const char kOutputMovieName[];  // "temp_kpf_comp.mov"
extern const char kEmptyResult[];      // ""

// Returns the movie's name when it was written (kOutputMovieName, or the options' output
// path), kEmptyResult when the job failed; JobOptions{} gives the job Trevallo runs.
// Releases its objects before an exception passes through it.
const char* readVideosFFmpeg(const CompositeJob& job, const KeySettings& settings, const JobOptions& options);
