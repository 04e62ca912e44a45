// Start-up reports: the FFmpeg versions, the toolbox's directories and its version.
#pragma once

// Codec registration (nothing to do with a current FFmpeg) and the version table.
void ffmpegStartUp();
// The four directory queries between the "Environment Info" and "End" lines.
void environmentReport();
// "Quick Time version: %d.%d.%d" from Gestalt('qtim').
void quickTimeVersionLine();
