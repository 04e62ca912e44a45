// Placement of a decoded picture in the working frame: the source rectangle inside the
// native picture and the destination rectangle inside the working frame, from the zoom
// and shift percentages of a frame read.
#pragma once

struct PictureRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const PictureRect&) const = default;
};

struct Placement {
    PictureRect src;  // inside the native picture W x H
    PictureRect dst;  // inside the working frame FW x FH
    bool operator==(const Placement&) const = default;
};

// Magnify (zoom > 0), shrink (zoom < 0) or plain stretch (zoom 0), each with its shifts,
// then the clamping to rectangles of at least 8 x 1 pixels. Sizes below 8 pixels get
// rectangles as wide as the picture or frame itself; both rectangles always lie inside
// their pictures for any percentages, so the scaler never reads or writes outside.
Placement placePicture(int W, int H, int FW, int FH, int zoom, int shiftX, int shiftY);
