// Compression sessions over libavcodec's libx264 encoder.
//
// Quality maps to x264's constant rate factor at preset "veryfast": codecMinQuality 40,
// codecLowQuality 28, codecNormalQuality 18, codecHighQuality 12, codecMaxQuality 0,
// linear in between. Frame reordering allowed gives 3 B-frames; a non-zero average data
// rate switches to average bit rate instead of the constant rate factor. The options
// may name another preset and a rate factor of their own; a frame duration among them
// puts x264 in its constant-rate mode, so that the stream's timing information (VUI)
// states time scale ÷ duration rather than the time scale's ticks.
//
// Even-sized frames are encoded as 4:2:0 (High profile); 4:2:0 H.264 cannot crop by
// one pixel, so frames of an odd width or height are encoded as 4:4:4 (High 4:4:4
// Predictive), with the same BT.709 description.
#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/rational.h>
}

#include "platform/quicktime/AtomWriter.h"
#include "platform/quicktime/ImageCompression.h"
#include "platform/quicktime/ParallelConverter.h"
#include "platform/quicktime/QTML.h"
#include "platform/quicktime/encoderThreads.h"

// Encodes ARGB pixel buffers to H.264 and passes the packets to the host's callback as encoded
// frames. Creating a session reads the options, opens the encoder, builds the image description
// from its parameter sets and prepares the pixel converter. Encoding a frame converts it into one
// reused picture, sends that and drains the encoder. Draining keeps the newest packet back, since
// its decode duration is the distance to the next packet's decode time. Completing the session
// flushes the encoder and gives the last packet the time left over. The forced-failure variables
// are shared by all sessions.
struct ICMCompressionSessionOptionsRecord {
    bool temporal = false;
    bool reordering = false;
    bool timeChanges = false;
    bool durationsNeeded = false;
    int32_t maxKeyFrameInterval = 0;
    int32_t averageDataRate = 0;
    int32_t quality = codecNormalQuality;
    int32_t frameDuration = 0;  // 0: the frames tell no constant rate
    int32_t rateFactor = 0;     // 0: from the quality
    std::string preset = "veryfast";
    bool fittedLuma = false;  // 4:2:0's Y fitted to the rebuilt chroma
};

// A view of one packet, built on the stack of deliver(). The data belongs to the packet or to the
// session's rewrite buffer, so a callback that needs the bytes later must copy them.
struct ICMEncodedFrameRecord {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int64_t decodeDuration = 0;
    int64_t displayOffset = 0;
    MediaSampleFlags flags = 0;
    TimeScale timeScale = 0;
    ImageDescriptionHandle description = nullptr;
};

