// pelcli --json: JSON strings of any bytes, and the objects of replies.
#include <gtest/gtest.h>

#include <string>

#include "tools/pelcli_json.h"

namespace {

using pelcli::json_reply;
using pelcli::json_string;
using pelcli::Options;

struct StringCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(PelcliJson, StringsAreValidJsonForAnyBytes) {
  const StringCase cases[] = {
      {"plain", "PRO-1000", "\"PRO-1000\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line ends and tab", "a\r\n\tb", "\"a\\r\\n\\tb\""},
      {"other control bytes", std::string("a\x01\x1f", 3), "\"a\\u0001\\u001f\""},
      {"embedded zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"UTF-8 kept", "\xe6\xad\xa3\xe5\xb8\xb8", "\"\xe6\xad\xa3\xe5\xb8\xb8\""},
      {"four-byte UTF-8 kept", "\xf0\x9f\x94\x8b", "\"\xf0\x9f\x94\x8b\""},
      {"Shift-JIS bytes escaped", "\x90\xb3\x8f\xed", "\"\\u0090\\u00b3\\u008f\\u00ed\""},
      {"sequence cut at the end", "a\xe6\xad", "\"a\\u00e6\\u00ad\""},
      {"overlong form", "\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
      {"lone continuation byte", "\x80x", "\"\\u0080x\""},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_string(c.in), c.out);
  }
}

TEST(PelcliJson, CommandWordOfARequest) {
  EXPECT_EQ(pelcli::request_command("UNIXCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"), "UPS_GET_VALUE");
  EXPECT_EQ(pelcli::request_command("  WINCLIENT\t7  LOGON"), "LOGON");
  EXPECT_EQ(pelcli::request_command("WINCLIENT 7"), "");
  EXPECT_EQ(pelcli::request_command(""), "");
}

struct ReplyCase {
  const char* name;
  const char* command;
  std::string reply;
  std::string json;
};

TEST(PelcliJson, RepliesWithNamedValues) {
  const std::string head = "{\"command\":";
  const ReplyCase cases[] = {
      {"value", "UPS_GET_VALUE", "1|0|0|0|27.300000|",
       head + "\"UPS_GET_VALUE\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"result_code\":0,\"value\":27.300000}"},
      {"raw value", "UPS_RAW_REQUEST", "1|0|0|2|31.500000|",
       head + "\"UPS_RAW_REQUEST\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"result_code\":2,\"value\":31.500000}"},
      {"error reply has the header only", "UPS_BUZZER", "0|3|0|0|0.000000|",
       head + "\"UPS_BUZZER\",\"success\":false,\"error_code\":3,\"error\":\"INVALID_PARAM_ERR\",\"detail\":0}"},
      {"error reply of a command with values", "UPS_GET_VALUE", "0|4|0|0|0.000000|",
       head + "\"UPS_GET_VALUE\",\"success\":false,\"error_code\":4,\"error\":\"COMMAND_FAILED_ERR\",\"detail\":0}"},
      {"unknown error code", "LOGON", "0|9|0|0|0.000000|",
       head + "\"LOGON\",\"success\":false,\"error_code\":9,\"error\":\"UNKNOWN_ERROR\",\"detail\":0}"},
      {"plain success", "UPS_TEST", "1|0|0|0|0.000000|",
       head + "\"UPS_TEST\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0}"},
      {"test result", "UPS_GET_TESTRESULT", "1|0|0|1|1|42|",
       head + "\"UPS_GET_TESTRESULT\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"result\":1,\"detail1\":1,\"detail2\":42}"},
      {"string", "UPS_GET_STRING", "1|0|0|5.4.0.12|",
       head + "\"UPS_GET_STRING\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"text\":\"5.4.0.12\"}"},
      {"three texts", "GET_NETCFG_INFO", "1|0|0|5.4.0.12|1.0.3|pelnet 1.0.0 for Linux|",
       head + "\"GET_NETCFG_INFO\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"pelmak_version\":\"5.4.0.12\",\"catalogue_version\":\"1.0.3\","
              "\"installation\":\"pelnet 1.0.0 for Linux\"}"},
      {"text reply as values, Shift-JIS shown as UTF-8", "UPS_GET_VITALDATA",
       "1|0|0|101.0|\x90\xb3\x8f\xed|",
       head + "\"UPS_GET_VITALDATA\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"values\":[\"101.0\",\"\xe6\xad\xa3\xe5\xb8\xb8\"]}"},
      {"missing value is null", "UPS_GET_VALUE", "1|0|0|0|",
       head + "\"UPS_GET_VALUE\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"result_code\":0,\"value\":null}"},
      {"value that is no number stays a text", "UPS_GET_VALUE", "1|0|0|x|nan|",
       head + "\"UPS_GET_VALUE\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"result_code\":\"x\",\"value\":\"nan\"}"},
      {"separator inside a text and an unended last field", "UPS_EXE_COMMAND", "1|0|0|a\"b|c",
       head + "\"UPS_EXE_COMMAND\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"values\":[\"a\\\"b\",\"c\"]}"},
      {"header that is no reply package", "UPS_GET_EXTVALUE", "1|x|",
       head + "\"UPS_GET_EXTVALUE\",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,"
              "\"values\":[]}"},
  };
  Options opt;
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_reply(c.command, c.reply, opt), c.json);
  }
}

TEST(PelcliJson, NoConvertKeepsShiftJisBytesEscaped) {
  Options opt;
  opt.convert = false;
  EXPECT_EQ(json_reply("UPS_GET_STRING", "1|0|0|\x90\xb3|", opt),
            "{\"command\":\"UPS_GET_STRING\",\"success\":true,\"error_code\":0,\"error\":null,"
            "\"detail\":0,\"text\":\"\\u0090\\u00b3\"}");
}

TEST(PelcliJson, NoReplyAndTransfer) {
  EXPECT_EQ(pelcli::json_no_reply("UPS_GET_INFO", "cannot connect"),
            "{\"command\":\"UPS_GET_INFO\",\"success\":false,\"error_code\":null,\"error\":\"NO_REPLY\","
            "\"detail\":null,\"reason\":\"cannot connect\"}");
  EXPECT_EQ(pelcli::json_transfer("READ_NETFILE", "pelmak.cfg", 119, "-"),
            "{\"command\":\"READ_NETFILE\",\"success\":true,\"error_code\":0,\"error\":null,"
            "\"detail\":0,\"name\":\"pelmak.cfg\",\"bytes\":119,\"file\":\"-\"}");
}

}  // namespace
