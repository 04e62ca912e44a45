// What a host's extended options ask of a job, checked and with every default filled in:
// the form the job code reads. Made from a VexaJobOptions record at the entry point; the
// specified entry points hand over the defaults, which give exactly the specified job.
#pragma once

#include <cstdint>
#include <string>

#include "Vexa_Toolbox.h"

enum class KeyerChoice {
    AsJob,      // CompositeJob.useSimpleKey decides, frame by frame
    Simple,
    Advanced,
    CleanPlate  // the port's clean-plate matte keyer
};

enum class SoundFormat {
    AsSource,  // the foreground's own sample type
    Pcm16      // 16-bit signed little-endian
};

// Whether a frame takes the simple key: the host's choice, or with AsJob the job's own
// switch (useSimpleKey, read afresh every frame).
inline bool usesSimpleKey(KeyerChoice keyer, bool jobSwitch) {
    return keyer == KeyerChoice::AsJob ? jobSwitch : keyer == KeyerChoice::Simple;
}

struct JobOptions {
    KeyerChoice keyer = KeyerChoice::AsJob;
    std::string outputPath;  // empty: "temp_kpf_comp.mov" in the current directory
    VexaProgressFn progress = nullptr;
    void* progressContext = nullptr;
    int crf = 0;         // 0: the writer's normal quality
    std::string preset;  // empty: the writer's normal speed
    SoundFormat sound = SoundFormat::AsSource;
    int64_t maxInputPixels = int64_t(1) << 28;
    bool fittedLuma = false;  // the movie's Y fitted to its 4:2:0 chroma
};
