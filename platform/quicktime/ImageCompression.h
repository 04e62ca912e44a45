// Compression sessions: frames of pixel buffers in, encoded H.264 frames out through
// the session's output callback. Built on libavcodec's libx264 encoder, fed by the
// converter of 32-bit ARGB to BT.709 limited-range 4:2:0 (4:4:4 for frames of an odd
// width or height) in ArgbToYuv.h.
#pragma once

#include <cstdint>

#include "platform/quicktime/CFString.h"
#include "platform/quicktime/CVPixelBuffer.h"
#include "platform/quicktime/ImageDescription.h"
#include "platform/quicktime/Movies.h"

using ICMCompressionSessionRef = struct ICMCompressionSessionRecord*;
using ICMCompressionSessionOptionsRef = struct ICMCompressionSessionOptionsRecord*;
using ICMEncodedFrameRef = const struct ICMEncodedFrameRecord*;
using ICMCompressionFrameOptionsRef = const void*;
using CFDictionaryRef = const void*;

using ICMEncodedFrameOutputCallback = OSStatus (*)(void* encodedFrameOutputRefCon,
                                                   ICMCompressionSessionRef session, OSStatus error,
                                                   ICMEncodedFrameRef frame, void* reserved);
struct ICMEncodedFrameOutputRecord {
    ICMEncodedFrameOutputCallback encodedFrameOutputCallback;
    void* encodedFrameOutputRefCon;
    CFAllocatorRef frameDataAllocator;
};
struct ICMSourceTrackingCallbackRecord;

inline constexpr OSType kH264CodecType = fourCC("avc1");
inline constexpr uint32_t kICMValidTime_DisplayTimeStampIsValid = 1;
inline constexpr uint32_t kICMValidTime_DisplayDurationIsValid = 2;
inline constexpr OSType kQTPropertyClass_ICMCompressionSessionOptions = fourCC("icso");
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_AverageDataRate = fourCC("aver");
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_Quality = fourCC("qual");
// This port's own properties. 'fdur' (4 bytes): every frame's display duration in the
// session's time scale, so that the stream's timing states the constant rate (0: none
// stated). 'crf ' (4 bytes): the encoder's constant rate factor 1..51, in place of the
// one the quality gives (0: from the quality). 'pset' (a NUL-terminated name, its size
// counting the NUL): the x264 speed preset, "veryfast" unless set. 'lfit' (4 bytes, 0
// or 1): 1 fits 4:2:0's Y to the chroma that readers rebuild (ArgbToYuv.h), 0 (the
// default) takes each pixel's own.
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_FrameDuration = fourCC("fdur");
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_RateFactor = fourCC("crf ");
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_EncoderPreset = fourCC("pset");
inline constexpr OSType kICMCompressionSessionOptionsPropertyID_FittedLuma = fourCC("lfit");
inline constexpr int32_t codecMinQuality = 0x000;
inline constexpr int32_t codecLowQuality = 0x100;
inline constexpr int32_t codecNormalQuality = 0x200;
inline constexpr int32_t codecHighQuality = 0x300;
inline constexpr int32_t codecMaxQuality = 0x3FF;

OSStatus ICMCompressionSessionOptionsCreate(CFAllocatorRef allocator,
                                            ICMCompressionSessionOptionsRef* options);
void ICMCompressionSessionOptionsRelease(ICMCompressionSessionOptionsRef options);
OSStatus ICMCompressionSessionOptionsSetAllowTemporalCompression(ICMCompressionSessionOptionsRef,
                                                                 Boolean allow);
OSStatus ICMCompressionSessionOptionsSetAllowFrameReordering(ICMCompressionSessionOptionsRef, Boolean allow);
OSStatus ICMCompressionSessionOptionsSetMaxKeyFrameInterval(ICMCompressionSessionOptionsRef,
                                                            int32_t maxKeyFrameInterval);
OSStatus ICMCompressionSessionOptionsSetAllowFrameTimeChanges(ICMCompressionSessionOptionsRef, Boolean allow);
OSStatus ICMCompressionSessionOptionsSetDurationsNeeded(ICMCompressionSessionOptionsRef, Boolean needed);
// 'aver' (bytes per second, 0: no target), 'qual' (codecMinQuality..codecMaxQuality) and
// the port's 'fdur', 'crf ' and 'pset' above. An unknown preset name is refused (paramErr).
OSStatus ICMCompressionSessionOptionsSetProperty(ICMCompressionSessionOptionsRef, OSType propClass,
                                                 OSType propID, uint32_t propValueSize,
                                                 const void* propValueAddress);

OSStatus ICMCompressionSessionCreate(CFAllocatorRef allocator, int32_t width, int32_t height, OSType cType,
                                     TimeScale timeScale, ICMCompressionSessionOptionsRef options,
                                     CFDictionaryRef sourcePixelBufferAttributes,
                                     const ICMEncodedFrameOutputRecord* encodedFrameOutputRecord,
                                     ICMCompressionSessionRef* compressionSessionOut);
void ICMCompressionSessionRelease(ICMCompressionSessionRef session);
// The pixels are converted before this returns; the buffer is not kept.
OSStatus ICMCompressionSessionEncodeFrame(ICMCompressionSessionRef session, CVPixelBufferRef pixelBuffer,
                                          TimeValue64 displayTimeStamp, TimeValue64 displayDuration,
                                          uint32_t validTimeFlags, ICMCompressionFrameOptionsRef frameOptions,
                                          ICMSourceTrackingCallbackRecord* sourceTrackingCallback,
                                          void* sourceFrameRefCon);
// With completeAllFrames every frame still held is delivered before this returns; the
// session then takes no more frames.
OSStatus ICMCompressionSessionCompleteFrames(ICMCompressionSessionRef session, Boolean completeAllFrames,
                                             TimeValue64 completeUntilDisplayTimeStamp,
                                             TimeValue64 nextDisplayTimeStamp);

// Valid only while the output callback runs.
OSStatus ICMEncodedFrameGetImageDescription(ICMEncodedFrameRef frame, ImageDescriptionHandle* imageDescOut);
TimeScale ICMEncodedFrameGetTimeScale(ICMEncodedFrameRef frame);
const uint8_t* ICMEncodedFrameGetDataPtr(ICMEncodedFrameRef frame);
uint32_t ICMEncodedFrameGetDataSize(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDecodeDuration(ICMEncodedFrameRef frame);
TimeValue64 ICMEncodedFrameGetDisplayOffset(ICMEncodedFrameRef frame);
MediaSampleFlags ICMEncodedFrameGetMediaSampleFlags(ICMEncodedFrameRef frame);

namespace qt {
// True for the names of x264's speed presets ("ultrafast" ... "placebo").
bool encoderPresetKnown(const char* name);
}  // namespace qt

namespace qt::testing {
// The next ICMCompressionSessionCreate fails with this status once.
void failNextCompressionSessionCreate(OSStatus status);
// After this many frames have been taken, the next ICMCompressionSessionEncodeFrame
// fails with this status once (frames -1: none fails).
void failEncodeFrameAfter(int frames, OSStatus status);
}  // namespace qt::testing
