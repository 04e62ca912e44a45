// Sound past the end of the pictures. A read goes on to the file's end looking for a
// next picture, decoding the sound it meets; a file carrying far more sound than
// pictures would put all of it into that one read. Sound packets that start more than
// a margin after the pictures end are read but not decoded: the movie's sound is cut
// to its video anyway.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

class myMovie;

// Seconds of sound kept past the pictures' end: past the end the container states, and,
// where it states none, past the end of the latest picture packet read (sound may be
// stored that far ahead of its pictures).
inline constexpr double kSoundPastStatedEnd = 1.0;
inline constexpr double kSoundPastLastPicture = 10.0;

// A video packet read: the pictures reach at least to its end.
void notePicturePacket(myMovie& movie, const AVPacket& packet);

// Whether a sound packet starts too far past the pictures to be kept (said once).
bool soundPastPictures(myMovie& movie, const AVPacket& packet);
