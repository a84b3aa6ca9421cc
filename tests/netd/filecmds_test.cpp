// File transfer commands through process_client_command, on a segment record
// in plain memory whose pelmak does not serve requests (the FILECOPY
// handshakes then fail at once, and the copy goes ahead as it must).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "netd/clientsession.h"
#include "netd/dispatch.h"
#include "netd/filecmds.h"
#include "netd/netlog.h"
#include "netd/networds.h"
#include "netd/shmlink.h"
#include "netd/upsshm.h"
#include "tovalu/xbounded.h"

namespace {

namespace fs = std::filesystem;

// Builds the reply expected for a refused request, with the code in the second field and zeros
// elsewhere; for example, error_text(3) gives "0|3|0|0|0.000000|".
std::string error_text(int code) { return "0|" + std::to_string(code) + "|0|0|0.000000|"; }

// The temporary stream is destroyed at the end of this statement, so the file is flushed and
// closed before any handler under test opens it.
void write_file(const std::string& name, const std::string& data) {
  std::ofstream(name, std::ios::binary) << data;
}

// Reads every byte in binary mode, so CR LF pairs and other bytes reach the comparison unchanged.
std::string read_whole(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A working directory of its own and a segment record the handlers see.
class FileCommands : public ::testing::Test {
 protected:
  // Each test runs in a fresh directory that is made the process's working directory, so the bare
  // file names stored in the segment record resolve to files the test writes there.
  void SetUp() override {
    char tmpl[] = "/tmp/filecmds-test-XXXXXX";
    // mkdtemp fills in the XXXXXX part of tmpl in place, and the ASSERT stops SetUp before
    // anything uses a directory that was not made.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The previous working directory is kept so that TearDown can leave the test directory before
    // deleting it.
    old_ = fs::current_path();
    fs::current_path(dir_);
    shm_ = std::make_unique<ups::UpsShm>();
    // With this status set, pelmak does not serve the FILECOPY handshakes, and every transfer
    // below goes ahead without it.
    ups::shm_set_status(*shm_, ups::FUNC_STAT_NOT_AVAILABLE);
    tovalu::copy_bounded(shm_->datalog_name, "upsdata.csv");
    // Only the first earlier-log slot is named here, which is why the read test expects index 2 to
    // be refused as a name not kept.
    tovalu::copy_bounded(shm_->old_datalogs[0], ups::kEarlierDataLogName, "upsdata.1.csv");
    tovalu::copy_bounded(shm_->custom_name, "upscustom.dat");
    // The address is registered only after every name is filled in, so the handlers never see a
    // half-built record.
    netd::shm_set_address_for_test(shm_.get());
  }
  void TearDown() override {
    // The address is cleared first, because shm_ is destroyed with the fixture and must not stay
    // reachable from the handlers.
    netd::shm_set_address_for_test(nullptr);
    // The old directory is restored before remove_all, so the process is not left inside a
    // directory that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Picks the command code from the text itself: any request containing "SEND_" goes as
  // SEND_NETFILE and every other request as READ_NETFILE, and "(none)" stands for a handler that
  // gave no reply.
  std::string run(const std::string& request) {
    bool logoff = false;
    int command = request.find("SEND_") != std::string::npos ? netd::SEND_NETFILE : netd::READ_NETFILE;
    return process_client_command(command, request, logoff, pInfo_).value_or("(none)");
  }

  std::string dir_;
  fs::path old_;
  std::unique_ptr<ups::UpsShm> shm_;
  // One session is kept for the whole test, so a header request and the chunk requests after it
  // belong to the same transfer.
  netd::ClientSession pInfo_;
};

// Sizes in a header count the file as it travels, which is one byte more than each one-line file
// written here: "a\n" is reported as 3 and "[Custom]\n" as 10.
TEST_F(FileCommands, ReadHeadersByItemAndParameter) {
  write_file("upsdata.csv", "a\n");
  write_file("upsdata.1.csv", "b\n");
  write_file("upscustom.dat", "[Custom]\n");
  write_file("upstrm.dat", "");
  // The fixture leaves schedule_name unset, so each test that reads the schedule names it itself.
  tovalu::copy_bounded(shm_->schedule_name, "upstrm.dat");
  // The name is 44 characters long, longer than the header's name field, and is used at the end of
  // this test.
  const std::string long_name = std::string(40, 'L') + ".csv";
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
  } cases[] = {
      {"current data log", "UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG]", "1|0|0|upsdata.csv|3|500|"},
      {"earlier data log 1", "UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG] [1]", "1|0|0|upsdata.1.csv|3|500|"},
      {"earlier name not kept", "UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG] [2]", error_text(3)},
      {"index beyond the three", "UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG] [4]", error_text(3)},
      {"tail reads the current log", "UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG] [SIZE=1]",
       "1|0|0|upsdata.csv|3|500|"},
      {"custom name in other case reads pelmak's file",
       "UNIXCLIENT 1 READ_NETFILE [COPY_CUSTOMFILE] [UPSCUSTOM.DAT]", "1|0|0|upscustom.dat|10|500|"},
      {"custom name longer by one", "UNIXCLIENT 1 READ_NETFILE [COPY_CUSTOMFILE] [upscustom.dat2]",
       error_text(3)},
      {"text log without a name", "UNIXCLIENT 1 READ_NETFILE [COPY_TEXTLOG]", error_text(7)},
      {"empty schedule travels as one line end", "UNIXCLIENT 1 READ_NETFILE [COPY_TERMINS]",
       "1|0|0|upstrm.dat|1|500|"},
  };
  // Cases run in order against the shared session, and SCOPED_TRACE labels any failure with the
  // case's name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.request), c.reply);
  }
  // A schedule that cannot be read is no empty schedule.
  fs::create_directory("upstrm.d");
  // A directory named as the schedule gives code 4 here, while a schedule that does not exist at
  // all gives code 7 in the trace test.
  tovalu::copy_bounded(shm_->schedule_name, "upstrm.d");
  EXPECT_EQ(run("UNIXCLIENT 1 READ_NETFILE [COPY_TERMINS]"), error_text(4));
  // A named log that is missing converts to nothing.
  tovalu::copy_bounded(shm_->textlog_name, "upslog.txt");
  EXPECT_EQ(run("UNIXCLIENT 1 READ_NETFILE [COPY_TEXTLOG]"), error_text(4));
  // A name longer than the header field is shown cut to 31 characters.
  write_file(long_name, "c\n");
  // The file is written first, so a refusal cannot be caused by a missing file.
  tovalu::copy_bounded(shm_->datalog_name, long_name);
  EXPECT_EQ(run("UNIXCLIENT 1 READ_NETFILE [COPY_DATALOG]"),
            "1|0|0|" + long_name.substr(0, netd::kHeaderNameMax) + "|3|500|");
}

// The announced size is 18 bytes, and the two chunks carry 9 bytes each: "[Custom]\n" and
// "Name=a]b\n".
TEST_F(FileCommands, ChunksCarryBracketsAndEndExactly) {
  write_file("upscustom.dat", "old\n");
  const std::string data = "[Custom]\nName=a]b\n";
  // The header reply echoes the announced size.
  EXPECT_EQ(run("UNIXCLIENT 1 SEND_NETFILE [COPY_CUSTOMFILE] [upscustom.dat] [" +
                std::to_string(data.size()) + "]"),
            "1|0|0|upscustom.dat|" + std::to_string(data.size()) + "|500|");
  // The first chunk itself begins and ends with brackets, which must come through as data.
  EXPECT_EQ(run("UNIXCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [" + data.substr(0, 9) + "]"),
            "1|0|0|0|0.000000|");
  EXPECT_EQ(read_whole("upscustom.dat"), "old\n");  // nothing visible before the end
  // The inner "]" in "a]b" survives because chunk data runs to the last bracket of the request.
  EXPECT_EQ(run("UNIXCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [" + data.substr(9) + "]"),
            "1|0|0|0|0.000000|");
  // Once all 18 bytes have arrived, the target holds exactly the sent text, with no line-end
  // conversion visible in the result.
  EXPECT_EQ(read_whole("upscustom.dat"), data);
  // After the announced size is reached the transfer is over, so a further chunk is refused like a
  // chunk sent with no transfer.
  EXPECT_EQ(run("UNIXCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [x]"), error_text(4));
}

// Refused and failed requests print exactly their own trace lines: the
// dispatcher's error line only where an item or parameter is refused, none
// for a send of an item that is not sent, none for a failed file step.
TEST_F(FileCommands, TraceLinesOfRefusedAndFailedRequests) {
  tovalu::copy_bounded(shm_->schedule_name, "upstrm.dat");  // not there
  // Every trace line begins with the process id in brackets, followed by the function name.
  const std::string p = "[" + std::to_string(netd::g_ownpid) + "]process_client_command: ";
  struct Case {
    const char* name;
    std::string request;
    std::string reply;
    std::string trace;
  } cases[] = {
      {"send of an item that is never sent", "UNIXCLIENT 1 SEND_NETFILE [COPY_DATALOG] [x] [3]",
       error_text(3), ""},
      {"read of an unknown item", "UNIXCLIENT 1 READ_NETFILE [SELF_TEST]", error_text(3),
       p + "READ_NETFILE\n" + p + "INVALID_PARAM_ERR\n"},
      {"read chunk without a transfer", "UNIXCLIENT 1 READ_NETFILE [READ_NETFILE_CHUNK]", error_text(4),
       p + "READ_NETFILE\n" + p + "READ_NETFILE_CHUNK\n"},
      {"send chunk without a transfer", "UNIXCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [x]",
       error_text(4), ""},
      {"schedule missing", "UNIXCLIENT 1 READ_NETFILE [COPY_TERMINS]", error_text(7),
       p + "READ_NETFILE\n" + p + "COPY_TERMINS\n" + p + "NO_FILE_AVAIL_ERR upstrm.dat\n"},
  };
  // A verbose level of 10 makes the dispatcher print its trace to stdout, where it is captured;
  // the level is reset further down.
  netd::g_verbose = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStdout();
    std::string reply = run(c.request);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply, c.reply);
    // An empty expected trace means the request printed nothing at all, not even its command name.
    EXPECT_EQ(out, c.trace);
  }
  // A log that converts to nothing: the log stream says so, the trace has no
  // error line of the dispatcher.
  tovalu::copy_bounded(shm_->textlog_name, "upslog.txt");  // not there
  // A temporary file stands in for the log stream for this one request, so its contents can be
  // read back.
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  netd::g_logfp = log;
  ::testing::internal::CaptureStdout();
  std::string reply = run("UNIXCLIENT 1 READ_NETFILE [COPY_TEXTLOG]");
  std::string out = ::testing::internal::GetCapturedStdout();
  // The global is cleared before the stream is closed, so nothing later writes to a closed FILE.
  netd::g_logfp = nullptr;
  netd::g_verbose = 0;
  std::rewind(log);
  std::string logged;
  // Reads the whole log back from the start after the rewind.
  for (int ch; (ch = std::fgetc(log)) != EOF;) logged += static_cast<char>(ch);
  std::fclose(log);
  EXPECT_EQ(reply, error_text(4));
  // The trace still shows the item and the step that produced nothing.
  EXPECT_NE(out.find(p + "COPY_TEXTLOG\npInfo->pMimeFile(0)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("COMMAND_FAILED_ERR"), std::string::npos) << out;
  // The failure is recorded only on the log stream.
  EXPECT_NE(logged.find("#### err = COMMAND_FAILED_ERR\n"), std::string::npos) << logged;
}

// A received file is decoded onto its target; the log keeps the rename line
// for every file but the schedule.
TEST_F(FileCommands, SendLogsTheRenameOfAllButTheSchedule) {
  // The schedule file does not exist yet; the completed send creates it.
  tovalu::copy_bounded(shm_->schedule_name, "upstrm.dat");
  struct Case {
    const char* name;
    const char* item;
    const char* file;
    bool rename_line;
  } cases[] = {
      {"custom file", "COPY_CUSTOMFILE", "upscustom.dat", true},
      {"schedule", "COPY_TERMINS", "upstrm.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh log, so a rename line from the first case cannot satisfy the second.
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    netd::g_logfp = log;
    // The header announces 2 bytes, and the single chunk "x\n" supplies exactly those 2, so the
    // transfer completes on that chunk.
    EXPECT_EQ(run(std::string("UNIXCLIENT 1 SEND_NETFILE [") + c.item + "] [" + c.file + "] [2]"),
              std::string("1|0|0|") + c.file + "|2|500|");
    EXPECT_EQ(run("UNIXCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [x\n]"), "1|0|0|0|0.000000|");
    netd::g_logfp = nullptr;
    std::rewind(log);
    std::string logged;
    for (int ch; (ch = std::fgetc(log)) != EOF;) logged += static_cast<char>(ch);
    std::fclose(log);
    // The target holds the sent bytes in both cases, whatever the log shows.
    EXPECT_EQ(read_whole(c.file), "x\n");
    // Compares whether the rename line is present with the case's flag, in both directions.
    EXPECT_EQ(logged.find("RENSME X2\n") != std::string::npos, c.rename_line) << logged;
  }
}

// Data is the text from the bracket after the item up to the last "]" of the request; for example,
// "[[sendox]\r\nx=]]" gives "[sendox]\r\nx=]".
TEST(SendChunkData, TextAfterSecondBracketToLastBracket) {
  struct Case {
    const char* name;
    std::string_view request;
    std::string_view data;
  } cases[] = {
      {"plain", "W 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [abc]", "abc"},
      {"brackets inside", "W 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [[sendox]\r\nx=]]", "[sendox]\r\nx=]"},
      {"no closing bracket", "W 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [abc", "abc"},
      {"empty", "W 1 SEND_NETFILE [SEND_NETFILE_CHUNK] []", ""},
      {"no data parameter", "W 1 SEND_NETFILE [SEND_NETFILE_CHUNK]", ""},
  };
  // Without a closing bracket the rest of the request is the data, and without a data parameter
  // the data is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(netd::send_chunk_data(c.request), c.data);
  }
}

}  // namespace
