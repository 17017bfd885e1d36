#include "settings/config_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/regular_file.h"
#include "protocol/box.h"
#include "settings/number_text.h"
#include "settings/text_codec.h"

namespace tramilo {

namespace {

// ---------------------------------------------------------------- writing

// Number texts never go through printf: a French desktop would write commas.
void appendInt(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendColor(std::string& out, Color color)
{
    out += "RGB(";
    appendInt(out, redOf(color));
    out += ',';
    appendInt(out, greenOf(color));
    out += ',';
    appendInt(out, blueOf(color));
    out += ')';
}

// The reader ends a quoted value at the next double quote whatever follows
// it, so one inside the value would cut it and derail the rest of the
// section. An apostrophe is the nearest harmless stand-in.
void appendQuoted(std::string& out, const std::wstring& text)
{
    out += '"';
    for (char byte : encodeLatin1(text))
        out += byte == '"' ? '\'' : byte;
    out += '"';
}

void appendChannel(std::string& out, int number, const ChannelSettings& channel)
{
    out += "[Channel";
    appendInt(out, number);
    out += "]\r\nName=";
    appendQuoted(out, channel.name);
    out += "\r\nUnit=";
    appendQuoted(out, channel.unit);
    out += "\r\nGain=";
    appendFixed(out, channel.gain);
    out += "\r\nOffset=";
    appendFixed(out, channel.offset);
    out += "\r\nMin=";
    appendFixed(out, channel.axisMin);
    out += "\r\nMax=";
    appendFixed(out, channel.axisMax);
    out += "\r\nColor=";
    appendColor(out, channel.color);
    out += "\r\n\r\n";
}

// ---------------------------------------------------------------- reading

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (toLowerAscii(text[i]) != lowerCase[i])
            return false;
    }
    return true;
}

std::string_view skipSpaces(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

// The decimal integer at the start of `text`, leading white space skipped.
// Nothing when the text does not start with one or it does not fit 32 bits:
// the setting then keeps its value.
std::optional<std::int32_t> leadingInt(std::string_view text)
{
    text = skipSpaces(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || !isDigit(text.front()))
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{})
        return std::nullopt;
    return value;
}

// The decimal number at the start of `text`, leading white space skipped.
// "inf", "nan" and numbers beyond the range of a double are not taken: a
// chart cannot use them and the previous value is better.
std::optional<double> leadingReal(std::string_view text)
{
    text = skipSpaces(text);
    bool signSeen = false;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        signSeen = true;
    }
    std::string_view digits = text;
    if (!signSeen && !digits.empty() && digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || !(isDigit(digits.front()) || digits.front() == '.'))
        return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                        std::chars_format::general);
    if (result.ec != std::errc{} || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The Windows program's scanner: the text T still to read and the name S of
// the current section. T only ever loses its front, so it is a view of the
// file's bytes. Every structural character is ASCII and Windows-1252 gives one
// character per byte, so scanning the bytes finds what scanning the decoded
// text would; only quoted values need decoding.
class Scanner {
public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    // T starts with the section's name afterwards, not with what follows ']'.
    void nextSection()
    {
        skipPast('[');
        section_ = before(']');
    }

    bool inSection(std::string_view lowerCaseName) const
    {
        return equalsIgnoringCase(section_, lowerCaseName);
    }

    // Each value reader moves on only when its key matches; a failed number
    // read still moves on, as the Windows program does, but stores nothing.

    std::optional<std::int32_t> intValue(std::string_view key)
    {
        if (!keyMatches(key))
            return std::nullopt;
        skipPast('=');
        return leadingInt(rest_);
    }

    std::optional<double> realValue(std::string_view key)
    {
        if (!keyMatches(key))
            return std::nullopt;
        skipPast('=');
        return leadingReal(rest_);
    }

    // Octets are not masked: one above 255 spills into its neighbour.
    std::optional<std::uint32_t> ipv4Value(std::string_view key)
    {
        if (!keyMatches(key))
            return std::nullopt;
        skipPast('=');
        std::uint32_t address = 0;
        bool complete = true;
        for (int octet = 0; octet < 4; ++octet) {
            const auto value = leadingInt(rest_);
            complete = complete && value.has_value();
            address = (address << 8) | static_cast<std::uint32_t>(value.value_or(0));
            if (octet < 3)
                skipPast('.');
        }
        return complete ? std::optional(address) : std::nullopt;
    }

    // The value runs from the first double quote after the current position,
    // wherever the '=' is, to the next one.
    std::optional<std::wstring> quotedValue(std::string_view key)
    {
        if (!keyMatches(key))
            return std::nullopt;
        skipPast('"');
        const std::string_view value = before('"');
        skipPast('"');
        return decodeWindows1252(value);
    }

    // Components are not masked either; arithmetic wraps at 32 bits.
    std::optional<Color> colorValue(std::string_view key)
    {
        if (!keyMatches(key))
            return std::nullopt;
        skipPast('(');
        const auto red = leadingInt(rest_);
        skipPast(',');
        const auto green = leadingInt(rest_);
        skipPast(',');
        const auto blue = leadingInt(rest_);
        if (!red || !green || !blue)
            return std::nullopt;
        return static_cast<Color>(static_cast<std::uint32_t>(*red) +
                                  256u * static_cast<std::uint32_t>(*green) +
                                  65536u * static_cast<std::uint32_t>(*blue));
    }

private:
    // T <- the part after the first `c`; nothing when there is none.
    void skipPast(char c)
    {
        const auto at = rest_.find(c);
        rest_ = at == std::string_view::npos ? std::string_view{} : rest_.substr(at + 1);
    }

    // The part of T before the first `c`; all of T when there is none.
    std::string_view before(char c) const { return rest_.substr(0, rest_.find(c)); }

    // Only the characters just before the next '=' count: the end of the
    // previous line may stand in front of the key, while a blank between key
    // and '=' defeats it, and so does every key after one out of order, since
    // they are all held against the same '='.
    bool keyMatches(std::string_view lowerCaseKey) const
    {
        std::string_view head = before('=');
        if (head.size() > lowerCaseKey.size())
            head.remove_prefix(head.size() - lowerCaseKey.size());
        return equalsIgnoringCase(head, lowerCaseKey);
    }

    std::string_view rest_;
    std::string_view section_;
};

template <typename T>
void store(std::optional<T> value, T& setting)
{
    if (value)
        setting = std::move(*value);
}

void readChannel(Scanner& scan, ChannelSettings& channel)
{
    store(scan.quotedValue("name"), channel.name);
    store(scan.quotedValue("unit"), channel.unit);
    store(scan.realValue("gain"), channel.gain);
    store(scan.realValue("offset"), channel.offset);
    store(scan.realValue("min"), channel.axisMin);
    store(scan.realValue("max"), channel.axisMax);
    store(scan.colorValue("color"), channel.color);
}

void readDisplay(Scanner& scan, DisplaySettings& display)
{
    // The live chart always spans a capture; the line is read over and dropped.
    scan.realValue("totaltime");
    if (const auto seconds = scan.realValue("resolution")) {
        // Truncated toward zero, as the Windows program does: 0.0199999 s is
        // 39 samples. A value that leaves no whole sample, or reaches the
        // whole window, is refused.
        const double samples = *seconds * kSamplesPerSecond;
        if (samples >= DisplaySettings::kMinResolution &&
            samples < DisplaySettings::kMaxResolution + 1.0)
            display.resolution = static_cast<std::int32_t>(samples);
    }
    store(scan.colorValue("axiscolor"), display.axisColor);
    store(scan.colorValue("bkgdtopcolor"), display.bkgdTopColor);
    store(scan.colorValue("bkgdbottomcolor"), display.bkgdBottomColor);
}

// ---------------------------------------------------------------- files

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The bytes of the file as long as it was when opened. Nothing when it cannot
// be read; `notRegular` when it is not a regular file, which is never opened
// for reading: a FIFO would block the window, /dev/zero would never end.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool& notRegular)
{
    const RegularFile file = openRegularFile(path.string());
    notRegular = file.notRegular;
    if (!file.ok())
        return std::nullopt;
    try {
        std::string bytes(static_cast<std::size_t>(file.size), '\0');
        const long long read = readFileAt(file.handle.get(), 0, bytes.data(), bytes.size());
        if (read < 0)
            return std::nullopt;
        bytes.resize(static_cast<std::size_t>(read));
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

// Writes `bytes` to a file of its own, next to `target` so that a rename can
// put it in place. Returns its path, or nothing (and no file) on failure.
std::optional<std::filesystem::path> writeTemporaryNextTo(const std::filesystem::path& target,
                                                          std::string_view bytes)
{
    std::random_device seed;
    std::mt19937 generator(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = target;
        temporary += ".tmp" + std::to_string(generator() % 1000000u);
        // "x": never take over a file someone else is writing.
        File file(std::fopen(temporary.c_str(), "wbx"));
        if (!file) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                             std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
        const bool closed = std::fclose(file.release()) == 0;
        if (written && closed)
            return temporary;
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string formatConfig(const SettingsSet& settings)
{
    const LinkSettings& link = settings.link;
    const DisplaySettings& display = settings.display;
    std::string out;
    out.reserve(512);

    out += "[Serial]\r\nCOM=";
    appendInt(out, link.comPort);
    out += "\r\nBauds=";
    appendInt(out, link.baudRate);
    out += "\r\n\r\n[Network]\r\nIP=";
    for (int shift = 24; shift >= 0; shift -= 8) {
        appendInt(out, (link.serverIp >> shift) & 0xFFu);
        if (shift > 0)
            out += '.';
    }
    out += "\r\nPort=";
    appendInt(out, link.serverPort);
    out += "\r\n\r\n";

    appendChannel(out, 1, settings.channel1);
    appendChannel(out, 2, settings.channel2);

    // TotalTime is the live chart's span, which is a capture's.
    out += "[Display]\r\nTotalTime=";
    appendFixed(out, kCaptureSeconds);
    out += "\r\nResolution=";
    appendFixed(out, display.resolution / kSamplesPerSecond);
    out += "\r\nAxisColor=";
    appendColor(out, display.axisColor);
    out += "\r\nBkgdTopColor=";
    appendColor(out, display.bkgdTopColor);
    out += "\r\nBkgdBottomColor=";
    appendColor(out, display.bkgdBottomColor);
    out += "\r\n";
    return out;
}

void parseConfig(std::string_view bytes, SettingsSet& settings)
{
    Scanner scan(bytes);
    scan.nextSection();

    if (scan.inSection("serial")) {
        store(scan.intValue("com"), settings.link.comPort);
        store(scan.intValue("bauds"), settings.link.baudRate);
        scan.nextSection();
    }
    if (scan.inSection("network")) {
        store(scan.ipv4Value("ip"), settings.link.serverIp);
        store(scan.intValue("port"), settings.link.serverPort);
        scan.nextSection();
    }
    for (int number = 1; number <= 2; ++number) {
        if (scan.inSection(number == 1 ? "channel1" : "channel2")) {
            readChannel(scan, number == 1 ? settings.channel1 : settings.channel2);
            scan.nextSection();
        }
        // Inside the loop, as in the Windows program: a [Display] met on the
        // first turn is scanned again on the second, from where the first
        // scan stopped, and ends the reading either way.
        if (scan.inSection("display"))
            readDisplay(scan, settings.display);
    }
}

ConfigLoad LoadConfig(const std::filesystem::path& path, SettingsSet& settings)
{
    bool notRegular = false;
    const auto bytes = readWholeFile(path, notRegular);
    if (!bytes)
        return notRegular ? ConfigLoad::kNotRegularFile : ConfigLoad::kCannotOpen;
    parseConfig(*bytes, settings);
    return ConfigLoad::kLoaded;
}

std::string describeConfigLoad(ConfigLoad result, const std::string& shownName)
{
    switch (result) {
    case ConfigLoad::kLoaded:
        return {};
    case ConfigLoad::kCannotOpen:
        return "Fichier " + shownName + " non trouvé.";
    case ConfigLoad::kNotRegularFile:
        return shownName + " n'est pas un fichier ordinaire (tube, périphérique ou dossier) : il n'a pas été lu.";
    }
    return {};
}

void SaveConfig(const std::filesystem::path& path, const SettingsSet& settings)
{
    std::error_code error;
    std::filesystem::path target = path;
    // Write through a link rather than replace it with a plain file.
    if (std::filesystem::is_symlink(path, error)) {
        const auto resolved = std::filesystem::canonical(path, error);
        if (!error)
            target = resolved;
    }

    const auto status = std::filesystem::status(target, error);
    const bool exists = std::filesystem::exists(status);
    if (exists) {
        // A file the user may not write (read-only, a folder) stays as it is,
        // though the folder would let a rename replace it.
        File probe(std::fopen(target.c_str(), "r+b"));
        if (!probe)
            return;
    }

    const auto temporary = writeTemporaryNextTo(target, formatConfig(settings));
    if (!temporary)
        return;
    if (exists)
        std::filesystem::permissions(*temporary, status.permissions(), error);
    std::filesystem::rename(*temporary, target, error);
    if (error)
        std::filesystem::remove(*temporary, error);
}

}  // namespace tramilo
