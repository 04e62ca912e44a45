#include "tests/job/jobTestSupport.h"

#include <cstdlib>

#include "tests/support/testSupport.h"

namespace vexatest {

KeySettings neutralSettings() {
    KeySettings k{};
    k.analysisInterval = 1;
    k.keyColorLevel = 100;
    k.screenClearLevel = 25;
    k.darkThreshold = 15;
    k.keyTolerance = 100;
    k.alphaBias = 100;
    k.spillLevel = 50;
    k.fgBrightness = k.fgContrast = k.fgColorShift = 100;
    k.bgBrightness = k.bgContrast = k.bgColorShift = 100;
    return k;
}

CompositeJob jobFor(const std::string& fg, const std::string& bg, const char16_t* overlay) {
    CompositeJob j{};
    j.fgPath = fg.c_str();
    j.bgPath = bg.c_str();
    j.overlayPath = overlay;
    j.debugOn = 1;
    j.frameRateNum = 25;
    j.frameRateDen = 1;
    return j;
}

double Picture::mean(int channel) const { return mean(channel, 0, 0, width, height); }

double Picture::mean(int channel, int x0, int y0, int x1, int y1) const {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) sum += rgb[(size_t(y) * width + x) * 3 + channel];
    return sum / double((x1 - x0) * (y1 - y0));
}

std::vector<Picture> decodePictures(const std::string& movie) {
    std::vector<Picture> pictures;
    const std::string ws = probeStream(movie, "v:0", "width");
    const std::string hs = probeStream(movie, "v:0", "height");
    if (ws.empty() || hs.empty()) return pictures;
    const int w = std::stoi(ws), h = std::stoi(hs);
    const std::string raw =
        capture("ffmpeg -nostdin -loglevel error -i '" + movie + "' -f rawvideo -pix_fmt rgb24 -");
    const size_t frameBytes = size_t(w) * h * 3;
    for (size_t off = 0; off + frameBytes <= raw.size(); off += frameBytes) {
        Picture p;
        p.width = w;
        p.height = h;
        p.rgb.assign(raw.begin() + off, raw.begin() + off + frameBytes);
        pictures.push_back(std::move(p));
    }
    return pictures;
}

std::string probeStream(const std::string& movie, const std::string& select, const std::string& entry,
                        bool countFrames) {
    std::string out = capture("ffprobe -v error " + std::string(countFrames ? "-count_frames " : "") +
                              "-select_streams " + select + " -show_entries stream=" + entry +
                              " -of default=noprint_wrappers=1:nokey=1 '" + movie + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

double psnr(const std::string& a, const std::string& b) {
    const std::string out = capture("ffmpeg -nostdin -loglevel info -i '" + a + "' -i '" + b +
                                    "' -lavfi '[0][1]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
    const auto colon = out.find(':');
    if (colon == std::string::npos) return 0;
    const std::string value = out.substr(colon + 1);
    return value.rfind("inf", 0) == 0 ? 1000.0 : std::atof(value.c_str());
}

}  // namespace vexatest