namespace {
// Zero means no failure is armed. A non-zero status is used once and then cleared.
OSStatus g_failNextCreate = 0;
int g_encodesBeforeFailure = -1;  // frames to take before one fails; -1: none fails
OSStatus g_encodeFailure = 0;

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// The description is a Memory Manager handle, so it goes back through DisposeHandle and not
// through delete.
struct ImageDescriptionDeleter {
    void operator()(ImageDescriptionHandle h) const { DisposeHandle(reinterpret_cast<Handle>(h)); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Interpolates linearly between neighbouring table points and rounds to nearest. Halfway between
// codecNormalQuality and codecHighQuality gives 18 - 3 + 0.5 = 15.5, which truncates to 15.
int crfForQuality(int32_t q) {
    struct Point {
        int32_t quality;
        double crf;
    };
    static constexpr Point table[] = {{codecMinQuality, 40},
                                      {codecLowQuality, 28},
                                      {codecNormalQuality, 18},
                                      {codecHighQuality, 12},
                                      {codecMaxQuality, 0}};
    // After the clamp the last table entry matches at the latest, so the loop finds a segment for
    // any input.
    q = std::clamp(q, codecMinQuality, codecMaxQuality);
    for (size_t i = 1; i < std::size(table); ++i) {
        if (q <= table[i].quality) {
            const Point& a = table[i - 1];
            const Point& b = table[i];
            return int(a.crf + (b.crf - a.crf) * (q - a.quality) / (b.quality - a.quality) + 0.5);
        }
    }
    return 0;
}

// NAL units of an encoder buffer, in Annex B (start codes) or 4-byte length form.
bool startsWithStartCode(const uint8_t* p, size_t n) {
    // The length is tested before each byte is read: with n = 3 only the three-byte code can
    // match, and p[3] is not touched.
    return n >= 3 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || (n >= 4 && p[2] == 0 && p[3] == 1));
}

// The returned pairs point into p and copy nothing, so the buffer must outlive them. Neither start
// codes nor length prefixes are part of a unit.
std::vector<std::pair<const uint8_t*, size_t>> splitNalUnits(const uint8_t* p, size_t n, bool annexB) {
    std::vector<std::pair<const uint8_t*, size_t>> nals;
    if (!annexB) {
        size_t at = 0;
        while (at + 4 <= n) {
            const size_t len =
                (size_t(p[at]) << 24) | (size_t(p[at + 1]) << 16) | (size_t(p[at + 2]) << 8) | p[at + 3];
            // A zero length or one that runs past the buffer ends the walk; the units found before
            // it are kept.
            if (len == 0 || at + 4 + len > n) break;
            nals.emplace_back(p + at + 4, len);
            at += 4 + len;
        }
        return nals;
    }
    size_t i = 0;
    // Looking for the three-byte code also finds the four-byte one, at its second byte. In 00 00
    // 00 01 67 AA 00 00 00 01 68 the codes are found at 1 and 7, so the first unit spans 4 to 7
    // until the zero at 6 is trimmed, leaving 67 AA.
    auto startCodeAt = [&](size_t k) { return k + 3 <= n && p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1; };
    while (i < n && !startCodeAt(i)) ++i;
    while (i < n) {
        const size_t begin = i + 3;
        size_t end = begin;
        while (end < n && !startCodeAt(end)) ++end;
        size_t last = end;
        // H.264 does not let a NAL unit end in a zero byte, so the trimming takes no payload.
        if (end < n)
            while (last > begin && p[last - 1] == 0) --last;  // trailing zero of a 4-byte code
        if (last > begin) nals.emplace_back(p + begin, last - begin);
        i = end;
    }
    return nals;
}

// 'avcC' from the encoder's SPS and PPS; chromaFormat as in the SPS (1 4:2:0, 3 4:4:4).
std::vector<uint8_t> avcConfigurationAtom(const uint8_t* extradata, size_t size, int chromaFormat) {
    std::vector<std::pair<const uint8_t*, size_t>> sps, pps;
    for (const auto& nal : splitNalUnits(extradata, size, startsWithStartCode(extradata, size))) {
        // The low five bits of a unit's first byte are its type: 7 is a sequence parameter set, 8
        // a picture parameter set. Other units in the extradata, such as SEI, are left out.
        const int type = nal.first[0] & 0x1F;
        if (type == 7) sps.push_back(nal);
        if (type == 8) pps.push_back(nal);
    }
    // The profile, compatibility and level bytes follow the unit's header byte, so an SPS needs at
    // least four bytes. An empty result makes session creation fail.
    if (sps.empty() || pps.empty() || sps[0].second < 4) return {};
    qt::detail::AtomWriter w;
    const size_t avcC = w.open(fourCC("avcC"));
    const uint8_t profile = sps[0].first[1];
    w.u8(1);
    w.u8(profile);
    w.u8(sps[0].first[2]);
    w.u8(sps[0].first[3]);
    w.u8(0xFF);  // 4-byte NAL lengths
    // The top three bits are reserved ones and the low five hold the count: one SPS gives 0xE1.
    w.u8(uint8_t(0xE0 | sps.size()));
    for (const auto& [p, n] : sps) {
        w.u16(uint16_t(n));
        w.raw(p, n);
    }
    w.u8(uint8_t(pps.size()));
    for (const auto& [p, n] : pps) {
        w.u16(uint16_t(n));
        w.raw(p, n);
    }
    // The High profiles (all but Baseline, Main and Extended) carry the chroma format
    // and bit depths.
    if (profile != 66 && profile != 77 && profile != 88) {
        // Six reserved one bits stand above the two-bit format: 4:2:0 gives 0xFD and 4:4:4 gives
        // 0xFF.
        w.u8(uint8_t(0xFC | chromaFormat));
        w.u8(0xF8);  // 8-bit luma
        w.u8(0xF8);  // 8-bit chroma
        // No SPS extension units follow.
        w.u8(0);
    }
    // The size is filled in from the bytes written so far, so closing comes after the last field
    // and before the vector is moved out.
    w.close(avcC);
    return std::move(w.bytes());
}

// The finished atom is 18 bytes: 8 of size and type, 4 for 'nclc' and three 16-bit codes. The
// codes match the colour description set on the codec context.
std::vector<uint8_t> colourAtom() {
    qt::detail::AtomWriter w;
    const size_t colr = w.open(fourCC("colr"));
    w.type(fourCC("nclc"));
    w.u16(1);  // primaries ITU-R BT.709
    w.u16(1);  // transfer ITU-R BT.709
    w.u16(1);  // matrix ITU-R BT.709
    w.close(colr);
    return std::move(w.bytes());
}
}  // namespace

// Owns what one encode needs; deleting it frees the encoder, the packets, the picture and the
// description. A packet waits in held while its data pointer is non-null.
struct ICMCompressionSessionRecord {
    int width = 0;
    int height = 0;
    TimeScale timeScale = 0;
    bool durationsNeeded = false;
    bool annexB = false;  // the encoder's NAL units come with start codes
    ICMEncodedFrameOutputRecord output{};
    std::unique_ptr<AVCodecContext, CodecContextDeleter> codec;
    qt::detail::ParallelConverter converter;
    std::unique_ptr<AVFrame, FrameDeleter> picture;
    std::unique_ptr<std::remove_pointer_t<ImageDescriptionHandle>, ImageDescriptionDeleter> description;
    PacketPtr received;
    PacketPtr held;                       // delivered when the next packet tells its decode duration
    std::vector<uint8_t> lengthPrefixed;  // only for an encoder that gives start codes
    // End of the latest accepted frame's display. It is the time given to a frame that comes
    // without a stamp, and the lowest stamp the next frame may have.
    int64_t nextDisplayTime = 0;
    int64_t firstDisplayTime = 0;
    int64_t displayEnd = 0;  // latest display time + duration seen
    // Decode time of the first packet, the origin for measuring how much decode time has been
    // handed out. With B-frames it can lie before the first display time.
    int64_t firstDecodeTime = 0;
    bool anyFrame = false;
    bool anyPacket = false;
    bool finished = false;

