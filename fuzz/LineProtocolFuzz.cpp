// Feeds arbitrary bytes to the helper's line channel as the peer would send
// them, in chunks of varying size through a pipe: every complete line is
// queued, split into fields and answered. A field escaped and joined must
// come back whole, and no queued line may exceed the line bound.
#include "Comm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int NullDescriptor() {
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        abort();
    return fd;
}

void CheckLine(Comm& comm, const std::string& line) {
    if (line.size() > Comm::kMaxLineLength || line.find('\n') != std::string::npos)
        __builtin_trap();
    std::vector<std::string> fields;
    if (!Comm::ParseFields(line, fields))
        return;
    (void)Comm::GetContext(fields);
    (void)Comm::HasWord(line, "COPY:");
    (void)Comm::GetField(fields, fields.size());
    // The fields travel back as they were read.
    std::string word = fields.empty() ? std::string("X") : Comm::Escape(fields[0]);
    std::vector<std::string> rest(fields.begin() + (fields.empty() ? 0 : 1), fields.end());
    // Without arguments the line is "+word:context".
    std::string arguments = rest.empty() ? std::string() : Comm::JoinArguments(rest) + ":";
    std::vector<std::string> again;
    if (!Comm::ParseFields("+" + word + ":" + arguments + "7", again))
        __builtin_trap();
    if (again.size() != rest.size() + 2 || again[0] != fields[0] || Comm::GetContext(again) != 7)
        __builtin_trap();
    for (size_t i = 0; i < rest.size(); i++)
        if (again[i + 1] != rest[i])
            __builtin_trap();
    comm.SendResponse(word + ":", "OK:", line, Comm::GetContext(fields));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0)
        return 0;
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0)
        abort();
    fcntl(pipes[1], F_SETPIPE_SZ, 1 << 20);
    Comm comm(pipes[0], NullDescriptor(), NullDescriptor());
    // The first byte sets the chunk size, so lines also arrive split.
    size_t chunk = 1 + bytes[0] * 37;
    size_t at = 1;
    while (at < size) {
        size_t n = size - at < chunk ? size - at : chunk;
        if (write(pipes[1], bytes + at, n) != static_cast<ssize_t>(n))
            abort();
        at += n;
        if (comm.Read(0) != Comm::kReadLines)
            __builtin_trap(); // bytes were waiting
        std::string line;
        while (comm.PopCommand(line))
            CheckLine(comm, line);
        while (comm.PopResponse(line))
            CheckLine(comm, line);
        if (comm.GetPendingTailSize() > Comm::kMaxLineLength)
            __builtin_trap();
    }
    close(pipes[1]);
    if (comm.Read(0) != Comm::kReadEnd)
        __builtin_trap(); // the peer has gone
    close(pipes[0]);
    return 0;
}
