// Scores a composite movie against its true composite: PSNR of the RGB pictures over the
// whole movie and by region of the truth alpha (clear < 0.02, edge 0.02 to 0.98, opaque
// > 0.98), and a flicker figure, the mean frame-to-frame change of the composite (0-255
// levels, mean of R, G, B) where the true composite does not change. PSNR comes from the
// squared error summed over all frames (not a mean of per-frame figures); a region
// without error shows 99.99, one without pixels "-".
//
// Every movie is decoded by ffmpeg to rgb24 (its tagged matrix and range), frame by
// frame as stored (no frame-rate conversion).
//
// Usage: score [--frames N] [--regions] COMPOSITE TRUTH ALPHA
// Prints one line: overall P clear P edge P opaque P flicker F frames N
// --regions adds a second: each region's share of the pixels, of the squared error and
// of the flicker (what it adds to the mean), so that one sees where a keyer loses.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct PipeCloser {
    void operator()(FILE* f) const {
        if (f) pclose(f);
    }
};
using Pipe = std::unique_ptr<FILE, PipeCloser>;

std::string quoted(const std::string& path) {
    std::string q = "'";
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool probeSize(const std::string& path, int* width, int* height) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + quoted(path);
    Pipe p(popen(cmd.c_str(), "r"));
    if (!p) return false;
    const bool ok = std::fscanf(p.get(), "%d,%d", width, height) == 2 && *width > 0 && *height > 0;
    return pclose(p.release()) == 0 && ok;
}

// frames > 0: decode only that many, so that a shorter score does not cut a pipe.
Pipe openDecoder(const std::string& path, const char* pixelFormat, long frames) {
    const std::string limit = frames > 0 ? " -frames:v " + std::to_string(frames) : std::string();
    const std::string cmd = "ffmpeg -nostdin -loglevel error -i " + quoted(path) +
                            " -map 0:v:0 -fps_mode passthrough" + limit + " -f rawvideo -pix_fmt " +
                            pixelFormat + " pipe:1";
    return Pipe(popen(cmd.c_str(), "r"));
}

bool readFrame(FILE* f, std::vector<uint8_t>* buffer) {
    return std::fread(buffer->data(), 1, buffer->size(), f) == buffer->size();
}

struct Region {
    double squaredError = 0;
    uint64_t samples = 0;
};

std::string psnrText(const Region& r) {
    if (r.samples == 0) return "-";
    const double mse = r.squaredError / static_cast<double>(r.samples);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f",
                  mse <= 0 ? 99.99 : std::fmin(99.99, 10.0 * std::log10(255.0 * 255.0 / mse)));
    return text;
}

// Alpha levels on the 8-bit truth: below 0.02 is 0..5, above 0.98 is 250..255.
constexpr int kClearMax = 5, kOpaqueMin = 250;

