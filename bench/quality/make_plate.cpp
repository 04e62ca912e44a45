// Makes one hard keying plate with its ground truth: a straight-alpha subject (hard and
// soft edges, a motion-blurred ball, hair strands of 1 to 3 px, a tinted translucent pane,
// holes, colours near the screen's) in front of an unevenly lit green or blue screen with
// spill on the subject's edges and sensor grain. Everything a seed decides (layout,
// colours, lighting, motion) comes from that seed, so a plate is remade bit for bit.
//
// Writes into OUTDIR, through ffmpeg:
//   plate.mov         the foreground over the screen, H.264 4:2:0 as the library encodes
//   alpha.mkv         the truth alpha, 8-bit grey, lossless (FFV1)
//   bg_moving.mkv     a panning background, RGB lossless (the job's background input)
//   bg_still.png      a still background
//   truth_moving.mkv  truth foreground * alpha + moving background * (1 - alpha), RGB lossless
//   truth_still.mkv   the same over the still background
//
// Usage: make_plate --size WxH --screen green|blue --seed N [--frames N] [--grain SIGMA] [--crf N] OUTDIR
//   --grain  the sensor grain's standard deviation in levels (2.2 unless given)
//   --crf    the plate's x264 quality (18, the library's own, unless given): a rougher
//            capture than the library writes; the truth and backgrounds stay lossless
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb scaled(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

float clamp01(float v) { return v < 0.f ? 0.f : (v > 1.f ? 1.f : v); }
float smoothstep(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}
uint8_t toByte(float v) { return static_cast<uint8_t>(v <= 0.f ? 0 : (v >= 255.f ? 255 : std::lround(v))); }

// splitmix64: small, seedable, and the same on every machine (std distributions are not).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    float uniform() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * uniform(); }
    // Sum of four uniforms: close enough to a normal for grain, and cheap.
    float gauss() { return (uniform() + uniform() + uniform() + uniform() - 2.f) * 1.7320508f; }
};

// Approximate signed distance to an ellipse (negative inside), in the units of p.
float ellipseDistance(float px, float py, float rx, float ry) {
    const float k0 = std::sqrt((px * px) / (rx * rx) + (py * py) / (ry * ry));
    const float k1 = std::sqrt((px * px) / (rx * rx * rx * rx) + (py * py) / (ry * ry * ry * ry));
    if (k1 < 1e-12f) return -std::min(rx, ry);
    return k0 * (k0 - 1.f) / k1;
}

float roundedBoxDistance(float px, float py, float hw, float hh, float radius) {
    const float qx = std::fabs(px) - hw + radius, qy = std::fabs(py) - hh + radius;
    const float ox = std::max(qx, 0.f), oy = std::max(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.f) - radius;
}

float segmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float len2 = dx * dx + dy * dy;
    const float t = len2 > 0.f ? clamp01(((px - ax) * dx + (py - ay) * dy) / len2) : 0.f;
    const float ex = px - ax - t * dx, ey = py - ay - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

struct Cell {
    float x, y;  // in the body's frame, pixels
    Rgb colour;
};

struct Strand {
    float angle, length, width, opacity, curl, swayPhase;
    Rgb colour;
};

struct Building {
    float height;  // fraction of the frame height
    Rgb colour;
    float windowTone;
};

// Everything the seed decides. Lengths are in pixels of this plate (scaled from a 720-line
// layout), except the strands' widths, which stay 0.8 to 3 px at every size.
struct Layout {
    int width = 0, height = 0, frames = 100;
    float grain = 2.2f;  // the sensor grain's standard deviation, levels
    bool blue = false;
    Rgb screen{};
    float gradX = 0, gradY = 0, hotX = 0, hotY = 0, hotRadius = 0, hotGain = 0;
    // Body: head and torso ellipses, a neck, holes, a sway.
    float bodyX = 0, bodyY = 0, headRx = 0, headRy = 0, torsoRx = 0, torsoRy = 0, torsoDy = 0;
    float swayAmp = 0, swayPeriod = 0, swayPhase = 0, bobAmp = 0;
    float softAngle = 0, softWidth = 0;
    std::array<float, 4> hole1{}, hole2{};  // centre x, y (body frame), radii
    std::vector<Cell> cells;
    std::vector<Strand> strands;
    // Translucent pane.
    float paneX = 0, paneY = 0, paneHalfW = 0, paneHalfH = 0, paneDriftX = 0, paneDriftY = 0;
    float paneAlphaLo = 0, paneAlphaHi = 0;
    Rgb paneTint{};
    // Fast ball, motion blurred.
    float ballX = 0, ballY = 0, ballOrbit = 0, ballRadius = 0, ballSpeed = 0;
    Rgb ballA{}, ballB{};
    // Still prop in a corner: opaque, hard-edged, striped in the screen-like colours.
    float propX = 0, propY = 0, propHalfW = 0, propHalfH = 0;
    std::array<Rgb, 3> propColours{};
    // Backgrounds.
    std::vector<Building> buildingsMoving, buildingsStill;
    float panSpeed = 0;
};

