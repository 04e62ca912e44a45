// The compositing job: inputs opened, every frame keyed, overlaid, shown and written,
// the output movie completed.
#pragma once

#include "Vexa_Toolbox.h"
#include "job/jobOptions.h"

// The two results a job can have; the strings belong to the library.
extern const char kOutputMovieName[];  // "temp_kpf_comp.mov"
extern const char kEmptyResult[];      // ""

// Returns kOutputMovieName when the movie was written, kEmptyResult when the job failed.
// Releases its objects before an exception passes through it.
const char* readVideosFFmpeg(const CompositeJob& job, const KeySettings& settings);
// The same job with a host's extended options (JobOptions{} gives the job above).
const char* readVideosFFmpeg(const CompositeJob& job, const KeySettings& settings, const JobOptions& options);