    OSStatus deliver(AVPacket* packet, int64_t decodeDuration);
    OSStatus drain();
};

// Describes one packet as an encoded frame and calls the host synchronously. The caller
// unreferences the packet only after this returns, as the frame's data may point into it.
OSStatus ICMCompressionSessionRecord::deliver(AVPacket* packet, int64_t decodeDuration) {
    ICMEncodedFrameRecord frame;
    frame.data = packet->data;
    frame.size = uint32_t(packet->size);
    if (annexB) {
        // Start codes: the file wants 4-byte lengths.
        lengthPrefixed.clear();
        for (const auto& [p, n] : splitNalUnits(packet->data, size_t(packet->size), true)) {
            // The length is written big-endian: a unit of 300 bytes gets 00 00 01 2C.
            const uint8_t len[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
            lengthPrefixed.insert(lengthPrefixed.end(), len, len + 4);
            lengthPrefixed.insert(lengthPrefixed.end(), p, p + n);
        }
        frame.data = lengthPrefixed.data();
        frame.size = uint32_t(lengthPrefixed.size());
    }
    frame.decodeDuration = decodeDuration;
    // How long after its decode time the frame is shown: a packet with pts 200 and dts 100 gives
    // 100.
    frame.displayOffset = packet->pts - packet->dts;
    // The media flag is the inverse of the packet's: a key frame has no flag, and other frames are
    // marked as not sync.
    frame.flags = (packet->flags & AV_PKT_FLAG_KEY) ? 0 : mediaSampleNotSync;
    if (packet->flags & AV_PKT_FLAG_DISPOSABLE) frame.flags |= mediaSampleDroppable;
    frame.timeScale = timeScale;
    frame.description = description.get();
    // Without a callback the frame is dropped and this still counts as success.
    if (output.encodedFrameOutputCallback == nullptr) return 0;
    output.encodedFrameOutputCallback(output.encodedFrameOutputRefCon, this, 0, &frame, nullptr);
    return 0;
}

// Takes every packet the encoder has ready; each one releases the one held before it.
OSStatus ICMCompressionSessionRecord::drain() {
    for (;;) {
        const int r = avcodec_receive_packet(codec.get(), received.get());
        // Neither result is an error: EAGAIN means the encoder wants more input, and EOF that a
        // flushed encoder is empty.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return codecErr;
        if (!anyPacket) {
            anyPacket = true;
            firstDecodeTime = received->dts;
        }
        if (held->data != nullptr) {
            // The gap between the two decode times is the held sample's duration: dts 100 followed
            // by dts 140 gives 40.
            deliver(held.get(), received->dts - held->dts);
            av_packet_unref(held.get());
        }
        // Moving the reference leaves received blank for the next call and makes this packet the
        // held one.
        av_packet_move_ref(held.get(), received.get());
    }
}

OSStatus ICMCompressionSessionOptionsCreate(CFAllocatorRef, ICMCompressionSessionOptionsRef* options) {
    if (options == nullptr) return paramErr;
    *options = new (std::nothrow) ICMCompressionSessionOptionsRecord;
    return *options != nullptr ? 0 : memFullErr;
}

void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options) { delete options; }

OSStatus ICMCompressionSessionOptionsSetAllowTemporalCompression(ICMCompressionSessionOptionsRef o,
                                                                 Boolean allow) {
    if (o == nullptr) return paramErr;
    o->temporal = allow;
    return 0;
}
OSStatus ICMCompressionSessionOptionsSetAllowFrameReordering(ICMCompressionSessionOptionsRef o,
                                                             Boolean allow) {
    if (o == nullptr) return paramErr;
    o->reordering = allow;
    return 0;
}
OSStatus ICMCompressionSessionOptionsSetMaxKeyFrameInterval(ICMCompressionSessionOptionsRef o,
                                                            int32_t interval) {
    // Zero is accepted and leaves the interval to session creation, which then uses 250 frames.
    if (o == nullptr || interval < 0) return paramErr;
    o->maxKeyFrameInterval = interval;
    return 0;
}
OSStatus ICMCompressionSessionOptionsSetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef o,
                                                              Boolean allow) {
    if (o == nullptr) return paramErr;
    o->timeChanges = allow;
    return 0;
}
OSStatus ICMCompressionSessionOptionsSetDurationsNeeded(ICMCompressionSessionOptionsRef o, Boolean needed) {
    if (o == nullptr) return paramErr;
    o->durationsNeeded = needed;
    return 0;
}
OSStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef o, OSType propClass,
                                                 OSType propID, uint32_t size, const void* value) {
    if (o == nullptr || value == nullptr) return paramErr;
    if (propClass != kQTPropertyClass_ICMCompressionSessionOptions) return kQTPropertyNotSupportedErr;
    if (propID == kICMCompressionSessionOptionsPropertyID_EncoderPreset) {
        const char* name = static_cast<const char*>(value);
        // The size must count the terminating zero. Finding it in the last byte keeps the string
        // comparison and the copy inside the caller's buffer.
        if (size == 0 || name[size - 1] != '\0') return kQTPropertyBadValueSizeErr;
        if (!qt::encoderPresetKnown(name)) return paramErr;
        o->preset = name;
        return 0;
    }
    // Unknown properties are turned away before the size test, so they report "not supported"
    // whatever their size.
    if (propID != kICMCompressionSessionOptionsPropertyID_AverageDataRate &&
        propID != kICMCompressionSessionOptionsPropertyID_Quality &&
        propID != kICMCompressionSessionOptionsPropertyID_FrameDuration &&
        propID != kICMCompressionSessionOptionsPropertyID_RateFactor &&
        propID != kICMCompressionSessionOptionsPropertyID_FittedLuma)
        return kQTPropertyNotSupportedErr;
    if (size != 4) return kQTPropertyBadValueSizeErr;
    int32_t v;
    // Copied bytewise because the caller's pointer need not be aligned for an int32_t.
    std::memcpy(&v, value, 4);
    switch (propID) {
        case kICMCompressionSessionOptionsPropertyID_AverageDataRate:
            if (v < 0) return paramErr;
            o->averageDataRate = v;
            break;
        case kICMCompressionSessionOptionsPropertyID_FrameDuration:
            if (v < 0) return paramErr;
            o->frameDuration = v;
            break;
        case kICMCompressionSessionOptionsPropertyID_RateFactor:
            // Zero returns to the quality setting, so it does not ask for a rate factor of 0;
            // codecMaxQuality gives that.
            if (v < 0 || v > 51) return paramErr;
            o->rateFactor = v;
            break;
        case kICMCompressionSessionOptionsPropertyID_FittedLuma:
            if (v != 0 && v != 1) return paramErr;
            o->fittedLuma = v != 0;
            break;
        // Only the quality property gets here, given the filter above. It is stored as given and
        // clamped when it is turned into a rate factor.
        default:
            o->quality = v;
            break;
    }
    return 0;
}

