// --still: the job's first composite frame, made from the first pictures of the inputs
// through vexaKeyPicture and the overlay blend, without running a job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "firstPicture.h"
#include "options.h"

// The fills a job starts its frames with (bytes A, R, G, B): the foreground's is its
// starting screen colour, the background's and the overlay's mid-grey.
const uint8_t* foregroundFill(bool blueScreen);
extern const uint8_t kDefaultFill[4];

// The library's overlay blend: straight alpha, each channel truncated, A of fg kept.
void blendOverlay(uint8_t* fg, const uint8_t* overlay, size_t pixels);

// inputs: foreground, background, optional overlay (absolute paths); width x height is
// the working size. On failure, failedInput is the index of the input that could not
// be decoded (-1 when keying failed) and error says why.
bool composeStill(const HostOptions& options, const std::vector<std::string>& inputs, int width, int height,
                  FirstPicture& composite, int& failedInput, std::string& error);