Layout makeLayout(int width, int height, bool blue, uint64_t seed, int frames) {
    Rng rng(seed * 2 + (blue ? 1 : 0));
    Layout L;
    L.width = width;
    L.height = height;
    L.frames = frames;
    L.blue = blue;
    const float k = height / 720.f;
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    L.screen = blue ? Rgb{rng.range(18, 35), rng.range(55, 80), rng.range(175, 200)}
                    : Rgb{rng.range(30, 50), rng.range(160, 185), rng.range(55, 80)};
    L.gradX = rng.range(-0.12f, 0.12f);
    L.gradY = rng.range(-0.10f, 0.10f);
    L.hotX = rng.range(0.2f, 0.8f) * W;
    L.hotY = rng.range(0.2f, 0.7f) * H;
    L.hotRadius = rng.range(0.15f, 0.3f) * H;
    L.hotGain = (rng.uniform() < 0.5f ? -1.f : 1.f) * 0.2f;

    L.bodyX = rng.range(0.38f, 0.62f) * W;
    L.bodyY = rng.range(0.30f, 0.40f) * H;
    L.headRx = rng.range(62, 78) * k;
    L.headRy = rng.range(80, 95) * k;
    L.torsoRx = rng.range(190, 240) * k;
    L.torsoRy = rng.range(230, 280) * k;
    L.torsoDy = L.headRy + L.torsoRy * 0.82f;
    L.swayAmp = rng.range(30, 60) * k;
    L.swayPeriod = rng.range(40, 70);
    L.swayPhase = rng.range(0, 2 * kPi);
    L.bobAmp = rng.range(4, 10) * k;
    L.softAngle = rng.range(0, 2 * kPi);
    L.softWidth = rng.range(10, 18) * k;
    const float side = rng.uniform() < 0.5f ? -1.f : 1.f;
    L.hole1 = {side * L.torsoRx * 0.55f, L.torsoDy - L.torsoRy * 0.35f, rng.range(22, 34) * k,
               rng.range(40, 60) * k};
    L.hole2 = {-side * L.torsoRx * 0.35f, L.torsoDy - L.torsoRy * 0.55f, rng.range(8, 14) * k,
               rng.range(8, 14) * k};

    // The subject's colours: the four hard ones first, so each has at least one cell.
    const Rgb olive{rng.range(100, 125), rng.range(112, 130), rng.range(30, 50)};
    const Rgb teal{rng.range(20, 40), rng.range(110, 135), rng.range(115, 140)};
    const Rgb darkGreenGrey{rng.range(55, 65), rng.range(72, 82), rng.range(62, 72)};
    const Rgb screenLike = mix(L.screen, Rgb{128, 128, 128}, rng.range(0.45f, 0.6f));
    const std::vector<Rgb> palette{olive,           teal,           darkGreenGrey,   screenLike,
                                   {205, 155, 125}, {165, 40, 45},  {225, 222, 210}, {28, 28, 34},
                                   {50, 72, 125},   {205, 180, 60}, olive,           teal};
    std::vector<Rgb> order = palette;
    for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.next() % i]);
    for (size_t i = 0; i < order.size() + 4; ++i) {
        Cell c;
        c.x = rng.range(-1.f, 1.f) * L.torsoRx;
        c.y = rng.range(-L.headRy, L.torsoDy + L.torsoRy * 0.3f);
        c.colour = order[i % order.size()];
        L.cells.push_back(c);
    }

    const Rgb hair = rng.uniform() < 0.5f ? Rgb{62, 42, 28} : Rgb{190, 160, 105};
    const int strandCount = 36 + static_cast<int>(rng.next() % 20);
    for (int i = 0; i < strandCount; ++i) {
        Strand s;
        s.angle = rng.range(-kPi * 0.95f, -kPi * 0.05f);  // the top of the head
        s.length = rng.range(50, 150) * k;
        s.width = rng.range(0.8f, 3.0f);
        s.opacity = rng.range(0.55f, 1.0f);
        s.curl = rng.range(-1.4f, 1.4f);
        s.swayPhase = rng.range(0, 2 * kPi);
        s.colour = scaled(hair, rng.range(0.8f, 1.15f));
        L.strands.push_back(s);
    }

    L.paneX = L.bodyX + side * rng.range(0.55f, 0.7f) * L.torsoRx;
    L.paneY = rng.range(0.45f, 0.6f) * H;
    L.paneHalfW = rng.range(70, 100) * k;
    L.paneHalfH = rng.range(90, 130) * k;
    L.paneDriftX = rng.range(-0.6f, 0.6f) * k;
    L.paneDriftY = rng.range(-0.3f, 0.3f) * k;
    L.paneAlphaLo = rng.range(0.3f, 0.4f);
    L.paneAlphaHi = rng.range(0.6f, 0.7f);
    const std::array<Rgb, 3> tints{Rgb{150, 70, 170}, Rgb{215, 145, 45}, Rgb{70, 150, 200}};
    L.paneTint = tints[rng.next() % 3];

    L.ballX = L.bodyX - side * rng.range(1.0f, 1.2f) * L.torsoRx;
    L.ballY = rng.range(0.35f, 0.5f) * H;
    L.ballOrbit = rng.range(60, 90) * k;
    L.ballRadius = rng.range(22, 32) * k;
    L.ballSpeed = rng.range(0.25f, 0.4f);  // radians per frame: tens of pixels of blur
    L.ballA = olive;
    L.ballB = {230, 230, 225};

    L.propHalfW = rng.range(45, 60) * k;
    L.propHalfH = rng.range(70, 95) * k;
    L.propX = (side > 0 ? 0.1f : 0.9f) * W;
    L.propY = H - L.propHalfH - rng.range(10, 40) * k;
    L.propColours = {olive, darkGreenGrey, teal};

    for (int i = 0; i < 64; ++i) {
        L.buildingsMoving.push_back({rng.range(0.25f, 0.8f),
                                     {rng.range(60, 200), rng.range(50, 160), rng.range(50, 200)},
                                     rng.range(0.6f, 1.4f)});
        L.buildingsStill.push_back({rng.range(0.2f, 0.7f),
                                    {rng.range(90, 230), rng.range(60, 200), rng.range(40, 150)},
                                    rng.range(0.6f, 1.4f)});
    }
    L.panSpeed = rng.range(1.5f, 3.0f) * k;
    return L;
}