namespace qt {
// Accepts x264's preset names by exact, case-sensitive match. A null name is unknown.
bool encoderPresetKnown(const char* name) {
    static constexpr const char* presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                              "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (const char* p : presets)
        if (name != nullptr && std::strcmp(p, name) == 0) return true;
    return false;
}
}  // namespace qt

OSStatus ICMCompressionSessionCreate(CFAllocatorRef, int32_t width, int32_t height, OSType cType,
                                     TimeScale timeScale, ICMCompressionSessionOptionsRef options,
                                     CFDictionaryRef, const ICMEncodedFrameOutputRecord* outputRecord,
                                     ICMCompressionSessionRef* sessionOut) {
    if (sessionOut == nullptr) return paramErr;
    *sessionOut = nullptr;
    if (!qtMoviesStarted()) return kICMUninitializedErr;
    if (g_failNextCreate != 0) {
        const OSStatus s = g_failNextCreate;
        // Cleared before returning, so only one creation fails and the next one goes ahead.
        g_failNextCreate = 0;
        return s;
    }
    if (cType != kH264CodecType) return noCodecErr;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || timeScale <= 0 ||
        outputRecord == nullptr)
        return paramErr;
    // One odd side is enough: 1921 x 1080 is encoded as 4:4:4.
    const bool oddSize = (width & 1) || (height & 1);
    const AVPixelFormat format = oddSize ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    const ICMCompressionSessionOptionsRecord defaults;
    // Null options mean the record's initial values: intra-only coding at codecNormalQuality,
    // which is a rate factor of 18. The options are not kept, so later changes to them do not
    // reach this session.
    const ICMCompressionSessionOptionsRecord& o = options ? *options : defaults;

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr) return noCodecErr;
    // Until the release() at the end, an early return frees the partly built session and leaves
    // the caller's ref null.
    auto s = std::unique_ptr<ICMCompressionSessionRecord>(new (std::nothrow) ICMCompressionSessionRecord);
    if (!s) return memFullErr;
    s->width = width;
    s->height = height;
    s->timeScale = timeScale;
    s->durationsNeeded = o.durationsNeeded;
    s->output = *outputRecord;
    s->codec.reset(avcodec_alloc_context3(encoder));
    s->picture.reset(av_frame_alloc());
    s->received.reset(av_packet_alloc());
    s->held.reset(av_packet_alloc());
    if (!s->codec || !s->picture || !s->received || !s->held) return memFullErr;

    AVCodecContext* c = s->codec.get();
    c->width = width;
    c->height = height;
    // One encoder tick is one unit of the session's time scale, so time stamps pass through
    // without conversion.
    c->time_base = AVRational{1, timeScale};
    c->pix_fmt = format;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // The conversion's 4:2:0 chroma stands at the centre of its pixels; said so.
    if (!oddSize) c->chroma_sample_location = AVCHROMA_LOC_CENTER;
    // Puts the parameter sets into extradata when the encoder opens; the 'avcC' atom is built from
    // there.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    c->thread_count = qt::detail::encoderThreadCount(height);
    if (!o.temporal) {
        // A group of one picture makes each frame a key frame. The reordering and key frame
        // interval options have no effect in this case.
        c->gop_size = 1;
        c->max_b_frames = 0;
    } else {
        c->gop_size = o.maxKeyFrameInterval > 0 ? o.maxKeyFrameInterval : 250;
        c->max_b_frames = o.reordering ? 3 : 0;
    }
    // The rate is time scale over duration in lowest terms: 600 and 20 give 30/1, while 30000 and
    // 1001 stay as they are.
    if (o.frameDuration > 0) {
        // The stream's own timing (the VUI) states the rate of frames this long; the
        // time stamps stay in the session's time scale.
        av_reduce(&c->framerate.num, &c->framerate.den, timeScale, o.frameDuration, INT32_MAX);
    }
    av_opt_set(c->priv_data, "preset", o.preset.c_str(), 0);
    if (o.averageDataRate > 0) {
        // The option is in bytes per second and the encoder takes bits. Widening before the
        // multiplication avoids overflow for rates from 2^28 up. A data rate takes precedence over
        // both the rate factor and the quality.
        c->bit_rate = int64_t(o.averageDataRate) * 8;
    } else {
        av_opt_set_double(c->priv_data, "crf", o.rateFactor > 0 ? o.rateFactor : crfForQuality(o.quality), 0);
    }
    // Samples in the file carry 4-byte NAL lengths; asking x264 for them saves a rewrite.
    // Its statistics and banner are of no use to the host: warnings and errors only.
    av_opt_set(c->priv_data, "x264-params",
               o.frameDuration > 0 ? "annexb=0:log=1:force-cfr=1" : "annexb=0:log=1", 0);
    if (avcodec_open2(c, encoder, nullptr) < 0) return codecErr;

    const std::vector<uint8_t> avcC =
        avcConfigurationAtom(c->extradata, size_t(c->extradata_size), oddSize ? 3 : 1);
    if (avcC.empty()) return codecErr;
    // The form of the extradata decides how deliver() reads the packets for the whole session.
    s->annexB = startsWithStartCode(c->extradata, size_t(c->extradata_size));
    std::vector<uint8_t> extensions = avcC;
    const std::vector<uint8_t> colr = colourAtom();
    extensions.insert(extensions.end(), colr.begin(), colr.end());
    s->description.reset(qt::detail::newImageDescription(kH264CodecType, width, height, "H.264", extensions));
    if (!s->description) return memFullErr;

    AVFrame* f = s->picture.get();
    f->format = format;
    f->width = width;
    f->height = height;
    f->color_primaries = AVCOL_PRI_BT709;
    f->color_trc = AVCOL_TRC_BT709;
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    // The frame's format, width and height must be set before its buffers can be allocated.
    if (av_frame_get_buffer(f, 0) < 0) return memFullErr;

    if (!s->converter.init(width, height, format, qt::detail::conversionThreadCount(width, height),
                           o.fittedLuma ? argbyuv::Luma::Fitted : argbyuv::Luma::Own))
        return codecErr;

    *sessionOut = s.release();
    return 0;
}

