// Comm: the line channel between the installer plug-in and its privileged
// helper, the same class on both sides. Everything that crosses is one line of
// text ending in "\n", fields separated by ":":
//   command  "+WORD:args:context"        (args joined by ":")
//   reply    "-WORD:OK:message:context"  or "-WORD:FAIL:message:context"
// A field that holds the separator or a line end travels escaped: "%" becomes
// "%25", ":" "%3A", LF "%0A" and CR "%0D"; ParseFields undoes it, so a path
// with a colon arrives whole. Arguments given as a list and reply messages
// are escaped by the send operations; a ready-made argument text is sent as
// it stands (its writer escaped each piece with Escape).
//
// The object reads with a time-out, in chunks, keeping the bytes after the
// last newline as a pending tail until the rest of their line arrives, and
// sorts complete lines into a command and a response queue. A line longer
// than kMaxLineLength is dropped whole, with one log line, while it streams
// in: the peer cannot make the reader hold, echo or log an unbounded line.
// It does not own its descriptors. Every log line goes to the process's
// standard error, prefixed with the process id. One thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class Comm {
public:
    enum ReadResult : int32_t {
        kReadEnd = -1,    // the peer closed its end (or the read failed)
        kReadTimeout = 0, // nothing readable within the time-out
        kReadLines = 1,   // bytes taken in (lines queued or a tail kept)
    };
    // The longest line taken in, its newline not counted. Four escaped paths
    // of the longest kind fit with room to spare.
    static constexpr size_t kMaxLineLength = 64 * 1024;

    // -1 stands for the process's standard input, output and error.
    Comm(int input, int output, int error);
    ~Comm() = default;
    Comm(const Comm&) = delete;
    Comm& operator=(const Comm&) = delete;

    // Points the channel at other descriptors and drops the pending tail; the
    // queued lines stay.
    void SetDescriptors(int input, int output, int error);
    int GetInput() const { return fInput; }
    int GetOutput() const { return fOutput; }
    int GetError() const { return fError; }

    // Writes "+" word argumentText ":" context "\n" with one write. False when
    // not all of it was written, or, without writing, when the word or the
    // argument text holds a line break (an unescaped text).
    bool SendCommand(const std::string& word, const std::string& argumentText, int32_t context);
    // The same with the arguments escaped and joined by ":".
    bool SendCommand(const std::string& word, const std::vector<std::string>& arguments,
                     int32_t context);
    // Writes "-" word status message ":" context "\n" with the message
    // escaped; word and status come with their colons ("EXISTS:", "OK:").
    // False as for SendCommand; a word or status holding a line break is
    // refused.
    bool SendResponse(const std::string& word, const std::string& status,
                      const std::string& message, int32_t context);

    // Waits up to `timeoutMs` for input, then takes in everything ready.
    ReadResult Read(int timeoutMs);

    // The oldest queued line; false when its queue is empty.
    bool PopCommand(std::string& line);
    bool PopResponse(std::string& line);
    size_t GetPendingTailSize() const { return fTail.size(); }

    // Appends the pieces of `text` split at `separator` to `out`: nothing for
    // an empty text, else every piece, the last one (after the last
    // separator) included even when empty.
    static void Split(const std::string& text, char separator, std::vector<std::string>& out);
    // Split at ":" with the leading "+" or "-" removed from field 0 and every
    // field unescaped; false for an empty line.
    static bool ParseFields(const std::string& line, std::vector<std::string>& fields);
    // The last field as a decimal number (leading blanks and a sign allowed,
    // stops at the first non-digit); 0 when none.
    static int32_t GetContext(const std::vector<std::string>& fields);
    // The field at `index`, or empty text beyond the end.
    static std::string GetField(const std::vector<std::string>& fields, size_t index);
    // Whether `line` carries `word` ("COPY:") right after its "+" or "-".
    static bool HasWord(const std::string& line, const char* word);
    // One field as it travels, and back. Unescape leaves a "%" that does not
    // start a pair of hexadecimal digits as it is.
    static std::string Escape(const std::string& text);
    static std::string Unescape(const std::string& text);
    // The arguments escaped and joined by ":", as an argument text.
    static std::string JoinArguments(const std::vector<std::string>& arguments);

    // Writes "<pid>" followed by `text` to standard error in one write, ending
    // it with a newline when it has none.
    static void Log(const std::string& text);

private:
    bool WriteLine(const std::string& line);
    void TakeLine(const std::string& line);
    // Sorts the bytes of one chunk into lines, the tail and the dropped part
    // of an overlong line.
    void TakeBytes(const char* bytes, size_t size);

    int fInput;
    int fOutput;
    int fError;
    std::deque<std::string> fCommands;
    std::deque<std::string> fResponses;
    std::string fTail;
    bool fDropping = false; // inside an overlong line, up to its newline
};
