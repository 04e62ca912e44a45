// Image descriptions and their extension properties.
#include "platform/quicktime/ImageDescription.h"

#include <algorithm>
#include <cstring>

#include "platform/quicktime/AtomWriter.h"

namespace qt::detail {
namespace {
// Assembles the value byte by byte, so the result doesn't depend on the host's byte order or on
// the alignment of p. Bytes 00 00 00 0C give 12.
uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The extensions lie between the fixed fields and the end of the handle.
const uint8_t* extensionsOf(ImageDescriptionHandle desc, size_t* size) {
    // The comparison below is made in signed long, so a handle shorter than the fixed fields
    // yields size 0 instead of a huge wrapped size_t.
    const long total = GetHandleSize(reinterpret_cast<Handle>(desc));
    *size = total > long(sizeof(ImageDescription)) ? size_t(total) - sizeof(ImageDescription) : 0;
    // This points into the handle's block, so it holds only until the handle is resized or
    // disposed of.
    return reinterpret_cast<const uint8_t*>(*desc) + sizeof(ImageDescription);
}
}  // namespace

// Returns a new handle that the caller owns, or nullptr when allocation fails. The extensions must
// already be serialized atoms, as they are copied in unchanged; name must be a non-null C string.
ImageDescriptionHandle newImageDescription(OSType cType, int width, int height, const char* name,
                                           const std::vector<uint8_t>& extensions) {
    const long size = long(sizeof(ImageDescription) + extensions.size());
    // The cleared block matters: version, vendor, temporalQuality and dataSize are never set here
    // and stay 0, as does the unused tail of name.
    Handle h = NewHandleClear(size);
    if (h == nullptr) return nullptr;
    auto* d = reinterpret_cast<ImageDescription*>(*h);
    d->idSize = int32_t(size);
    d->cType = cType;
    d->dataRefIndex = 1;
    d->spatialQuality = 0x200;
    d->width = int16_t(width);
    d->height = int16_t(height);
    // Resolutions are 16.16 fixed point, so 72 dpi is stored as 0x00480000.
    d->hRes = 72 << 16;
    d->vRes = 72 << 16;
    d->frameCount = 1;
    // The name is a Pascal string in a 32-byte field: one length byte, then at most 31 characters.
    // Longer names are cut.
    const size_t n = std::min<size_t>(std::strlen(name), 31);
    d->name[0] = uint8_t(n);
    std::memcpy(d->name + 1, name, n);
    d->depth = 24;
    d->clutID = -1;
    if (!extensions.empty()) std::memcpy(*h + sizeof(ImageDescription), extensions.data(), extensions.size());
    return reinterpret_cast<ImageDescriptionHandle>(h);
}

// Walks the atoms in order and returns the payload of the first match, or nullptr. The pointer
// aims into the handle, so a resize can leave it dangling. payloadSize is optional and stays
// untouched when nothing matches.
const uint8_t* findImageDescriptionExtension(ImageDescriptionHandle desc, OSType type,
                                             uint32_t* payloadSize) {
    size_t size = 0;
    const uint8_t* p = extensionsOf(desc, &size);
    size_t at = 0;
    while (at + 8 <= size) {
        const uint32_t atomSize = readBE32(p + at);
        // A size under 8 can't cover its own header, and 0 would keep the loop in place forever. A
        // size running past the end would expose bytes outside the handle. Either one ends the
        // search.
        if (atomSize < 8 || at + atomSize > size) break;
        if (readBE32(p + at + 4) == type) {
            if (payloadSize) *payloadSize = atomSize - 8;
            return p + at + 8;
        }
        at += atomSize;
    }
    return nullptr;
}

// Writes the fixed fields one at a time because the struct keeps them in host order, while a
// sample entry is big-endian. The extensions are big-endian atoms already and follow verbatim.
std::vector<uint8_t> imageSampleEntry(ImageDescriptionHandle desc) {
    const ImageDescription& d = **desc;
    size_t extSize = 0;
    const uint8_t* ext = extensionsOf(desc, &extSize);
    AtomWriter w;
    // The size is taken from the handle's real length, not from idSize. The fields written from
    // here to clutID total 86 bytes, so sizeof(ImageDescription) has to stay 86 for the entry's
    // size to be true.
    w.u32(uint32_t(sizeof(ImageDescription) + extSize));
    w.type(d.cType);
    w.zeros(6);
    w.u16(uint16_t(d.dataRefIndex));
    w.u16(uint16_t(d.version));
    w.u16(uint16_t(d.revisionLevel));
    w.u32(d.vendor);
    w.u32(d.temporalQuality);
    w.u32(d.spatialQuality);
    w.u16(uint16_t(d.width));
    w.u16(uint16_t(d.height));
    w.u32(uint32_t(d.hRes));
    w.u32(uint32_t(d.vRes));
    w.u32(uint32_t(d.dataSize));
    w.u16(uint16_t(d.frameCount));
    w.raw(d.name, 32);
    w.u16(uint16_t(d.depth));
    w.u16(uint16_t(d.clutID));
    w.raw(ext, extSize);
    return std::move(w.bytes());
}
}  // namespace qt::detail