// Does not flush: frames still inside the encoder and the held packet are lost unless the session
// was completed first. A null session is allowed.
void ICMCompressionSessionRelease(ICMCompressionSessionRef session) { delete session; }

OSStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef s, CVPixelBufferRef pixelBuffer,
                                          TimeValue64 displayTimeStamp, TimeValue64 displayDuration,
                                          uint32_t validTimeFlags, ICMCompressionFrameOptionsRef,
                                          ICMSourceTrackingCallbackRecord*, void*) {
    if (!qtMoviesStarted()) return kICMUninitializedErr;
    if (s == nullptr || pixelBuffer == nullptr) return paramErr;
    if (s->finished) return codecErr;
    // Counts down to the forced failure. With 2 armed, two calls pass and the third fails, leaving
    // the counter at -1 so that later calls pass again. A call rejected by the checks below has
    // already been counted.
    if (g_encodesBeforeFailure >= 0 && g_encodesBeforeFailure-- == 0) return g_encodeFailure;
    if (CVPixelBufferGetPixelFormatType(pixelBuffer) != k32ARGBPixelFormat)
        return kCVReturnInvalidPixelFormat;
    if (CVPixelBufferGetWidth(pixelBuffer) != size_t(s->width) ||
        CVPixelBufferGetHeight(pixelBuffer) != size_t(s->height))
        return paramErr;
    const bool hasDuration = (validTimeFlags & kICMValidTime_DisplayDurationIsValid) != 0;
    // A missing duration is refused only if the options asked for durations, but one marked valid
    // must be positive.
    if ((s->durationsNeeded && !hasDuration) || (hasDuration && displayDuration <= 0)) return paramErr;
    // A frame without a stamp starts where the previous one ended; the first such frame starts at
    // 0.
    const int64_t pts =
        (validTimeFlags & kICMValidTime_DisplayTimeStampIsValid) ? displayTimeStamp : s->nextDisplayTime;
    if (s->anyFrame && pts < s->nextDisplayTime) return paramErr;  // display times only grow
    const int64_t duration = hasDuration ? displayDuration : 0;

    AVFrame* f = s->picture.get();
    // The encoder may still hold the last picture; never write into a shared one.
    if (av_frame_make_writable(f) < 0) return memFullErr;
    if (s->converter.convert(static_cast<const uint8_t*>(CVPixelBufferGetBaseAddress(pixelBuffer)),
                             int(CVPixelBufferGetBytesPerRow(pixelBuffer)), f) <= 0)
        return codecErr;
    f->pts = pts;

    if (avcodec_send_frame(s->codec.get(), f) < 0) return codecErr;
    // The clock moves only after the encoder has taken the frame, so a call refused before this
    // point leaves it unchanged. A frame at 100 lasting 20 sets the next time to 120, and a stamp
    // of 110 is then refused.
    if (!s->anyFrame) s->firstDisplayTime = pts;
    s->anyFrame = true;
    s->nextDisplayTime = pts + duration;
    s->displayEnd = std::max(s->displayEnd, pts + duration);
    return s->drain();
}