// A city of blocks with lit windows under a sky gradient, a little out of focus as a
// background behind a subject is (hard saturated edges would make even the true
// composite lose most of its quality to 4:2:0); pan shifts it sideways.
Rgb background(const Layout& L, const std::vector<Building>& blocks, float x, float y, float pan) {
    const float H = static_cast<float>(L.height);
    const float k = H / 720.f;
    const float blockW = 90.f * k;
    const float wx = x + pan;
    const float slot = std::floor(wx / blockW);
    const float local = wx - slot * blockW;
    const Building& b = blocks[static_cast<size_t>(static_cast<int64_t>(slot) & 63)];
    const Rgb sky = mix(Rgb{70, 110, 190}, Rgb{235, 170, 120}, y / H);
    const float top = H * (1.f - b.height);
    // Zero at both ends of the slot, so that neighbouring slots meet without a step.
    const float cover = smoothstep(4.f * k, 9.f * k, local) *
                        (1.f - smoothstep(blockW - 4.f * k, blockW, local)) *
                        smoothstep(top - 2.5f * k, top + 2.5f * k, y);
    if (cover <= 0.f) return sky;
    const float wu = 0.5f + 0.5f * std::sin(2 * kPi * local / (15.f * k));
    const float wv = 0.5f + 0.5f * std::sin(2 * kPi * (y - top) / (22.f * k));
    const float window = smoothstep(0.35f, 0.85f, wu * wv);
    const Rgb lit{235 * b.windowTone * 0.7f, 215 * b.windowTone * 0.7f, 140 * b.windowTone * 0.7f};
    return mix(sky, mix(b.colour, lit, 0.55f * window), cover);
}

float screenGain(const Layout& L, float x, float y) {
    const float dx = x - L.hotX, dy = y - L.hotY;
    return 1.f + L.gradX * (2.f * x / L.width - 1.f) + L.gradY * (2.f * y / L.height - 1.f) +
           L.hotGain * std::exp(-(dx * dx + dy * dy) / (2.f * L.hotRadius * L.hotRadius));
}

