// tramilo-record: writes what the box sends, sample by sample, through the
// same link as the main window, for recordings longer than the window's 4 s.
//
// Exit status:
//   0  the recording is complete, or was stopped by SIGINT/SIGTERM (what was
//      recorded is written)
//   1  the link could not be opened
//   2  bad usage
//   3  no frame came within 3 s of connecting, or the stream ended before
//      the recording was complete: the server closed the connection, the
//      serial port went away, or nothing came for 3 s (what was recorded is
//      written)
//   4  the output or the --config file could not be opened, or the output
//      could not be written
//   5  the recording is written, but samples came faster than they could be
//      written, and those that found the recorder's queue full are missing
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "settings/config_file.h"
#include "acquisition/acquisition_link.h"
#include "platform/serial_port_table.h"
#include "platform/tcp_client.h"
#include "record/record_options.h"
#include "record/record_writer.h"
#include "record/record_index.h"
#include "record/record_index_builder.h"
#include "record/recorder.h"

namespace {

using namespace tramilo;
using namespace tramilo::record;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum ExitStatus {
    kDone = 0,
    kLinkFailed = 1,
    kBadUsage = 2,
    kNoFrames = 3,
    kFileFailed = 4,
    kSamplesLost = 5,
};

// An Arduino restarts when its port opens and sends nothing while it boots.
constexpr auto kSilenceLimit = 3s;
constexpr auto kPollPeriod = 1ms;
constexpr auto kProgressPeriod = 250ms;
// Frames between the reader and the file: 16 s of a box at its usual rate,
// for a disk that pauses. A box far faster than any real one outruns it.
constexpr std::size_t kQueueFrames = std::size_t{1} << 15;

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int) { stopSignal = 1; }

void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed pipe downstream then shows as a write error, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
}

void complain(const std::string& what) { std::fprintf(stderr, "tramilo-record: %s\n", what.c_str()); }

std::string describeSource(const RecordOptions& o, const LinkSettings& link)
{
    if (o.source == RecordOptions::Source::Tcp)
        return formatIpv4(link.serverIp) + ":" + std::to_string(link.serverPort);
    // A device given by its path is named by it: the number behind it is ours, not the user's.
    if (!o.serialPath.empty()) return o.serialPath;
    const auto path = serialDevicePath(link.comPort);
    return "serial port " + std::to_string(link.comPort) + " (" + path.value_or("?") + ")";
}

std::string whyLinkFailed(const AcquisitionLink& link, const RecordOptions& o, const LinkSettings& settings)
{
    std::string why = "cannot connect to " + describeSource(o, settings) + ": ";
    if (o.source == RecordOptions::Source::Serial) {
        const SerialOpenError& e = link.serialOpenError();
        if (e.step == SerialOpenStep::None) return why + "the reader could not be started";
        return why + serialOpenMessage(e.step) + " (" + std::strerror(e.errorNumber) + ")";
    }
    const int err = link.networkOpenErrorNumber();
    return why + (err != 0 ? std::strerror(err) : "the reader could not be started");
}

// What ended the stream before the recording was complete, in the user's words.
std::string whyLinkEnded(const RecordOptions& o)
{
    return o.source == RecordOptions::Source::Tcp ? "the server closed the connection"
                                                  : "the serial port went away (unplugged, or its device failed)";
}

// Shows how far the recording has come, on one line rewritten in place.
class Progress {
public:
    explicit Progress(const RecordOptions& o) : shown_(::isatty(STDERR_FILENO) == 1), options_(o) {}

    void update(std::uint64_t samples, std::uint64_t elapsedUs, bool force = false)
    {
        if (!shown_) return;
        const auto now = Clock::now();
        if (!force && now - last_ < kProgressPeriod) return;
        last_ = now;
        if (options_.frames != 0)
            std::fprintf(stderr, "\rrecorded %llu / %llu frames", static_cast<unsigned long long>(samples),
                         static_cast<unsigned long long>(options_.frames));
        else
            std::fprintf(stderr, "\rrecorded %.1f / %.1f s", static_cast<double>(elapsedUs) / 1e6,
                         static_cast<double>(options_.durationUs) / 1e6);
        drawn_ = true;
    }