int usage() {
    std::fprintf(stderr, "usage: score [--frames N] [--regions] COMPOSITE TRUTH ALPHA\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long maxFrames = -1;
    std::vector<std::string> paths;
    bool regions = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--regions") == 0) {
            regions = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            maxFrames = std::strtol(argv[++i], nullptr, 10);
            if (maxFrames < 1) return usage();
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 3) return usage();
    int sizes[3][2];
    for (int i = 0; i < 3; ++i)
        if (!probeSize(paths[i], &sizes[i][0], &sizes[i][1])) {
            std::fprintf(stderr, "score: cannot read the size of %s\n", paths[i].c_str());
            return 1;
        }
    for (int i = 1; i < 3; ++i)
        if (sizes[i][0] != sizes[0][0] || sizes[i][1] != sizes[0][1]) {
            std::fprintf(stderr, "score: %s is %dx%d, %s is %dx%d\n", paths[0].c_str(), sizes[0][0],
                         sizes[0][1], paths[i].c_str(), sizes[i][0], sizes[i][1]);
            return 1;
        }
    const size_t pixels = static_cast<size_t>(sizes[0][0]) * sizes[0][1];
    Pipe composite = openDecoder(paths[0], "rgb24", maxFrames),
         truth = openDecoder(paths[1], "rgb24", maxFrames), alpha = openDecoder(paths[2], "gray", maxFrames);
    if (!composite || !truth || !alpha) {
        std::fprintf(stderr, "score: cannot start ffmpeg\n");
        return 1;
    }
    std::vector<uint8_t> comp(pixels * 3), prevComp(pixels * 3), tru(pixels * 3), prevTru(pixels * 3),
        a(pixels);
    Region overall, clear, edge, opaque;
    double flickerSum = 0;
    uint64_t flickerPixels = 0;
    double regionFlicker[3] = {0, 0, 0};  // clear, edge, opaque
    long frames = 0;
    while (maxFrames < 0 || frames < maxFrames) {
        if (!readFrame(truth.get(), &tru)) break;
        if (!readFrame(alpha.get(), &a)) {
            std::fprintf(stderr, "score: %s ends at frame %ld, before its truth\n", paths[2].c_str(), frames);
            return 1;
        }
        if (!readFrame(composite.get(), &comp)) {
            std::fprintf(stderr, "score: %s ends at frame %ld, before its truth\n", paths[0].c_str(), frames);
            return 1;
        }
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* c = &comp[i * 3];
            const uint8_t* t = &tru[i * 3];
            double e = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = static_cast<double>(c[k]) - t[k];
                e += d * d;
            }
            Region& r = a[i] <= kClearMax ? clear : (a[i] >= kOpaqueMin ? opaque : edge);
            r.squaredError += e;
            r.samples += 3;
            if (frames > 0 && t[0] == prevTru[i * 3] && t[1] == prevTru[i * 3 + 1] &&
                t[2] == prevTru[i * 3 + 2]) {
                const uint8_t* p = &prevComp[i * 3];
                const double change = (std::abs(c[0] - p[0]) + std::abs(c[1] - p[1]) + std::abs(c[2] - p[2])) / 3.0;
                flickerSum += change;
                regionFlicker[&r == &clear ? 0 : (&r == &edge ? 1 : 2)] += change;
                ++flickerPixels;
            }
        }
        comp.swap(prevComp);
        tru.swap(prevTru);
        ++frames;
    }
    // Frames beyond the truth's are not scored; reading them lets their decoders end cleanly.
    if (maxFrames < 0) {
        while (readFrame(composite.get(), &comp)) {
        }
        while (readFrame(alpha.get(), &a)) {
        }
    }
    if (frames == 0) {
        std::fprintf(stderr, "score: %s has no frame\n", paths[1].c_str());
        return 1;
    }
    for (const Region* r : {&clear, &edge, &opaque}) {
        overall.squaredError += r->squaredError;
        overall.samples += r->samples;
    }
    std::printf("overall %s clear %s edge %s opaque %s flicker %.3f frames %ld\n", psnrText(overall).c_str(),
                psnrText(clear).c_str(), psnrText(edge).c_str(), psnrText(opaque).c_str(),
                flickerPixels ? flickerSum / static_cast<double>(flickerPixels) : 0.0, frames);
    if (regions) {
        const double n = static_cast<double>(overall.samples), e = overall.squaredError,
                     f = flickerPixels ? static_cast<double>(flickerPixels) : 1.0;
        std::printf("pixels %.4f %.4f %.4f error %.3f %.3f %.3f flicker %.3f %.3f %.3f\n",
                    static_cast<double>(clear.samples) / n, static_cast<double>(edge.samples) / n,
                    static_cast<double>(opaque.samples) / n, e > 0 ? clear.squaredError / e : 0.0,
                    e > 0 ? edge.squaredError / e : 0.0, e > 0 ? opaque.squaredError / e : 0.0,
                    regionFlicker[0] / f, regionFlicker[1] / f, regionFlicker[2] / f);
    }
    return 0;
}