// Premultiplied accumulation of the subject's layers, front over back.
struct Layer {
    std::vector<float> r, g, b, a;
    void resize(size_t n) {
        r.assign(n, 0.f);
        g.assign(n, 0.f);
        b.assign(n, 0.f);
        a.assign(n, 0.f);
    }
    void over(size_t i, Rgb c, float alpha) {
        const float keep = 1.f - alpha;
        r[i] = c.r * alpha + r[i] * keep;
        g[i] = c.g * alpha + g[i] * keep;
        b[i] = c.b * alpha + b[i] * keep;
        a[i] = alpha + a[i] * keep;
    }
};

struct BodyPose {
    float x, y;
};

BodyPose bodyPose(const Layout& L, float t) {
    return {L.bodyX + L.swayAmp * std::sin(2 * kPi * t / L.swayPeriod + L.swayPhase),
            L.bodyY + L.bobAmp * std::sin(4 * kPi * t / L.swayPeriod + L.swayPhase)};
}

// The body's alpha and straight colour at a point of the body's frame.
float bodyAt(const Layout& L, float bx, float by, Rgb* colour) {
    const float dHead = ellipseDistance(bx, by, L.headRx, L.headRy);
    const float dTorso = ellipseDistance(bx, by - L.torsoDy, L.torsoRx, L.torsoRy);
    const float dNeck = roundedBoxDistance(bx, by - L.headRy, L.headRx * 0.45f, L.headRy * 0.5f, 6.f);
    float d = std::min(std::min(dHead, dTorso), dNeck);
    const float dHole1 = ellipseDistance(bx - L.hole1[0], by - L.hole1[1], L.hole1[2], L.hole1[3]);
    const float dHole2 = ellipseDistance(bx - L.hole2[0], by - L.hole2[1], L.hole2[2], L.hole2[3]);
    d = std::max(d, -std::min(dHole1, dHole2));
    // One side of the outline is soft (a feather of softWidth px), the rest hard (1 px).
    const float along = std::cos(std::atan2(by - L.torsoDy * 0.3f, bx) - L.softAngle);
    const float feather = 1.f + (L.softWidth - 1.f) * smoothstep(0.3f, 0.9f, along);
    const float alpha = clamp01(0.5f - d / feather);
    if (alpha <= 0.f) return 0.f;
    size_t best = 0;
    float bestD = 1e30f;
    for (size_t i = 0; i < L.cells.size(); ++i) {
        const float ex = bx - L.cells[i].x, ey = by - L.cells[i].y;
        const float dd = ex * ex + ey * ey;
        if (dd < bestD) {
            bestD = dd;
            best = i;
        }
    }
    // Gentle shading and a fine weave, so that the subject is not flat.
    const float shade = 0.92f + 0.08f * std::sin(bx * 0.011f + by * 0.007f) +
                        0.025f * std::sin(bx * 0.9f) * std::sin(by * 0.8f);
    *colour = scaled(L.cells[best].colour, shade);
    return alpha;
}

struct Frame {
    std::vector<uint8_t> plate, alpha, bgMoving, truthMoving, truthStill;
};

class PlateRenderer {
public:
    explicit PlateRenderer(const Layout& layout) : L(layout) {
        const size_t n = static_cast<size_t>(L.width) * L.height;
        screenLit.resize(n);
        stillBg.resize(n);
        for (int y = 0; y < L.height; ++y)
            for (int x = 0; x < L.width; ++x) {
                const size_t i = static_cast<size_t>(y) * L.width + x;
                screenLit[i] = scaled(L.screen, screenGain(L, x + 0.5f, y + 0.5f));
                stillBg[i] = background(L, L.buildingsStill, x + 0.5f, y + 0.5f, 0.f);
            }
        acc.resize(n);
        blurTmp.resize(n);
        blurred.resize(n);
    }

    const std::vector<Rgb>& still() const { return stillBg; }

    void render(int frame, Frame* out) {
        const size_t n = static_cast<size_t>(L.width) * L.height;
        acc.resize(n);
        const float t = static_cast<float>(frame);
        parallelRows([&](int y0, int y1) { drawBackLayers(t, y0, y1); });
        drawStrands(t);
        parallelRows([&](int y0, int y1) { drawFrontLayers(t, y0, y1); });
        blurAlpha();
        out->plate.resize(n * 3);
        out->alpha.resize(n);
        out->bgMoving.resize(n * 3);
        out->truthMoving.resize(n * 3);
        out->truthStill.resize(n * 3);
        parallelRows([&](int y0, int y1) { writeRows(frame, y0, y1, out); });
    }

private:
    const Layout& L;
    std::vector<Rgb> screenLit, stillBg;
    Layer acc;
    std::vector<float> blurTmp, blurred;