OSStatus ICMImageDescriptionGetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                        uint32_t propValueSize, void* propValueAddress,
                                        uint32_t* propSizeUsed) {
    if (desc == nullptr || *desc == nullptr || propValueAddress == nullptr) return paramErr;
    if (propClass != kQTPropertyClass_ImageDescription) return kQTPropertyNotSupportedErr;
    Fixed value = 0;
    if (propID == kICMImageDescriptionPropertyID_DisplayWidth) {
        // Dimensions are returned as 16.16 fixed point: a width of 1920 becomes 0x07800000.
        value = Fixed(uint32_t(uint16_t((*desc)->width)) << 16);
    } else if (propID == kICMImageDescriptionPropertyID_DisplayHeight) {
        value = Fixed(uint32_t(uint16_t((*desc)->height)) << 16);
    } else if (propID == kICMImageDescriptionPropertyID_GammaLevel) {
        uint32_t size = 0;
        const uint8_t* p = qt::detail::findImageDescriptionExtension(desc, fourCC("gama"), &size);
        // A gamma atom whose payload isn't exactly one 32-bit value is reported just like an
        // absent one.
        if (p == nullptr || size != 4) return kQTPropertyNotSupportedErr;
        value = Fixed((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
    } else {
        return kQTPropertyNotSupportedErr;
    }
    // Checked after the lookup, so an unsupported property is reported as such whatever the buffer
    // size. A larger buffer is accepted, and propSizeUsed then tells that 4 bytes were filled.
    if (propValueSize < sizeof value) return kQTPropertyBadValueSizeErr;
    std::memcpy(propValueAddress, &value, sizeof value);
    if (propSizeUsed) *propSizeUsed = sizeof value;
    return noErr;
}

OSStatus ICMImageDescriptionSetProperty(ImageDescriptionHandle desc, OSType propClass, OSType propID,
                                        uint32_t propValueSize, const void* propValueAddress) {
    if (desc == nullptr || *desc == nullptr || propValueAddress == nullptr) return paramErr;
    if (propClass != kQTPropertyClass_ImageDescription || propID != kICMImageDescriptionPropertyID_GammaLevel)
        return kQTPropertyNotSupportedErr;
    if (propValueSize != 4) return kQTPropertyBadValueSizeErr;
    Fixed gamma;
    std::memcpy(&gamma, propValueAddress, 4);
    // Atoms hold big-endian values: a gamma of 2.2, 0x00023333 in 16.16, is stored as 00 02 33 33.
    const uint8_t value[4] = {uint8_t(uint32_t(gamma) >> 24), uint8_t(uint32_t(gamma) >> 16),
                              uint8_t(uint32_t(gamma) >> 8), uint8_t(gamma)};

    uint32_t size = 0;
    if (const uint8_t* p = qt::detail::findImageDescriptionExtension(desc, fourCC("gama"), &size);
        p != nullptr && size == 4) {
        // Overwriting in place keeps the handle's size, idSize and the other extensions as they
        // are.
        std::memcpy(const_cast<uint8_t*>(p), value, 4);
        return noErr;
    }
    Handle h = reinterpret_cast<Handle>(desc);
    const long old = GetHandleSize(h);
    // The new atom takes 12 bytes: 4 of size, 4 of type and 4 of value. A description of 86 bytes
    // without extensions grows to 98.
    SetHandleSize(h, old + 12);
    // Leaving here keeps idSize at its old value, in step with the handle that didn't grow.
    if (MemError() != noErr) return MemError();
    // The master pointer is read again because resizing may move the block. The atom starts at the
    // old end, right after the last extension.
    uint8_t* atom = reinterpret_cast<uint8_t*>(*h) + old;
    const uint8_t header[8] = {0, 0, 0, 12, 'g', 'a', 'm', 'a'};
    std::memcpy(atom, header, 8);
    std::memcpy(atom + 8, value, 4);
    (*desc)->idSize = int32_t(old + 12);
    return noErr;
}
