// --still: the job's first composite frame, made from the first pictures of the inputs
// through vexaKeyPicture and the overlay blend, without running a job.
#pragma once

#include <string>
#include <vector>

#include "firstPicture.h"
#include "options.h"

// inputs: foreground, background, optional overlay (absolute paths); width x height is
// the working size. On failure, failedInput is the index of the input that could not
// be decoded (-1 when keying failed) and error says why.
bool composeStill(const HostOptions& options, const std::vector<std::string>& inputs, int width, int height,
                  FirstPicture& composite, int& failedInput, std::string& error);
