// hmitftp: uploads one file to a TFTP server with the event core's upload
// client; a progress bar on a terminal, one line per status otherwise.
#include "HmiToolVersion.h"
#include "CTFtpUploadClient.h"
#include "HmiPlatform.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// Printed as is for --help or -h. The exit codes it lists match main's returns: 2 from argument
// parsing, 3 for an aborted upload, 1 for other failures.
const char kHelp[] =
    "Usage: hmitftp [OPTIONS] HOST LOCAL [REMOTE]\n"
    "\n"
    "Uploads the file LOCAL to the TFTP server on HOST (write request, octet mode)\n"
    "under the name REMOTE (default: the file name of LOCAL). Shows a progress bar\n"
    "(blocks sent of the total, rate) when standard output is a terminal, else a\n"
    "line per status.\n"
    "\n"
    "Options:\n"
    "  --port N     server port. Default: 69\n"
    "  --plain      status lines even on a terminal\n"
    "  --help       this text\n"
    "\n"
    "Each wait for the server lasts a second; 10 retransmissions in all end the\n"
    "upload. SIGINT or SIGTERM abort it between two packets.\n"
    "Exit codes: 0 uploaded, 1 failed (server error, no answer, file cannot be\n"
    "read or needs more than 65535 blocks), 2 bad arguments, 3 aborted.\n";

// Gives the word used both for plain status lines and for the final word after the bar. Any value
// outside the four statuses gives "?".
const char* statusName(CTFtpUploadClient::EUploadStatus s)
{
    switch (s) {
    case CTFtpUploadClient::eUploadReady: return "ready";
    case CTFtpUploadClient::eUploadDone: return "done";
    case CTFtpUploadClient::eUploadFailed: return "failed";
    case CTFtpUploadClient::eUploadAborted: return "aborted";
    }
    return "?";
}

// Guards g_final and g_ready, which the status callback writes and main's wait loop reads. g_cond
// wakes the loop after each status.
std::mutex g_mutex;
std::condition_variable g_cond;
// Stays -1 until the callback reports a status other than ready. It then holds that status as an
// int, so "g_final >= 0" means finished.
int g_final = -1;
bool g_ready = false;

// Only the handler writes this. Main polls it every 100 ms, so the abort itself happens outside
// the signal handler.
volatile sig_atomic_t g_signal = 0;
void onSignal(int s)
{
    g_signal = s;
}

