// The line protocol in one process, over real pipes.
#include "Comm.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Owns both ends of a pipe for one test. A Comm gets one end, and the test uses the other to feed
// it bytes or to see what it wrote. Ends still open are closed with the object.
class Pipe {
public:
    Pipe() {
        if (pipe(fFds) != 0)
            ADD_FAILURE() << "pipe";
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    int Read() const { return fFds[0]; }
    int Write() const { return fFds[1]; }
    void CloseRead() { CloseEnd(0); }
    void CloseWrite() { CloseEnd(1); }
    // A full pipe blocks the write, so text larger than the pipe can hold needs a reader working
    // at the same time, as in the thread tests below. A failed assertion leaves only this method,
    // not the calling test.
    void Put(const std::string& text) {
        ASSERT_EQ(write(fFds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string Drain() {
        // This process holds the write end itself, so without closing it the loop below would
        // block once the data ran out instead of seeing the end of input. Nothing can be written
        // to the pipe afterwards.
        CloseWrite();
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fFds[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<size_t>(n));
        return out;
    }

private:
    void CloseEnd(int i) {
        if (fFds[i] >= 0)
            close(fFds[i]);
        // The mark makes a second close do nothing. Otherwise the destructor could close a
        // descriptor number that has been reused in the meantime.
        fFds[i] = -1;
    }
    int fFds[2] = {-1, -1};
};

// Pops until the queue is empty, so a second call returns only lines queued since. Responses are
// left in their own queue.
std::vector<std::string> Commands(Comm& comm) {
    std::vector<std::string> out;
    std::string line;
    while (comm.PopCommand(line))
        out.push_back(line);
    return out;
}

std::vector<std::string> Responses(Comm& comm) {
    std::vector<std::string> out;
    std::string line;
    while (comm.PopResponse(line))
        out.push_back(line);
    return out;
}

using Fields = std::vector<std::string>;

} // namespace

TEST(Comm, WritesLinesExactly) {
    Pipe out;
    Comm comm(0, out.Write(), -1);
    EXPECT_TRUE(comm.SendCommand("REBOOT:", "", 12));
    EXPECT_TRUE(comm.SendCommand("COPY:", Fields{"/tmp/a.widget", "/w/a.widget"}, 3));
    // The empty argument must survive as an empty field, giving "a::b", or the arguments after it
    // would move up by one.
    EXPECT_TRUE(comm.SendCommand("EXECUTE:", Fields{"/bin/echo", "a", "", "b"}, -6));
    EXPECT_TRUE(
        comm.SendResponse("EXISTS:", "FAIL:", "File or directory '/tmp/x' does not exist", 7));
    EXPECT_EQ(out.Drain(), "+REBOOT::12\n"
                           "+COPY:/tmp/a.widget:/w/a.widget:3\n"
                           "+EXECUTE:/bin/echo:a::b:-6\n"
                           "-EXISTS:FAIL:File or directory '/tmp/x' does not exist:7\n");
}

TEST(Comm, EscapesSeparatorsAndLineEndsBothWays) {
    Pipe line;
    Comm writer(0, line.Write(), -1);
    // Fields that hold the separator, line ends or the escape sign itself.
    const Fields paths = {"/a:b", "/c\n+REBOOT::0", "/d\r%3A%", ""};
    EXPECT_TRUE(writer.SendCommand("COPY:", paths, 5));
    EXPECT_TRUE(writer.SendResponse("OPEN:", "OK:", "Successfully opened '/a:b'\n", 6));
    std::string text = line.Drain();
    EXPECT_EQ(text, "+COPY:/a%3Ab:/c%0A+REBOOT%3A%3A0:/d%0D%253A%25::5\n"
                    "-OPEN:OK:Successfully opened '/a%3Ab'%0A:6\n");

    Pipe in;
    Comm reader(in.Read(), 1, 2);
    in.Put(text);
    ASSERT_EQ(reader.Read(100), Comm::kReadLines);
    std::vector<std::string> commands = Commands(reader), responses = Responses(reader);
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_EQ(responses.size(), 1u);
    Fields fields;
    ASSERT_TRUE(Comm::ParseFields(commands[0], fields));
    // The line has to be split at its colons before the fields are unescaped; the other way round,
    // "/a:b" would come out as two fields.
    EXPECT_EQ(fields, (Fields{"COPY", "/a:b", "/c\n+REBOOT::0", "/d\r%3A%", "", "5"}));
    fields.clear();
    ASSERT_TRUE(Comm::ParseFields(responses[0], fields));
    EXPECT_EQ(fields, (Fields{"OPEN", "OK", "Successfully opened '/a:b'\n", "6"}));
    EXPECT_EQ(Comm::GetContext(fields), 6);

    // A "%" that starts no pair of hexadecimal digits stays as it is.
    EXPECT_EQ(Comm::Unescape("100%"), "100%");
    // The second "%" has just one digit left before the text ends, so it is kept as well.
    EXPECT_EQ(Comm::Unescape("%zz%4"), "%zz%4");
    EXPECT_EQ(Comm::Unescape("%2f"), "/");
}

TEST(Comm, RefusesReadyMadeTextsThatWouldBreakTheLine) {
    Pipe out;
    Comm comm(0, out.Write(), -1);
    // Parameters given as one string are sent as they stand, unlike the field list, which is
    // escaped. A line end inside would start a second line, here a REBOOT command, so the call
    // returns false and writes nothing.
    EXPECT_FALSE(comm.SendCommand("DELETE:", "/a\n+REBOOT::0", 3));
    EXPECT_FALSE(comm.SendCommand("DELETE:", "/a\r", 3));
    EXPECT_FALSE(comm.SendCommand("DEL\nETE:", "/a", 3));
    EXPECT_FALSE(comm.SendResponse("OPEN\n:", "OK:", "opened", 4));
    EXPECT_EQ(out.Drain(), "");
}

TEST(Comm, DropsOverlongLinesWholeAndGoesOn) {
    Pipe in;
    Comm comm(in.Read(), 1, 2);
    // Two megabytes with no newline arrive through many reads; a writer
    // thread keeps the pipe full.
    const size_t total = 2 * 1024 * 1024;
    std::thread writer([&] {
        std::string block(64 * 1024, 'x');
        // Only the first block starts with "+", so all 32 blocks and "tail:1" form a single
        // command line.
        block[0] = '+';
        for (size_t sent = 0; sent < total; sent += block.size()) {
            in.Put(block);
            block[0] = 'x';
        }
        in.Put("tail:1\n+EXISTS:/a:2\n+EXISTS:/b");
    });
    std::vector<std::string> commands;
    for (int i = 0; i < 2000 && commands.size() < 1; ++i) {
        comm.Read(50);
        for (const std::string& line : Commands(comm))
            commands.push_back(line);
        // Checked after each read: the overlong line is discarded as it arrives, not collected
        // until its newline.
        EXPECT_LE(comm.GetPendingTailSize(), Comm::kMaxLineLength);
    }
    writer.join();
    // The overlong line is gone up to its newline; the next one arrives, and
    // a short tail waits as before.
    EXPECT_EQ(commands, (std::vector<std::string>{"+EXISTS:/a:2"}));
    // The ten bytes are "+EXISTS:/b", which has no newline yet.
    EXPECT_EQ(comm.GetPendingTailSize(), 10u);

    // A line of exactly the limit still counts.
    Pipe second;
    Comm other(second.Read(), 1, 2);
    // The sign counts towards the limit and the newline does not: one "+" and kMaxLineLength - 1
    // letters. Writing from a thread keeps the test from blocking if the line is larger than the
    // pipe.
    std::thread put([&] { second.Put("+" + std::string(Comm::kMaxLineLength - 1, 'y') + "\n"); });
    std::vector<std::string> got;
    for (int i = 0; i < 200 && got.empty(); ++i) {
        other.Read(50);
        got = Commands(other);
    }
    // Join before the assertion: it returns from the test on failure, and destroying a thread that
    // is still joinable ends the process.
    put.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), Comm::kMaxLineLength);
}

TEST(Comm, FailedWriteReportsFalse) {
    // By default, writing to a pipe with no reader kills the process with SIGPIPE. When the signal
    // is ignored, write fails instead and the result can be checked.
    signal(SIGPIPE, SIG_IGN);
    Pipe out;
    out.CloseRead();
    Comm comm(0, out.Write(), -1);
    EXPECT_FALSE(comm.SendResponse("EXISTS:", "OK:", "x", 1));
    EXPECT_FALSE(comm.SendCommand("QUIT:", "", 0));
}

TEST(Comm, ReadSortsLinesAndKeepsTheTail) {
    Pipe in;
    Comm comm(in.Read(), 1, 2);
    EXPECT_EQ(comm.Read(0), Comm::kReadTimeout);

    // "zz" and the empty line carry neither sign, so they reach neither queue. The unfinished
    // "+COPY:/a:/b" stays behind as a tail of 11 bytes.
    in.Put("+A:1\n-B:OK:x:1\nzz\n\n+COPY:/a:/b");
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_EQ(Commands(comm), Fields{"+A:1"});
    EXPECT_EQ(Responses(comm), Fields{"-B:OK:x:1"});
    EXPECT_EQ(comm.GetPendingTailSize(), 11u);

    in.Put(":5\n");
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_EQ(Commands(comm), Fields{"+COPY:/a:/b:5"});
    EXPECT_EQ(comm.GetPendingTailSize(), 0u);

    // A tail alone is taken in without a line.
    in.Put("+QU");
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_TRUE(Commands(comm).empty());

    // Moving to other descriptors drops the tail but keeps queued lines.
    in.Put("+K:2\n+QU");
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    Pipe other;
    comm.SetDescriptors(other.Read(), 1, -1);
    // Passing -1 left the earlier error descriptor in place.
    EXPECT_EQ(comm.GetError(), 2);
    other.Put("IT::0\n");
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    // Had the tail been kept, "+QUIT::0" would show up here too. Without it, "IT::0" has no sign
    // and is dropped.
    EXPECT_EQ(Commands(comm), Fields{"+QU+K:2"});
}

TEST(Comm, ReadsLongInputWithoutWaitingForMore) {
    Pipe in;
    Comm comm(in.Read(), 1, 2);
    // Exactly one full chunk: the read must not wait for a second one.
    std::string exact = "+" + std::string(1022, 'x') + "\n";
    ASSERT_EQ(exact.size(), 1024u);
    in.Put(exact);
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_EQ(Commands(comm), Fields{exact.substr(0, 1023)});

    // Several chunks' worth arrives in one read.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "+EXISTS:/" + std::string(90, 'a') + ":" + std::to_string(i) + "\n";
    in.Put(many);
    // The 40 lines make 4110 bytes, and a single call must take them all in.
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_EQ(Commands(comm).size(), 40u);
}

TEST(Comm, ClosedPeerIsEndOfInput) {
    Pipe in;
    Comm comm(in.Read(), 1, 2);
    in.Put("+A:1\n");
    in.CloseWrite();
    // Data before the end is still delivered; the end shows on the next read.
    EXPECT_EQ(comm.Read(1000), Comm::kReadLines);
    EXPECT_EQ(comm.Read(1000), Comm::kReadEnd);
    EXPECT_EQ(Commands(comm), Fields{"+A:1"});
}

TEST(Comm, SplitsFieldsAndReadsContexts) {
    Fields pieces;
    Comm::Split("a::b:", ':', pieces);
    EXPECT_EQ(pieces, (Fields{"a", "", "b", ""}));
    pieces.clear();
    Comm::Split("", ':', pieces);
    // Empty text gives no pieces at all, whereas a separator at the end, as above, gives a last
    // empty one.
    EXPECT_TRUE(pieces.empty());

    Fields f;
    EXPECT_TRUE(Comm::ParseFields("+QUIT::0", f));
    EXPECT_EQ(f, (Fields{"QUIT", "", "0"}));
    EXPECT_EQ(Comm::GetContext(f), 0);
    EXPECT_EQ(Comm::GetField(f, 5), "");
    EXPECT_EQ(Comm::GetField(f, 0), "QUIT");
    f.clear();
    EXPECT_FALSE(Comm::ParseFields("", f));
    EXPECT_TRUE(Comm::ParseFields("-COPY:OK:Copy '/a' to '/b' succeeded:3", f));
    EXPECT_EQ(f, (Fields{"COPY", "OK", "Copy '/a' to '/b' succeeded", "3"}));

    // The context is read from the last field: leading spaces and a sign are accepted, digits
    // count up to the first other character, no digits give 0, and a value too large becomes
    // INT32_MAX.
    struct Case {
        const char* last;
        int32_t context;
    } cases[] = {{"7", 7},
                 {"  -42", -42},
                 {"+5x9", 5},
                 {"abc", 0},
                 {"", 0},
                 {"2147483647", 2147483647},
                 {"-2147483648", INT32_MIN},
                 {"99999999999", INT32_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(Comm::GetContext(Fields{"W", c.last}), c.context) << c.last;
    EXPECT_EQ(Comm::GetContext(Fields{}), 0);

    EXPECT_TRUE(Comm::HasWord("+COPY:/a:/b:1", "COPY:"));
    EXPECT_TRUE(Comm::HasWord("-COPY:OK:x:1", "COPY:"));
    // The colon is part of the compared word, which keeps COPYX from passing as COPY.
    EXPECT_FALSE(Comm::HasWord("+COPYX:/a:1", "COPY:"));
    EXPECT_FALSE(Comm::HasWord("+CO", "COPY:"));
}
