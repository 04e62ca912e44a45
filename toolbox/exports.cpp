// The small exports of the library.
#include <cstdio>

#include "Vexa_Toolbox.h"
#include "job/readVideosFFmpeg.h"

const char kOutputMovieName[] = "temp_kpf_comp.mov";
const char kEmptyResult[] = "";

namespace {
const char kStringReturnTest[] = "test videos\\Test Movie.mov";
}

extern "C" {

VEXA_API int32_t nVexa_Toolbox = 0;

VEXA_API void Test(void) {}

VEXA_API int32_t Test2(const char* text) {
    std::printf("Test2: %s\n", text != nullptr ? text : "(null)");
    return std::fflush(nullptr);
}

VEXA_API const char* StringReturnTest(void) { return kStringReturnTest; }

// The same function for C hosts, under the undecorated name.
VEXA_API int fnVexa_Toolbox_c(void) __asm__("fnVexa_Toolbox");
VEXA_API int fnVexa_Toolbox_c(void) { return 42; }

}  // extern "C"

VEXA_API int fnVexa_Toolbox(void) { return 42; }

CVexa_Toolbox::CVexa_Toolbox() = default;

CVexa_Toolbox& CVexa_Toolbox::operator=(const CVexa_Toolbox&) { return *this; }