    template <class F>
    void parallelRows(F&& body) {
        const int jobs = static_cast<int>(std::min(6u, std::max(1u, std::thread::hardware_concurrency())));
        std::vector<std::thread> pool;
        for (int j = 0; j < jobs; ++j)
            pool.emplace_back([&, j] { body(L.height * j / jobs, L.height * (j + 1) / jobs); });
        for (auto& th : pool) th.join();
    }

    // The still prop and the body, the body sampled over a half-frame shutter.
    void drawBackLayers(float t, int y0, int y1) {
        constexpr int kSubframes = 4;
        BodyPose poses[kSubframes];
        for (int s = 0; s < kSubframes; ++s) poses[s] = bodyPose(L, t + 0.5f * (s + 0.5f) / kSubframes);
        const float reach = L.torsoRx + L.softWidth + L.swayAmp + 4.f;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < L.width; ++x) {
                const size_t i = static_cast<size_t>(y) * L.width + x;
                const float px = x + 0.5f, py = y + 0.5f;
                const float propD =
                    roundedBoxDistance(px - L.propX, py - L.propY, L.propHalfW, L.propHalfH, 10.f);
                const float propA = clamp01(0.5f - propD);
                if (propA > 0.f) {
                    const int stripe =
                        static_cast<int>(std::floor((py - L.propY + L.propHalfH) / (L.propHalfH * 0.4f))) % 3;
                    acc.over(i, L.propColours[static_cast<size_t>(std::max(stripe, 0))], propA);
                }
                if (std::fabs(px - L.bodyX) > reach || py < L.bodyY - L.headRy - L.bobAmp - L.softWidth - 4.f)
                    continue;
                float r = 0, g = 0, b = 0, a = 0;
                for (const BodyPose& pose : poses) {
                    Rgb c{0, 0, 0};
                    const float alpha = bodyAt(L, px - pose.x, py - pose.y, &c);
                    r += c.r * alpha;
                    g += c.g * alpha;
                    b += c.b * alpha;
                    a += alpha;
                }
                if (a <= 0.f) continue;
                acc.over(i, {r / a, g / a, b / a}, a / kSubframes);
            }
        }
    }

    // Strands grow from the top of the head, follow the body and sway on their own; each
    // is drawn into a small coverage patch (the largest coverage of its segments) and laid
    // over the accumulation as one layer.
    void drawStrands(float t) {
        constexpr int kSegments = 24;
        const BodyPose pose = bodyPose(L, t + 0.25f);
        std::vector<float> patch;
        for (const Strand& s : L.strands) {
            float xs[kSegments + 1], ys[kSegments + 1], ws[kSegments + 1];
            const float rootX = pose.x + 0.96f * L.headRx * std::cos(s.angle);
            const float rootY = pose.y + 0.96f * L.headRy * std::sin(s.angle);
            float x = rootX, y = rootY;
            const float sway = 0.35f * std::sin(2 * kPi * t / 37.f + s.swayPhase);
            for (int j = 0; j <= kSegments; ++j) {
                const float u = static_cast<float>(j) / kSegments;
                xs[j] = x;
                ys[j] = y;
                ws[j] = s.width * (1.f - 0.45f * u);
                const float dir = s.angle + (s.curl + sway) * u;
                x += std::cos(dir) * s.length / kSegments;
                y +=
                    std::sin(dir) * s.length / kSegments + 0.6f * u * s.length / kSegments;  // hangs a little
            }
            const float pad = s.width + 2.f;
            const int x0 =
                std::max(0, static_cast<int>(std::floor(*std::min_element(xs, xs + kSegments + 1) - pad)));
            const int x1 = std::min(
                L.width - 1, static_cast<int>(std::ceil(*std::max_element(xs, xs + kSegments + 1) + pad)));
            const int y0 =
                std::max(0, static_cast<int>(std::floor(*std::min_element(ys, ys + kSegments + 1) - pad)));
            const int y1 = std::min(
                L.height - 1, static_cast<int>(std::ceil(*std::max_element(ys, ys + kSegments + 1) + pad)));
            if (x0 > x1 || y0 > y1) continue;
            const int pw = x1 - x0 + 1;
            patch.assign(static_cast<size_t>(pw) * (y1 - y0 + 1), 0.f);
            for (int j = 0; j < kSegments; ++j) {
                const float w = 0.5f * (ws[j] + ws[j + 1]);
                const int sx0 =
                    std::max(x0, static_cast<int>(std::floor(std::min(xs[j], xs[j + 1]) - w - 1.f)));
                const int sx1 =
                    std::min(x1, static_cast<int>(std::ceil(std::max(xs[j], xs[j + 1]) + w + 1.f)));
                const int sy0 =
                    std::max(y0, static_cast<int>(std::floor(std::min(ys[j], ys[j + 1]) - w - 1.f)));
                const int sy1 =
                    std::min(y1, static_cast<int>(std::ceil(std::max(ys[j], ys[j + 1]) + w + 1.f)));
                for (int py = sy0; py <= sy1; ++py)
                    for (int px = sx0; px <= sx1; ++px) {
                        const float d =
                            segmentDistance(px + 0.5f, py + 0.5f, xs[j], ys[j], xs[j + 1], ys[j + 1]);
                        // A box-filtered line: a strand thinner than a pixel covers at most its width.
                        const float cover = std::min(clamp01(0.5f * w + 0.5f - d), std::min(w, 1.f));
                        float& p = patch[static_cast<size_t>(py - y0) * pw + (px - x0)];
                        p = std::max(p, cover);
                    }
            }
            for (int py = y0; py <= y1; ++py)
                for (int px = x0; px <= x1; ++px) {
                    const float cover = patch[static_cast<size_t>(py - y0) * pw + (px - x0)];
                    if (cover > 0.f)
                        acc.over(static_cast<size_t>(py) * L.width + px, s.colour, cover * s.opacity);
                }
        }
    }

    // The tinted pane (alpha 0.3 to 0.7 across it, a denser rim) and the fast ball,
    // sampled over the shutter.
    void drawFrontLayers(float t, int y0, int y1) {
        constexpr int kSubframes = 16;
        const float k = L.height / 720.f;
        const float paneX = L.paneX + L.paneDriftX * t, paneY = L.paneY + L.paneDriftY * t;
        float ballXs[kSubframes], ballYs[kSubframes], spins[kSubframes];
        for (int s = 0; s < kSubframes; ++s) {
            const float ts = t + 0.5f * (s + 0.5f) / kSubframes;
            ballXs[s] = L.ballX + L.ballOrbit * std::cos(L.ballSpeed * ts);
            ballYs[s] = L.ballY + L.ballOrbit * std::sin(L.ballSpeed * ts);
            spins[s] = 0.5f * L.ballSpeed * ts;
        }
        const float ballReach = L.ballOrbit + L.ballRadius + 2.f;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < L.width; ++x) {
                const size_t i = static_cast<size_t>(y) * L.width + x;
                const float px = x + 0.5f, py = y + 0.5f;
                const float paneD =
                    roundedBoxDistance(px - paneX, py - paneY, L.paneHalfW, L.paneHalfH, 14.f * k);
                if (paneD < 0.5f) {
                    const float edge = clamp01(0.5f - paneD);
                    const float across =
                        clamp01(((px - paneX) / L.paneHalfW + (py - paneY) / L.paneHalfH) * 0.25f + 0.5f);
                    float alpha = L.paneAlphaLo + (L.paneAlphaHi - L.paneAlphaLo) * across;
                    if (paneD > -3.f * k) alpha = 0.85f;
                    acc.over(i, L.paneTint, alpha * edge);
                }
                if (std::fabs(px - L.ballX) > ballReach || std::fabs(py - L.ballY) > ballReach) continue;
                float r = 0, g = 0, b = 0, a = 0;
                for (int s = 0; s < kSubframes; ++s) {
                    const float dx = px - ballXs[s], dy = py - ballYs[s];
                    const float alpha = clamp01(L.ballRadius + 0.5f - std::sqrt(dx * dx + dy * dy));
                    if (alpha <= 0.f) continue;
                    // Two halves that turn, so the blur smears two colours.
                    const Rgb c =
                        (dx * std::cos(spins[s]) + dy * std::sin(spins[s])) > 0.f ? L.ballA : L.ballB;
                    r += c.r * alpha;
                    g += c.g * alpha;
                    b += c.b * alpha;
                    a += alpha;
                }
                if (a > 0.f) acc.over(i, {r / a, g / a, b / a}, a / kSubframes);
            }
        }
    }

    // A box blur of the subject's alpha: where it is below 1 inside the subject, the
    // screen's light reaches the subject (spill).
    void blurAlpha() {
        const int radius = std::max(2, static_cast<int>(std::lround(12.f * L.height / 720.f)));
        const int W = L.width, H = L.height;
        const float norm = 1.f / (2 * radius + 1);
        parallelRows([&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const float* row = &acc.a[static_cast<size_t>(y) * W];
                float sum = 0.f;
                for (int x = -radius; x <= radius; ++x) sum += row[std::clamp(x, 0, W - 1)];
                for (int x = 0; x < W; ++x) {
                    blurTmp[static_cast<size_t>(y) * W + x] = sum * norm;
                    sum += row[std::min(x + radius + 1, W - 1)] - row[std::max(x - radius, 0)];
                }
            }
        });
        // Columns in strips of rows' worth of columns, each thread its own columns.
        const int jobs = static_cast<int>(std::min(6u, std::max(1u, std::thread::hardware_concurrency())));
        std::vector<std::thread> pool;
        for (int j = 0; j < jobs; ++j)
            pool.emplace_back([&, j] {
                for (int x = W * j / jobs; x < W * (j + 1) / jobs; ++x) {
                    float sum = 0.f;
                    for (int y = -radius; y <= radius; ++y)
                        sum += blurTmp[static_cast<size_t>(std::clamp(y, 0, H - 1)) * W + x];
                    for (int y = 0; y < H; ++y) {
                        blurred[static_cast<size_t>(y) * W + x] = sum * norm;
                        sum += blurTmp[static_cast<size_t>(std::min(y + radius + 1, H - 1)) * W + x] -
                               blurTmp[static_cast<size_t>(std::max(y - radius, 0)) * W + x];
                    }
                }
            });
        for (auto& th : pool) th.join();
    }

    void writeRows(int frame, int y0, int y1, Frame* out) {
        constexpr float kSpill = 0.35f;
        const float sigma = L.grain;
        const float pan = L.panSpeed * frame;
        for (int y = y0; y < y1; ++y) {
            Rng grain(static_cast<uint64_t>(frame) * 1000003u + static_cast<uint64_t>(y) * 7919u + 17u);
            for (int x = 0; x < L.width; ++x) {
                const size_t i = static_cast<size_t>(y) * L.width + x;
                const float a = clamp01(acc.a[i]);
                Rgb fg{0, 0, 0};
                if (a > 0.f) fg = {acc.r[i] / acc.a[i], acc.g[i] / acc.a[i], acc.b[i] / acc.a[i]};
                const Rgb screen = screenLit[i];
                // The plate's subject carries the screen's light near its edges.
                const Rgb spilled = mix(fg, screen, kSpill * clamp01(1.f - blurred[i]));
                const Rgb moving = background(L, L.buildingsMoving, x + 0.5f, y + 0.5f, pan);
                const Rgb& still = stillBg[i];
                const float plate[3] = {spilled.r * a + screen.r * (1.f - a),
                                        spilled.g * a + screen.g * (1.f - a),
                                        spilled.b * a + screen.b * (1.f - a)};
                const float tm[3] = {fg.r * a + moving.r * (1.f - a), fg.g * a + moving.g * (1.f - a),
                                     fg.b * a + moving.b * (1.f - a)};
                const float ts[3] = {fg.r * a + still.r * (1.f - a), fg.g * a + still.g * (1.f - a),
                                     fg.b * a + still.b * (1.f - a)};
                const float bm[3] = {moving.r, moving.g, moving.b};
                for (int c = 0; c < 3; ++c) {
                    out->plate[i * 3 + c] = toByte(plate[c] + sigma * grain.gauss());
                    out->truthMoving[i * 3 + c] = toByte(tm[c]);
                    out->truthStill[i * 3 + c] = toByte(ts[c]);
                    out->bgMoving[i * 3 + c] = toByte(bm[c]);
                }
                out->alpha[i] = toByte(a * 255.f);
            }
        }
    }
};