void drawBar(unsigned int acked, unsigned int total, unsigned long long elapsedMs, unsigned int size)
{
    const int width = 30;
    // The 64-bit product keeps acked * width from overflowing. For example, 68 of 137 blocks gives
    // 2040 / 137 = 14 of 30 marks.
    const int filled = total > 0 ? static_cast<int>(static_cast<unsigned long long>(acked) * width / total) : 0;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[width] = '\0';
    // A full block count overstates a short last block, so bytes is capped at the file size.
    unsigned long long bytes = static_cast<unsigned long long>(acked) * CTFtpUploadClient::cBlockSize;
    if (bytes > size) {
        bytes = size;
    }
    const double rate = elapsedMs > 0 ? bytes * 1000.0 / 1024.0 / static_cast<double>(elapsedMs) : 0.0;
    // The leading carriage return redraws the same terminal line each time. The trailing space
    // clears what is left of a longer earlier rate.
    printf("\r[%s] %u/%u blocks  %.1f KiB/s ", bar, acked, total, rate);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (hmiToolAnswersVersion(argc, argv, "hmitftp")) {
        return 0;
    }
    unsigned long port = 69;
    // Plain status lines are the default whenever standard output is not a terminal, such as a
    // pipe in the tests.
    bool plain = !isatty(STDOUT_FILENO);
    // Holds HOST, LOCAL and an optional REMOTE. args[2] stays empty when only two are given.
    std::string args[3];
    int nArgs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        } else if (a == "--plain") {
            plain = true;
        } else if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            port = strtoul(argv[++i], &end, 10);
            // strtoul accepts a leading minus and wraps it, so a leading '-' is rejected
            // separately. An empty value leaves end on '\0' and port at 0, which is rejected too.
            // "70000" fails the 65535 bound.
            if (errno != 0 || *end != '\0' || port == 0 || port > 65535 || argv[i][0] == '-') {
                fprintf(stderr, "hmitftp: bad port %s\n", argv[i]);
                return 2;
            }
        } else if (a.compare(0, 2, "--") == 0 || nArgs == 3) {
            fprintf(stderr, "hmitftp: bad argument %s (see --help)\n", a.c_str());
            return 2;
        } else {
            args[nArgs++] = a;
        }
    }
    if (nArgs < 2) {
        fprintf(stderr, "hmitftp: expected HOST LOCAL [REMOTE] (see --help)\n");
        return 2;
    }
    const std::string& host = args[0];
    const std::string& local = args[1];
    std::string remote = args[2];
    // REMOTE defaults to the part of LOCAL after its last slash: "in/data.bin" becomes "data.bin".
    if (remote.empty()) {
        const size_t slash = local.rfind('/');
        remote = slash == std::string::npos ? local : local.substr(slash + 1);
    }
    struct sigaction sa;
    // The handler only records the signal number. Stopping the client is left to main's loop.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    CTFtpUploadClient client(host.c_str(), static_cast<unsigned int>(port), remote.c_str(), local.c_str(),
                             [plain](CTFtpUploadClient::EUploadStatus s) {
                                 std::lock_guard<std::mutex> l(g_mutex);
                                 // ready marks the start. Every other status ends the wait loop.
                                 // In plain mode each one is printed, which gives "ready\ndone\n"
                                 // on success.
                                 if (s == CTFtpUploadClient::eUploadReady) {
                                     g_ready = true;
                                 } else {
                                     g_final = s;
                                 }
                                 if (plain) {
                                     printf("%s\n", statusName(s));
                                     fflush(stdout);
                                 }
                                 g_cond.notify_all();
                             });
    // If the thread cannot start, exit 1 follows before any upload is attempted.
    if (!client.startThread("TFtpUpload", 0, 0, true)) {
        fprintf(stderr, "hmitftp: cannot read %s or open a UDP socket\n", local.c_str());
        return 1;
    }
    // Elapsed time counts from here, so the rate and the summary include the whole exchange.
    const unsigned long long start = hmi_monotonic_ms();
    client.startUpload();
    for (;;) {
        std::unique_lock<std::mutex> l(g_mutex);
        // The predicate catches a status that arrived before the wait began. A 100 ms timeout lets
        // the loop check the signal flag and redraw the bar.
        g_cond.wait_for(l, std::chrono::milliseconds(100), [] { return g_final >= 0; });
        if (g_final >= 0) {
            break;
        }
        l.unlock();
        if (g_signal != 0) {
            client.stopThread(); // the final status comes before the join returns
            // continue goes back to the wait, where the final status (aborted) ends the loop.
            continue;
        }
        if (!plain) {
            drawBar(client.getAckedBlocks(), client.getBlockCount(), hmi_monotonic_ms() - start, client.getFileSize());
        }
    }
    // The client's thread is stopped before its counters are read for the last bar and the
    // summary.
    client.stopThread();
    const unsigned long long elapsed = hmi_monotonic_ms() - start;
    // The callback printed nothing in terminal mode, so the final bar is drawn here and the status
    // word is printed after it.
    if (!plain) {
        drawBar(client.getAckedBlocks(), client.getBlockCount(), elapsed, client.getFileSize());
        printf("%s\n", statusName(static_cast<CTFtpUploadClient::EUploadStatus>(g_final)));
    }
    if (g_final == CTFtpUploadClient::eUploadDone) {
        printf("%s: %u bytes in %u blocks to %s:%lu as %s, %llu ms\n", local.c_str(), client.getFileSize(),
               client.getBlockCount(), host.c_str(), port, remote.c_str(), elapsed);
        return 0;
    }
    // aborted maps to 3. failed, and anything else that ended the loop, maps to 1.
    return g_final == CTFtpUploadClient::eUploadAborted ? 3 : 1;
}
