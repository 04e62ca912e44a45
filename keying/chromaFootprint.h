// How far a picture's chroma reaches beyond its pixel: a 4:2:0 movie's chroma, subsampled
// both ways, spreads over several pixels across and down once coded and brought back up;
// 4:2:2's across only; 4:4:4's and RGB's not at all. The clean-plate keyer unmixes a blue
// screen's chroma at the opacity spread over that footprint. A job keys with its
// foreground's; every other call on a thread, with the footprint of 4:2:0, most movies'.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

enum class ChromaFootprint { Pixel, Across, AcrossAndDown };

// The footprint of pictures of format, decoded at sourceW x sourceH and placed at
// placedW x placedH: a direction counts as subsampled where a chroma sample still spans
// more than one and a half placed pixels.
ChromaFootprint chromaFootprintOf(AVPixelFormat format, int sourceW, int sourceH, int placedW, int placedH);

// The footprint that the clean-plate keyer assumes on this thread while the object lives.
class ChromaFootprintScope {
public:
    explicit ChromaFootprintScope(ChromaFootprint footprint);
    ~ChromaFootprintScope();
    ChromaFootprintScope(const ChromaFootprintScope&) = delete;
    ChromaFootprintScope& operator=(const ChromaFootprintScope&) = delete;

private:
    ChromaFootprint previous_;
};

ChromaFootprint currentChromaFootprint();
