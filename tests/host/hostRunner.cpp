/*
 * Test helpers that run the vexa-composite program, make small movies and pictures with the ffmpeg
 * command, and read results back as text or raw pixels. The program is run either to its end
 * through a shell, with both output streams returned, or in the background by a spawn and a later
 * wait, so that a test can send it signals. One helper instead calls the library in this process
 * to learn whether whole jobs work. File names are mostly relative, so every result depends on the
 * caller's current directory.
 */
#include "tests/host/hostRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Vexa_Toolbox.h"
#include "platform/win32/MessageBox.h"
#include "tests/support/testSupport.h"

extern char** environ;

namespace hosttest {

using namespace vexatest;

HostRun runHost(const std::string& args, bool display) {
    // The program's path is quoted for the shell but args goes in as it is, so a caller must quote
    // names that hold spaces or special characters.
    const std::string command = std::string(display ? "" : "env -u DISPLAY ") + "'" VEXA_HOST_PROGRAM "' " +
                                args + " >host_stdout.txt 2>host_stderr.txt";
    HostRun r;
    r.status = run(command);
    r.out = readFile("host_stdout.txt");
    r.err = readFile("host_stderr.txt");
    // Both files are gone before the return, so a test that lists its directory does not find
    // them.
    std::filesystem::remove("host_stdout.txt");
    std::filesystem::remove("host_stderr.txt");
    return r;
}

pid_t startHost(const std::vector<std::string>& args, const std::string& tmpDir, bool display) {
    std::vector<std::string> words = {"env"};
    // env reads its own options first, then NAME=value words, then the program; this order must
    // stay.
    if (!display) words.insert(words.end(), {"-u", "DISPLAY"});
    words.insert(words.end(), {"TMPDIR=" + tmpDir, VEXA_HOST_PROGRAM});
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete by now: a later push_back
    // could move them and leave these pointers dangling.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // env execs the program in place, so the pid is the program's own.
    if (posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitHost(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A program killed by SIGKILL (9) gives 137, as a shell would report it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool libraryComposites() {
    // -1 means not asked yet; the answer is kept, so the probe job runs once per process.
    static int answer = -1;
    if (answer >= 0) return answer == 1;
    ScopedWorkDir dir;
    makeSolid("probe_fg.mov", 32, 32, 3, "0x30b040");
    makeSolid("probe_bg.mov", 32, 32, 3, "0x804020");
    // The hook answers message boxes with IDOK, so the probe needs nobody to click; an empty hook
    // is set again once the job is over.
    win32::setMessageBoxHook([](const std::string&, const std::string&) { return IDOK; });
    FirstFrameInfo info{};
    HBITMAP bitmap = getFirstFrame("probe_fg.mov", 0, 0, &info, 0, 0, 0, 0);
    vexaDeleteBitmap(bitmap);
    CompositeJob job{};
    job.fgPath = "probe_fg.mov";
    job.bgPath = "probe_bg.mov";
    job.overlayPath = u"";
    job.frameRateNum = 25;
    job.frameRateDen = 1;
    KeySettings key{};
    key.analysisInterval = 1;
    const char* result = Trevallo(&job, &key);
    win32::setMessageBoxHook({});
    answer =
        bitmap != nullptr && result != nullptr && *result != '\0' && fileExists("temp_kpf_comp.mov") ? 1 : 0;
    return answer == 1;
}

// For 160 x 120 the box is 80 x 60 at (40, 30), so (8, 8) shows the screen colour and (80, 60) the
// box.
void makePlate(const std::string& name, int width, int height, int frames, const std::string& screen,
               bool sound) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string box = std::to_string(width / 2) + "x" + std::to_string(height / 2);
    // Dividing by 25.0 keeps the fraction: 20 frames give 0.8 seconds, where whole numbers would
    // give 0.
    const std::string seconds = std::to_string(frames / 25.0);
    std::string args = "-f lavfi -i color=c=" + screen + ":s=" + size + ":r=25:d=" + seconds +
                       " -f lavfi -i color=c=0xd05020:s=" + box + ":r=25:d=" + seconds;
    if (sound) args += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + seconds;
    args += " -filter_complex \"[0][1]overlay=" + std::to_string(width / 4) + ":" +
            std::to_string(height / 4) + ",format=yuv420p[v]\" -map \"[v]\"";
    // The tone is input 2 because the screen and the box come before it as 0 and 1.
    if (sound) args += " -map 2:a -c:a pcm_s16le";
    args += " -frames:v " + std::to_string(frames) + " -c:v libx264 -preset ultrafast -crf 10 " + name;
    ffmpeg(args);
}

void makeSolid(const std::string& name, int width, int height, int frames, const std::string& colour) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (name.ends_with(".png")) {
        ffmpeg("-f lavfi -i color=c=" + colour + ":s=" + size + " -frames:v 1 " + name);
        return;
    }
    ffmpeg("-f lavfi -i color=c=" + colour + ":s=" + size + ":r=25 -frames:v " + std::to_string(frames) +
           " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -crf 10 " + name);
}

void makeOverlay(const std::string& name, int width, int height, int frames) {
    // Alpha 153 of 255 is 60 %, so over a background byte of 32 the band shows 0.6 * 240 + 0.4 *
    // 32, about 156.
    ffmpeg("-f lavfi -i \"color=c=0xf0f0f0:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=25,format=rgba,geq=r=240:g=240:b=240:a='if(between(Y\\,80\\,99)\\,153\\,0)'\" -frames:v " +
           std::to_string(frames) + " -c:v qtrle " + name);
}

Picture decodeFrame(const std::string& path, int index) {
    Picture p;
    const std::string w = probeVideo(path, "width"), h = probeVideo(path, "height");
    if (w.empty() || h.empty()) return p;
    p.width = std::atoi(w.c_str());
    p.height = std::atoi(h.c_str());
    const std::string raw = capture("ffmpeg -nostdin -loglevel error -i '" + path + "' -vf 'select=eq(n\\," +
                                    std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    // An index past the last frame yields no bytes, and any wrong byte count gives an empty
    // Picture with width 0, which callers test before using at().
    if (raw.size() != static_cast<size_t>(p.width) * p.height * 3) return Picture{};
    p.rgb.assign(raw.begin(), raw.end());
    return p;
}

std::string probeVideo(const std::string& path, const std::string& field) {
    // ffprobe fills nb_read_frames only when it is told to count by reading the whole stream.
    const std::string extra = field == "nb_read_frames" ? "-count_frames " : "";
    std::string v =
        capture("ffprobe -v error " + extra + "-select_streams v:0 -show_entries stream=" + field +
                " -of default=nw=1:nk=1 '" + path + "' 2>/dev/null");
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

double meanAbsDiff(const Picture& a, const Picture& b) {
    // The huge value makes a check for a small difference fail when a decode failed, instead of
    // passing on no data.
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / a.rgb.size();
}

}  // namespace hosttest