struct PipeCloser {
    void operator()(FILE* f) const {
        if (f) pclose(f);
    }
};
using Pipe = std::unique_ptr<FILE, PipeCloser>;

// The settings the library's writer uses at its normal quality, so that the plate has
// the artefacts a real one has.
std::string x264Args(int crf) {
    return "-c:v libx264 -preset veryfast -crf " + std::to_string(crf) +
           " -g 30 -bf 3 -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
           "-color_range tv";
}

Pipe openEncoder(const std::string& input, const std::string& args, const std::string& path) {
    const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f rawvideo " + input + " -r 25 -i pipe:0 " +
                            args + " '" + path + "'";
    Pipe p(popen(cmd.c_str(), "w"));
    if (!p) std::fprintf(stderr, "make_plate: cannot start: %s\n", cmd.c_str());
    return p;
}

bool writeAll(FILE* f, const std::vector<uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

int usage() {
    std::fprintf(
        stderr,
        "usage: make_plate --size WxH --screen green|blue --seed N [--frames N] [--grain SIGMA] [--crf N] "
        "OUTDIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1280, height = 720, frames = 100, crf = 18;
    float grain = 2.2f;
    uint64_t seed = 1;
    bool blue = false;
    std::string outDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return usage();
        } else if (a == "--screen" && hasValue) {
            const std::string s = argv[++i];
            if (s != "green" && s != "blue") return usage();
            blue = s == "blue";
        } else if (a == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--frames" && hasValue) {
            frames = std::atoi(argv[++i]);
        } else if (a == "--grain" && hasValue) {
            grain = std::strtof(argv[++i], nullptr);
        } else if (a == "--crf" && hasValue) {
            crf = std::atoi(argv[++i]);
        } else if (!a.empty() && a[0] != '-' && outDir.empty()) {
            outDir = a;
        } else {
            return usage();
        }
    }
    // Even sizes for 4:2:0; at least the 320 x 180 of the smoke test's scale.
    if (outDir.empty() || width < 64 || height < 36 || width > 7680 || height > 4320 || width % 2 ||
        height % 2 || frames < 1 || frames > 10000 || !(grain >= 0.0f && grain <= 50.0f) || crf < 0 ||
        crf > 51)
        return usage();

    Layout layout = makeLayout(width, height, blue, seed, frames);
    layout.grain = grain;
    PlateRenderer renderer(layout);
    const std::string size = "-s " + std::to_string(width) + "x" + std::to_string(height);
    const std::string rgb = "-pix_fmt rgb24 " + size;
    const std::string toVideoRange = "-vf scale=out_color_matrix=bt709:out_range=tv ";
    const std::string lossless = "-c:v ffv1 -level 3 -slices 4 -pix_fmt gbrp";
    {
        Frame still;
        still.bgMoving.resize(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < renderer.still().size(); ++i) {
            still.bgMoving[i * 3] = toByte(renderer.still()[i].r);
            still.bgMoving[i * 3 + 1] = toByte(renderer.still()[i].g);
            still.bgMoving[i * 3 + 2] = toByte(renderer.still()[i].b);
        }
        Pipe png = openEncoder(rgb, "-frames:v 1", outDir + "/bg_still.png");
        if (!png || !writeAll(png.get(), still.bgMoving) || pclose(png.release()) != 0) {
            std::fprintf(stderr, "make_plate: writing %s/bg_still.png failed\n", outDir.c_str());
            return 1;
        }
    }
    Pipe plate = openEncoder(rgb, toVideoRange + x264Args(crf), outDir + "/plate.mov");
    Pipe alpha = openEncoder("-pix_fmt gray " + size, "-c:v ffv1 -level 3 -slices 4", outDir + "/alpha.mkv");
    Pipe bgMoving = openEncoder(rgb, lossless, outDir + "/bg_moving.mkv");
    Pipe truthMoving = openEncoder(rgb, lossless, outDir + "/truth_moving.mkv");
    Pipe truthStill = openEncoder(rgb, lossless, outDir + "/truth_still.mkv");
    if (!plate || !alpha || !bgMoving || !truthMoving || !truthStill) return 1;
    Frame f;
    for (int frame = 0; frame < frames; ++frame) {
        renderer.render(frame, &f);
        if (!writeAll(plate.get(), f.plate) || !writeAll(alpha.get(), f.alpha) ||
            !writeAll(bgMoving.get(), f.bgMoving) || !writeAll(truthMoving.get(), f.truthMoving) ||
            !writeAll(truthStill.get(), f.truthStill)) {
            std::fprintf(stderr, "make_plate: an encoder stopped at frame %d\n", frame);
            return 1;
        }
    }
    int failed = 0;
    for (Pipe* p : {&plate, &alpha, &bgMoving, &truthMoving, &truthStill})
        failed |= pclose(p->release()) != 0;
    if (failed) {
        std::fprintf(stderr, "make_plate: an encoder failed\n");
        return 1;
    }
    return 0;
}