OSStatus ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef s, Boolean completeAllFrames,
                                             TimeValue64, TimeValue64) {
    if (!qtMoviesStarted()) return kICMUninitializedErr;
    if (s == nullptr) return paramErr;
    // The encoder gives up held frames only when flushed, and a flushed encoder takes
    // no more: a partial completion has nothing to deliver.
    if (!completeAllFrames || s->finished) return 0;
    // Set before the flush, so a second call returns 0 without flushing again, and later encode
    // calls are refused even if the flush fails.
    s->finished = true;
    // A null frame tells the encoder that no more input comes, so the drain below runs to the end
    // of the stream.
    if (avcodec_send_frame(s->codec.get(), nullptr) < 0) return codecErr;
    // The status is kept aside so that the held packet is still delivered when draining fails.
    const OSStatus st = s->drain();
    if (s->held->data != nullptr) {
        // The last sample lasts until the display of every frame has ended.
        const int64_t decoded = s->held->dts - s->firstDecodeTime;
        const int64_t length = s->displayEnd - s->firstDisplayTime;
        // The sample durations add up to the display span. Three frames of 100 with decode times
        // -100, 0 and 100 have used 200 of 300, so the last gets 100. If the frames came without
        // durations, the rest can be 0; the lower bound keeps it from going negative.
        s->deliver(s->held.get(), std::max<int64_t>(0, length - decoded));
        av_packet_unref(s->held.get());
    }
    return st;
}

OSStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* out) {
    // The handle stays the session's: the caller must not dispose of it, and it goes away with the
    // session.
    if (frame == nullptr || out == nullptr) return paramErr;
    *out = frame->description;
    return 0;
}
TimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef f) { return f ? f->timeScale : 0; }
const uint8_t* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef f) { return f ? f->data : nullptr; }
uint32_t ICMEncodedFrameGetDataSize(ICMEncodedFrameRef f) { return f ? f->size : 0; }
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef f) { return f ? f->decodeDuration : 0; }
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef f) { return f ? f->displayOffset : 0; }
MediaSampleFlags ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef f) { return f ? f->flags : 0; }

namespace qt::testing {
// A status of 0 disarms the failure.
void failNextCompressionSessionCreate(OSStatus status) { g_failNextCreate = status; }
// Takes the number of encode calls to let through first: 0 fails the next one, and a negative
// number disarms it.
void failEncodeFrameAfter(int frames, OSStatus status) {
    g_encodesBeforeFailure = frames;
    g_encodeFailure = status;
}
}  // namespace qt::testing