    // Ends the progress line so that later messages start on a line of their own.
    void close()
    {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    const RecordOptions& options_;
    Clock::time_point last_{};
};

// Where the lines go: the file given, or standard output.
struct OutputFile {
    int fd = -1;
    bool owned = false;
    std::string name;
    ~OutputFile()
    {
        if (owned && fd >= 0) ::close(fd);
    }
    // The recorder closes it from now on.
    Recorder::Output handOver()
    {
        // Standard output may be a pipe: there is nothing to index beside.
        Recorder::Output out{fd, owned, name, owned ? tramilo::indexPathBeside(name) : std::string()};
        owned = false;
        return out;
    }
};

bool openOutput(const std::string& path, OutputFile& out)
{
    out.name = path.empty() ? "standard output" : path;
    out.owned = !path.empty();
    out.fd = path.empty() ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return out.fd >= 0;
}

// The index of an existing record, beside it: what the recorder writes as it goes.
int runIndexing(const std::string& path)
{
    const tramilo::BuiltIndex built = tramilo::buildIndex(path, {});
    if (!built.ok()) {
        complain("cannot index " + path + ": " + tramilo::describeProblem(built.problem));
        return kFileFailed;
    }
    const std::string target = tramilo::indexPathBeside(path);
    if (const std::string why = tramilo::saveIndex(built.index, target); !why.empty()) {
        complain("cannot write the index " + why);
        return kFileFailed;
    }
    std::printf("%s: %llu samples indexed\n", target.c_str(), static_cast<unsigned long long>(built.index.samples));
    return kDone;
}

int runRecording(const RecordOptions& o)
{
    SettingsSet settings;
    errno = 0;
    const ConfigLoad loaded = o.configPath.empty() ? ConfigLoad::kLoaded : LoadConfig(o.configPath, settings);
    if (loaded == ConfigLoad::kNotRegularFile) {
        complain("cannot read " + o.configPath + ": not a regular file (a FIFO, a device or a folder)");
        return kFileFailed;
    }
    if (loaded != ConfigLoad::kLoaded) {
        complain("cannot read " + o.configPath + (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
        return kFileFailed;
    }
    const RecordFormatter format =
        o.raw ? RecordFormatter::raw() : RecordFormatter::converted(settings.channel1, settings.channel2);

    // Opened before the link, so a bad path is reported before the box is reset.
    OutputFile out;
    if (!openOutput(o.outputPath, out)) {
        complain("cannot create " + o.outputPath + ": " + std::strerror(errno));
        return kFileFailed;
    }

    LinkSettings& linkSettings = settings.link;
    AcquisitionLink link(linkSettings);
    const SourceKind kind = o.source == RecordOptions::Source::Tcp ? SourceKind::Tcp : SourceKind::Serial;
    if (kind == SourceKind::Tcp) {
        linkSettings.serverIp = o.serverIp;
        linkSettings.serverPort = o.serverPort;
    } else {
        linkSettings.baudRate = o.baudRate;
        if (o.serialNumber) {
            linkSettings.comPort = *o.serialNumber;
        } else {
            // The link opens numbers only: a path gets the number the table
            // already gives it, or number 0 for the rest of this process.
            linkSettings.comPort = serialPortNumber(o.serialPath).value_or(0);
            assignSerialPort(linkSettings.comPort, o.serialPath);
        }
    }
    if (!link.connect(kind, 1)) {
        complain(whyLinkFailed(link, o, linkSettings));
        return kLinkFailed;
    }
    SampleRing& ring = *link.activeRing();

    // The reader pushes one frame and then throws input away until someone
    // wants it: that frame only proves the box is there.
    const auto connectedAt = Clock::now();
    while (!ring.peekTime() && !stopSignal) {
        // The reader knows at once when the far end has gone: no need to wait for the silence limit.
        if (link.stats().linkLost()) {
            complain(whyLinkEnded(o) + " before sending a frame");
            link.disconnect();
            return kNoFrames;
        }
        if (Clock::now() - connectedAt > kSilenceLimit) {
            complain("no frame from " + describeSource(o, linkSettings) + " within 3 s");
            link.disconnect();
            return kNoFrames;
        }
        std::this_thread::sleep_for(kPollPeriod);
    }

    // Every frame from here on reaches the queue, whatever the display ring
    // does; the ring is left idle.
    const std::shared_ptr<FrameQueue> queue = link.subscribe(kQueueFrames);
    std::unique_ptr<Recorder> recorder;
    if (queue)
        recorder = Recorder::start(queue, format, out.handOver(), {o.frames, o.durationUs});
    if (!recorder) {
        complain("cannot start recording to " + out.name);
        if (queue) link.unsubscribe(queue);
        link.disconnect();
        return kFileFailed;
    }

    Progress progress(o);
    const auto recordingSince = Clock::now();
    bool stalled = false;
    bool linkLost = false;
    bool warnedOfLoss = false;
    while (!recorder->ended() && !stopSignal) {
        std::this_thread::sleep_for(kPollPeriod);
        const Recorder::Progress p = recorder->progress();
        if (!warnedOfLoss && p.lost > 0) {
            warnedOfLoss = true;
            progress.close();
            complain("warning: samples are lost: they come faster than they can be written");
        }
        progress.update(p.frames, p.boxMicroseconds);
        // Every frame the reader had is in the queue by the time it tells of
        // the loss, so the recording is whole up to the end of the stream.
        if (link.stats().linkLost()) {
            linkLost = true;
            break;
        }
        // What the reader last decoded, not what reached the file: a slow
        // output is no silent box.
        const auto lastFrame = std::max(link.stats().lastFrameTime().value_or(recordingSince), recordingSince);
        if (Clock::now() - lastFrame > kSilenceLimit) {
            stalled = true;
            break;
        }
    }
    // Detached first, so that what the recorder drains is the whole of it.
    link.unsubscribe(queue);
    const Recorder::Progress end = recorder->stop();
    if (const std::string why = recorder->indexProblem(); !why.empty())
        complain("warning: cannot write the index " + why);
    link.disconnect();
    progress.update(end.frames, end.boxMicroseconds, true);
    progress.close();

    if (end.restarts > 0)
        complain("warning: the box restarted " + std::to_string(end.restarts) +
                 (end.restarts == 1 ? " time" : " times") +
                 " during the recording; the time goes on by one sample period at each restart");
    if (end.state == Recorder::State::Failed) {
        complain("cannot write " + recorder->name() + ": " + std::strerror(end.errorNumber));
        return kFileFailed;
    }
    // A stream that ends with the recording's last frame still queued took nothing from it.
    const bool complete = end.state == Recorder::State::Complete;
    if (linkLost && !complete) {
        complain(whyLinkEnded(o) + "; " + std::to_string(end.frames) + " samples recorded");
        return kNoFrames;
    }
    if (stalled && !complete) {
        complain("the stream stopped for 3 s; " + std::to_string(end.frames) + " samples recorded");
        return kNoFrames;
    }
    if (end.lost > 0) {
        complain(std::to_string(end.lost) + " samples lost: they came faster than they could be written");
        return kSamplesLost;
    }
    return kDone;
}

}  // namespace

int main(int argc, char** argv)
{
    // The user's locale, for the system's messages. The numbers written never
    // depend on it.
    std::setlocale(LC_ALL, "");
    const ParsedCommandLine cmd = parseCommandLine(argc, argv);
    switch (cmd.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::printf("%s\n", kUsage);
        std::printf(
            "\n"
            "Records the box's samples through the acquisition link, every sample kept.\n"
            "  --tcp HOST:PORT   the box's TCP server (dotted IPv4 address)\n"
            "  --serial PORT     a port number 0-19 as in config.ini, or a device path\n"
            "  --baud N          serial line rate (default 250000)\n"
            "  --frames N        stop after N samples\n"
            "  --seconds S       stop after S seconds of box time\n"
            "  --raw             write timeUs;raw1;raw2 as the box sent them\n"
            "  --config FILE     convert with the channels of this settings file\n"
            "                    (default: the main window's default channels)\n"
            "  -o FILE           write to FILE instead of standard output, and its index\n"
            "                    beside it as FILE.index\n"
            "  --index FILE      make the index of an existing record, beside it\n"
            "Values may also follow '=', as in --frames=4000.\n"
            "\n"
            "Exit status: 0 done or stopped by SIGINT, 1 link not opened, 2 bad usage,\n"
            "3 no frame for 3 s or the link ended, 4 file error, 5 samples lost (they came\n"
            "too fast).\n");
        return kDone;
    case ParsedCommandLine::Outcome::Bad:
        complain(cmd.error);
        std::fprintf(stderr, "%s\n", kUsage);
        return kBadUsage;
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    if (!cmd.options.indexRecord.empty()) return runIndexing(cmd.options.indexRecord);
    installSignalHandlers();
    return runRecording(cmd.options);
}
