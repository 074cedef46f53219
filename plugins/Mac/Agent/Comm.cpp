/*
 * Turns a byte stream into queued protocol lines and writes outgoing ones. Read pulls chunks from
 * the input, TakeBytes joins them to the tail left by the chunk before, and TakeLine files a
 * complete line by its first character for PopCommand or PopResponse. A caller then takes the
 * popped line apart with ParseFields and reads the context from the last field. Queued lines are
 * still escaped, since unescaping waits until they are split. The sending side logs a line before
 * writing it, so a failed write still leaves its line in the log.
 */
#include "Comm.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkSize = 1024;

bool HoldsLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Whether the descriptor can be read from without waiting longer than
// `timeoutMs` (0: do not wait). A hang-up counts as readable: the read that
// follows reports it.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p = {fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs);
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

ssize_t ReadSome(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

Comm::Comm(int input, int output, int error)
    : fInput(input == -1 ? STDIN_FILENO : input), fOutput(output == -1 ? STDOUT_FILENO : output),
      fError(error == -1 ? STDERR_FILENO : error) {}

void Comm::SetDescriptors(int input, int output, int error) {
    fInput = input == -1 ? STDIN_FILENO : input;
    fOutput = output == -1 ? STDOUT_FILENO : output;
    fError = error == -1 ? STDERR_FILENO : error;
    fTail.clear();
}

void Comm::Log(const std::string& text) {
    std::string line = std::to_string(getpid()) + text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    // The log is best effort: a closed standard error loses it.
    ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

bool Comm::WriteLine(const std::string& line) {
    ssize_t n;
    do {
        n = write(fOutput, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(line.size());
}

bool Comm::SendCommand(const std::string& word, const std::string& argumentText, int32_t context) {
    if (HoldsLineBreak(word) || HoldsLineBreak(argumentText))
        return false;
    std::string line = "+" + word + argumentText + ":" + std::to_string(context) + "\n";
    Log("> Sending Command: " + line);
    return WriteLine(line);
}

bool Comm::SendCommand(const std::string& word, const std::vector<std::string>& arguments,
                       int32_t context) {
    return SendCommand(word, JoinArguments(arguments), context);
}

bool Comm::SendResponse(const std::string& word, const std::string& status,
                        const std::string& message, int32_t context) {
    // The message is not checked, as Escape turns its line breaks into %0A and %0D. Word and
    // status travel as they stand, so a break in them would start a second line for the peer.
    if (HoldsLineBreak(word) || HoldsLineBreak(status))
        return false;
    std::string line = "-" + word + status + Escape(message) + ":" + std::to_string(context) + "\n";
    Log("> Sending Response: " + line);
    return WriteLine(line);
}

Comm::ReadResult Comm::Read(int timeoutMs) {
    if (!WaitReadable(fInput, timeoutMs))
        return kReadTimeout;

    char chunk[kChunkSize];
    bool first = true;
    size_t taken = 0;
    // Only for the log: the tail kept so far plus the bytes of this call, so the closing entry
    // shows a line whole even when it arrived in pieces.
    std::string logged = fTail;
    for (;;) {
        ssize_t n = ReadSome(fInput, chunk, sizeof chunk);
        if (n <= 0) {
            if (first)
                return kReadEnd;
            break; // the end shows again on the next read
        }
        first = false;
        size_t size = static_cast<size_t>(n);
        // Bytes of an overlong line are neither echoed nor kept.
        if (!fDropping && logged.size() <= kMaxLineLength) {
            Log("> Read Bytes: " + std::string(chunk, size) + "@@");
            logged.append(chunk, size);
        }
        TakeBytes(chunk, size);
        // With 1024-byte chunks the cap of 4 * 65536 bytes is reached after 256 full reads. A
        // short chunk is taken to mean that the input is drained for now, and a full one needs the
        // zero-wait poll, or the next read could block.
        taken += size;
        // Never wait for the peer beyond the time-out above, and hand what
        // has come back to the owner now and then.
        if (size < sizeof chunk || taken >= 4 * kMaxLineLength || !WaitReadable(fInput, 0))
            break;
    }
    if (logged.size() <= kMaxLineLength)
        Log("> Exploding: " + logged);
    return kReadLines;
}

void Comm::TakeBytes(const char* bytes, size_t size) {
    const char* end = bytes + size;
    while (bytes < end) {
        const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', end - bytes));
        const char* stop = newline ? newline : end;
        if (!fDropping) {
            fTail.append(bytes, static_cast<size_t>(stop - bytes));
            // The limit is checked on the joined tail, so pieces add up across chunks: 65536 bytes
            // without a newline are still kept, one more drops the line. From then on fDropping
            // makes later chunks skip ahead to the newline without storing anything.
            if (fTail.size() > kMaxLineLength) {
                Log("> Dropped a line longer than " + std::to_string(kMaxLineLength) + " bytes");
                fTail.clear();
                fTail.shrink_to_fit();
                fDropping = true;
            }
        }
        if (!newline)
            return;
        if (!fDropping)
            TakeLine(fTail);
        // Reached only at a newline, which ends a kept line and a dropped one alike, so the line
        // after an overlong one is taken in normally.
        fTail.clear();
        fDropping = false;
        bytes = newline + 1;
    }
}

void Comm::TakeLine(const std::string& line) {
    if (line.empty())
        return;
    if (line[0] == '+') {
        Log("> Command: " + line);
        fCommands.push_back(line);
    } else if (line[0] == '-') {
        Log("> Response: " + line);
        fResponses.push_back(line);
    } else {
        Log("> Ignored: " + line);
    }
}

bool Comm::PopCommand(std::string& line) {
    if (fCommands.empty())
        return false;
    line = std::move(fCommands.front());
    fCommands.pop_front();
    return true;
}

bool Comm::PopResponse(std::string& line) {
    if (fResponses.empty())
        return false;
    line = std::move(fResponses.front());
    fResponses.pop_front();
    return true;
}

// With ":" as separator "a::b" gives "a", "" and "b", and "a:" gives "a" and "", so an empty
// argument keeps its place.
void Comm::Split(const std::string& text, char separator, std::vector<std::string>& out) {
    if (text.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// Splitting comes before unescaping, since an escaped colon turned back first would cut its field
// in two: "+COPY:a%3Ab:c:3" becomes COPY, a:b, c and 3. Fields are appended, so what the caller's
// vector already held stays untouched in front.
bool Comm::ParseFields(const std::string& line, std::vector<std::string>& fields) {
    size_t before = fields.size();
    Split(line, ':', fields);
    if (fields.size() == before)
        return false;
    fields[before].erase(0, 1);
    for (size_t i = before; i < fields.size(); ++i)
        fields[i] = Unescape(fields[i]);
    return true;
}

int32_t Comm::GetContext(const std::vector<std::string>& fields) {
    if (fields.empty())
        return 0;
    const std::string& text = fields.back();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Out-of-range numbers stop at the nearest 32-bit value.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at each digit keeps the 64-bit value from overflowing however long the number
        // is. The bound is one above INT32_MAX so that -2147483648 can still be reached; a
        // positive number is brought down by that one below.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

std::string Comm::GetField(const std::vector<std::string>& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

bool Comm::HasWord(const std::string& line, const char* word) {
    // The size test comes first because compare throws when its start lies beyond the end, as it
    // would for an empty line. A line shorter than the word merely compares unequal.
    return line.size() > 1 && line.compare(1, std::char_traits<char>::length(word), word) == 0;
}

std::string Comm::Escape(const std::string& text) {
    if (text.find_first_of("%:\n\r") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '%':
            out += "%25";
            break;
        case ':':
            out += "%3A";
            break;
        case '\n':
            out += "%0A";
            break;
        case '\r':
            out += "%0D";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Comm::Unescape(const std::string& text) {
    if (text.find('%') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high = -1, low = -1;
        // Both digits must lie inside the text: "%3A" passes with 2 < 3, while a closing "%3" is
        // copied as it stands. Decoded characters are not looked at again, so "%253A" gives "%3A"
        // and not a colon.
        if (text[i] == '%' && i + 2 < text.size()) {
            high = HexValue(text[i + 1]);
            low = HexValue(text[i + 2]);
        }
        if (high >= 0 && low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Comm::JoinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            text += ':';
        text += Escape(arguments[i]);
    }
    return text;
}
