/*
 * Tests the command-line helpers. IsDelayLaunch matches only the exact text. JoinArguments quotes
 * arguments that contain blanks. CommandLineOptions parses "/key=value" pairs into lowercased
 * keys, reports failures with the input appended, and builds text that parses back to the same
 * values.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace vantrel {
namespace {

TEST(CommandLineTest, DelayLaunchMatchesOnlyTheWholeExactText) {
  EXPECT_TRUE(IsDelayLaunch(L"/delay_launch"));
  for (const wchar_t* other :
       {L" /delay_launch", L"/DELAY_LAUNCH", L"/delay_launch ", L"", L"/delay_launch /x"})
    EXPECT_FALSE(IsDelayLaunch(other)) << other;
  EXPECT_EQ(JoinArguments({"/delay_launch"}), L"/delay_launch");
  EXPECT_EQ(JoinArguments({"/a=1", "x y"}), L"/a=1 \"x y\"");
}

TEST(CommandLineTest, ParsesKeyValuePairs) {
  CommandLineOptions parser;
  // Keys are lowercased and a blank before "=" is dropped. values() keeps the quotes while Get
  // strips them, and Get expects the lowercased key, so "/B" finds nothing.
  ASSERT_TRUE(parser.Parse(L"/a=1 /B =\"x y\" /c="));
  EXPECT_EQ(parser.values().size(), 3u);
  EXPECT_EQ(parser.values().at(L"/a"), L"1");
  EXPECT_EQ(parser.values().at(L"/b"), L"\"x y\"");
  EXPECT_EQ(parser.Get(L"/b").value(), L"x y");
  EXPECT_EQ(parser.Get(L"/c").value(), L"");
  EXPECT_FALSE(parser.Get(L"/B").has_value());

  // A blank after "=" ends the value, so "/k= value" gives an empty value. A key repeated in
  // another case keeps the last value, here "2".
  ASSERT_TRUE(parser.Parse(L"/k= value"));
  EXPECT_EQ(parser.Get(L"/k").value(), L"");
  ASSERT_TRUE(parser.Parse(L"/k=1 /K=2"));
  EXPECT_EQ(parser.Get(L"/k").value(), L"2");
}

TEST(CommandLineTest, TextWithoutPairsFailsWithTheReason) {
  CommandLineOptions parser;
  for (const wchar_t* text : {L"", L"/delay_launch", L"no pairs here"}) {
    EXPECT_FALSE(parser.Parse(text));
    // The error text is a fixed prefix, a CRLF and the input itself, even when the input is empty.
    EXPECT_EQ(parser.LastError(), std::wstring(L"Err:无法解析命令行参数\r\n") + text);
  }
}

TEST(CommandLineTest, BuildQuotesValuesWithBlanks) {
  CommandLineOptions parser;
  parser.Set(L"/Path", L"C:\\Program Files\\x");
  parser.Set(L"/n", L"1");
  EXPECT_EQ(parser.Build(), L"/Path=\"C:\\Program Files\\x\" /n=1");
  CommandLineOptions again;
  // Build quotes the value that contains blanks, and Parse reads it back under the lowercased key
  // "/path".
  ASSERT_TRUE(again.Parse(parser.Build()));
  EXPECT_EQ(again.Get(L"/path").value(), L"C:\\Program Files\\x");
}

}  // namespace
}  // namespace vantrel
