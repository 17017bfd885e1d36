#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tramilo::avrbox {

// A voltage on one analog input of the simulated box, as a function of the
// simulated time in seconds. Written on the command line as
//   sine:f=10,amp=2,offset=2.5[,phase=90]   offset + amp sin(2π f t + phase°)
//   square:f=5,amp=1,offset=2.5             offset + amp for the first half period, offset - amp after
//   triangle:f=2,amp=2,offset=2.5           offset - amp to offset + amp and back, once a period
//   constant:v=1.25
//   file:path=volts.txt[,rate=2000]         one voltage a line, rate of them a second, held
//                                           in between, played over and over
// The board sees whatever comes out; the ADC clamps to 0..AREF itself.
class InputSignal {
public:
    enum class Kind { Sine, Square, Triangle, Constant, File };

    double voltsAt(double seconds) const;
    Kind kind() const { return kind_; }

    // Gives the bytes of the file a file signal names, or false and a reason
    // in `error`.
    using FileReader = std::function<bool(const std::string& path, std::string& bytes, std::string& error)>;

    // Nothing and a reason in `error` when the text is not a signal (or its
    // file cannot be read). The file comes from disk (readVoltageFile) unless
    // `readFile` gives it.
    static std::unique_ptr<InputSignal> parse(const std::string& text, std::string& error);
    static std::unique_ptr<InputSignal> parse(const std::string& text, std::string& error, const FileReader& readFile);

private:
    Kind kind_ = Kind::Constant;
    double frequencyHz_ = 0;
    double amplitude_ = 0;
    double offset_ = 0;
    double phaseRad_ = 0;
    double rate_ = 2000;
    std::vector<double> samples_;
};

// The most voltages a file signal may hold: an hour at the box's own rate.
inline constexpr std::size_t kMaxFileSamples = 7'200'000;
// The largest file a file signal reads: a line holds a voltage and little else.
inline constexpr std::uint64_t kMaxFileBytes = 64u << 20;

// The bytes of the file at `path`, refused without blocking when it is not a
// regular file (a FIFO would wait for a writer for good) or is larger than
// kMaxFileBytes.
bool readVoltageFile(const std::string& path, std::string& bytes, std::string& error);

// The voltages of a file's bytes: one a line, '#' starts a comment, blank
// lines are skipped. `name` names the file in `error`.
bool parseVoltages(std::string_view bytes, const std::string& name, std::vector<double>& out, std::string& error);

}  // namespace tramilo::avrbox
