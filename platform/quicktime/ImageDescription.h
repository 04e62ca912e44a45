// Image descriptions: the sample description of compressed video, with its extension
// atoms ('avcC', 'colr', 'gama', ...) and the properties read and set through them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quicktime/MacMemory.h"
#include "platform/quicktime/QTTypes.h"

#pragma pack(push, 2)
// Followed in its handle by the extension atoms, big-endian; idSize counts both.
struct ImageDescription {
    int32_t idSize;
    OSType cType;
    int32_t resvd1;
    int16_t resvd2;
    int16_t dataRefIndex;
    int16_t version;
    int16_t revisionLevel;
    OSType vendor;
    uint32_t temporalQuality;
    uint32_t spatialQuality;
    int16_t width;
    int16_t height;
    Fixed hRes;
    Fixed vRes;
    int32_t dataSize;
    int16_t frameCount;
    uint8_t name[32];  // Pascal string
    int16_t depth;
    int16_t clutID;
};
#pragma pack(pop)
static_assert(sizeof(ImageDescription) == 86);
using ImageDescriptionHandle = ImageDescription**;

inline constexpr OSType kQTPropertyClass_ImageDescription = fourCC("idsc");
inline constexpr OSType kICMImageDescriptionPropertyID_GammaLevel = fourCC("gama");
inline constexpr OSType kICMImageDescriptionPropertyID_DisplayWidth = fourCC("claw");
inline constexpr OSType kICMImageDescriptionPropertyID_DisplayHeight = fourCC("clah");
inline constexpr OSType kICMImageDescriptionPropertyID_NCLCColorInfo = fourCC("nclc");

// GammaLevel: 4-byte Fixed, stored as the 'gama' extension. DisplayWidth/Height:
// 4-byte Fixed, read-only (the clean aperture, which is the whole picture here).
OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                        uint32_t propValueSize, void* propValueAddress,
                                        uint32_t* propSizeUsed);
OSStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                        uint32_t propValueSize, const void* propValueAddress);

namespace qt::detail {
// A new image description of codec cType, with the given extension atoms (each a
// complete big-endian atom). Null when memory runs out.
ImageDescriptionHandle newImageDescription(OSType cType, int width, int height, const char* name,
                                           const std::vector<uint8_t>& extensions);
// The extension atom of that type inside the description, or null; size gets its
// payload size.
const uint8_t* findImageDescriptionExtension(ImageDescriptionHandle desc, OSType type, uint32_t* payloadSize);
// The 'stsd' entry: the description's fields big-endian, then its extensions.
std::vector<uint8_t> imageSampleEntry(ImageDescriptionHandle desc);
}  // namespace qt::detail
