#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tramilo::record {

inline constexpr const char* kUsage =
    "usage: tramilo-record (--tcp HOST:PORT | --serial PORT) [--baud N] "
    "(--frames N | --seconds S) [--raw | --config FILE] [-o FILE]\n"
    "       tramilo-record --index FILE";

struct RecordOptions {
    enum class Source { Tcp, Serial };
    Source source = Source::Tcp;

    // --tcp: first octet in the most significant byte, as LinkSettings holds it.
    std::uint32_t serverIp = 0;
    std::int32_t serverPort = 0;

    // --serial: a number of the port table, or a device path.
    std::optional<int> serialNumber;
    std::string serialPath;
    std::int32_t baudRate = 250000;

    // Exactly one of the two ends the recording.
    std::uint64_t frames = 0;
    std::uint64_t durationUs = 0;

    bool raw = false;
    std::string configPath;  // empty: the main window's default channels
    std::string outputPath;  // empty: standard output
    // --index: make the index of this existing record, and nothing else.
    std::string indexRecord;
};

struct ParsedCommandLine {
    enum class Outcome { Run, Help, Bad };
    Outcome outcome = Outcome::Bad;
    RecordOptions options;
    std::string error;  // why the command line is refused
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace tramilo::record
