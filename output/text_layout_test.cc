/*
 * Checks the exact strings the text layout helpers return, mostly at their edges: empty input,
 * zero or negative counts, and text that reaches or passes the 80-column row.
 */
#include "output/text_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextLayoutTest, UpString) {
  EXPECT_EQ(UpString("c:\\lord\\"), "C:\\LORD\\");
  // The characters next to a and z, and bytes from 0x80 up, stay unchanged.
  EXPECT_EQ(UpString("az{`@AZ09.\x80\x84\xff"), "AZ{`@AZ09.\x80\x84\xff");
  EXPECT_EQ(UpString(""), "");
}

TEST(TextLayoutTest, SpacesIsOneMoreThanAsked) {
  // The result is held to 1 to 80 spaces: 78 gives 79, 1000 gives 80.
  struct Case {
    int n;
    std::size_t spaces;
  } cases[] = {{0, 1},   {3, 4},     {78, 79}, {79, 80},
               {80, 80}, {1000, 80}, {-5, 1},  {-32768, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Spaces(c.n), std::string(c.spaces, ' ')) << "n=" << c.n;
  }
}

TEST(TextLayoutTest, CenterText) {
  // The front is half the free width, rounded down, plus one: 53 characters leave 27, so 13 + 1 =
  // 14.
  struct Case {
    std::string in;
    std::size_t before;  // spaces in front of the text
    std::string text;    // what of `in` stays
  } cases[] = {
      {"", 80, ""},
      {"x", 40, "x"},
      {std::string(42, 't'), 20, std::string(42, 't')},
      {std::string(53, 'r'), 14, std::string(53, 'r')},
      {std::string(78, 'a'), 2, std::string(78, 'a')},
      {std::string(79, 'b'), 1, std::string(79, 'b')},
      {std::string(79, 'c') + "Z", 1, std::string(79, 'c')},
      {std::string(80, 'd') + std::string(20, 'e'), 0, std::string(80, 'd')},
  };
  for (const Case& c : cases) {
    std::string out = CenterText(c.in);
    // Ends the test on a short result, as substr below throws when its start lies past the end.
    ASSERT_EQ(out.size(), 80u) << "length " << c.in.size();
    EXPECT_EQ(out.substr(0, c.before), std::string(c.before, ' '))
        << "length " << c.in.size();
    EXPECT_EQ(out.substr(c.before, c.text.size()), c.text)
        << "length " << c.in.size();
    EXPECT_EQ(out.substr(c.before + c.text.size()),
              std::string(80 - c.before - c.text.size(), ' '))
        << "length " << c.in.size();
  }
}

TEST(TextLayoutTest, LeftPartAndRepeatChar) {
  EXPECT_EQ(LeftPart("abcdef", 3), "abc");
  EXPECT_EQ(LeftPart("ab", 5), "ab");
  EXPECT_EQ(LeftPart("ab", 0), "");
  EXPECT_EQ(RepeatChar("_x", 4), "____");
  // A count of zero still yields one character.
  EXPECT_EQ(RepeatChar("*", 0), "*");
  EXPECT_EQ(RepeatChar(" ", 255), std::string(255, ' '));
}

}  // namespace
