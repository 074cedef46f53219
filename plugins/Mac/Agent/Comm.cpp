#include "Comm.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkSize = 1024;

bool HoldsLineBreak(const std::string& text) {
    return text.find('\n') != std::string::npos;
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
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!IsSendableArgument(arguments[i]))
            return false;
        if (i)
            text += ':';
        text += arguments[i];
    }
    return SendCommand(word, text, context);
}

bool Comm::SendResponse(const std::string& word, const std::string& status,
                        const std::string& message, int32_t context) {
    if (HoldsLineBreak(word) || HoldsLineBreak(status) || HoldsLineBreak(message))
        return false;
    std::string line = "-" + word + status + message + ":" + std::to_string(context) + "\n";
    Log("> Sending Response: " + line);
    return WriteLine(line);
}

Comm::ReadResult Comm::Read(int timeoutMs) {
    if (!WaitReadable(fInput, timeoutMs))
        return kReadTimeout;

    std::string text;
    char chunk[kChunkSize];
    bool first = true;
    for (;;) {
        ssize_t n = ReadSome(fInput, chunk, sizeof chunk);
        if (n <= 0) {
            if (first)
                return kReadEnd;
            break; // the end shows again on the next read
        }
        first = false;
        Log("> Read Bytes: " + std::string(chunk, static_cast<size_t>(n)) + "@@");
        text.append(chunk, static_cast<size_t>(n));
        // Never wait for the peer beyond the time-out above.
        if (static_cast<size_t>(n) < sizeof chunk || !WaitReadable(fInput, 0))
            break;
    }

    text.insert(0, fTail);
    fTail.clear();
    Log("> Exploding: " + text);

    std::vector<std::string> pieces;
    Split(text, '\n', pieces);
    if (!pieces.empty()) {
        fTail = pieces.back();
        pieces.pop_back();
    }
    for (const std::string& line : pieces)
        TakeLine(line);
    return kReadLines;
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

bool Comm::ParseFields(const std::string& line, std::vector<std::string>& fields) {
    size_t before = fields.size();
    Split(line, ':', fields);
    if (fields.size() == before)
        return false;
    fields[before].erase(0, 1);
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
    return line.size() > 1 && line.compare(1, std::char_traits<char>::length(word), word) == 0;
}

bool Comm::IsSendableArgument(const std::string& text) {
    return text.find_first_of(":\n") == std::string::npos;
}
