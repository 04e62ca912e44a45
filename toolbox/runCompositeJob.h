// A whole job between a start and a stop of the movie toolbox, as Trevallo runs it, with
// a host's extended options; Trevallo hands over the defaults.
#pragma once

#include "Vexa_Toolbox.h"
#include "job/jobOptions.h"

const char* runCompositeJob(const CompositeJob* job, const KeySettings* settings, const JobOptions& options);
