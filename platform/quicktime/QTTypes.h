// Basic types and status codes of the QuickTime movie toolbox layer.
#pragma once

#include <cstdint>

using OSErr = int16_t;     // movie and memory calls
using OSStatus = int32_t;  // compression and pixel-buffer calls
using OSType = uint32_t;   // four-character codes

constexpr OSType fourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

inline constexpr OSErr noErr = 0;
inline constexpr OSErr paramErr = -50;
inline constexpr OSErr memFullErr = -108;
inline constexpr OSErr nilHandleErr = -109;
inline constexpr OSErr ioErr = -36;
inline constexpr OSErr dskFulErr = -34;
inline constexpr OSErr fnOpnErr = -38;
inline constexpr OSErr invalidMovie = -2010;
inline constexpr OSErr invalidTrack = -2009;
inline constexpr OSErr invalidMedia = -2008;
inline constexpr OSErr badImageDescription = -2001;
inline constexpr OSErr qtmlUninitialized = -2096;
inline constexpr OSErr qtmlDllLoadErr = -2092;
inline constexpr OSStatus kICMUninitializedErr = -2096;

inline constexpr OSErr fnfErr = -43;
inline constexpr OSErr permErr = -54;
inline constexpr OSErr wrPermErr = -61;
inline constexpr OSErr dirNFErr = -120;
inline constexpr OSErr couldNotResolveDataRef = -2000;
inline constexpr OSErr notAllowedToSaveMovieErr = -2126;
inline constexpr OSErr editingNotAllowed = -2046;
inline constexpr OSErr mediaEditErr = -2027;  // not between BeginMediaEdits and EndMediaEdits
inline constexpr OSErr badEditList = -2045;
inline constexpr OSStatus codecErr = -8960;
inline constexpr OSStatus noCodecErr = -8961;
inline constexpr OSStatus kQTPropertyNotSupportedErr = -2195;
inline constexpr OSStatus kQTPropertyBadValueSizeErr = -2196;
inline constexpr OSStatus kCVReturnInvalidArgument = -6661;
inline constexpr OSStatus kCVReturnInvalidPixelFormat = -6680;

using TimeValue = int32_t;
using TimeValue64 = int64_t;
using TimeScale = int32_t;
using Fixed = int32_t;  // 16.16
using Boolean = uint8_t;

inline constexpr OSType gestaltQuickTime = fourCC("qtim");
