/*
 * Checks both renderings of one shared set of findings against their exact output. The set mixes
 * controls, quotes, a backslash, valid UTF-8 and broken bytes, so the same input shows where text
 * and JSON part ways.
 */
#include "shell/check_report.h"

#include <gtest/gtest.h>

namespace {

// No finding here sets a command or an exit, so neither appears in the expected output.
const std::vector<Finding> kFindings = {
    {"drive", Severity::kNote, "drive C: is /srv/dos (from KESTO_DRIVE_C)"},
    {"home-dir-unusable", Severity::kError,
     "DOS can't use this folder: C:\\KESTO\x1b[2J\n\x7f\x9b"
     "1m\xc2\x9b"
     "2m "
     "(\"x\")"},
    {"registry-odd-line-count", Severity::kWarning,
     "line 3 \"caf\xC3\xA9\" and \xFF and \xED\xA0\x80"},
};

TEST(FindingsText, OneLineAFindingWithControlCharactersShownAsQuestionMarks) {
  EXPECT_EQ(
      "note: drive C: is /srv/dos (from KESTO_DRIVE_C)\n"
      "error: DOS can't use this folder: C:\\KESTO?[2J???1m?2m (\"x\")\n"
      "warning: line 3 \"caf\xC3\xA9\" and \xFF and \xED\xA0?\n",
      FindingsText(kFindings, false));
  EXPECT_EQ(
      "\x1b[36mnote\x1b[0m: drive C: is /srv/dos (from KESTO_DRIVE_C)\n"
      "\x1b[1;31merror\x1b[0m: DOS can't use this folder: "
      "C:\\KESTO?[2J???1m?2m "
      "(\"x\")\n"
      "\x1b[1;33mwarning\x1b[0m: line 3 \"caf\xC3\xA9\" and \xFF and "
      "\xED\xA0?\n",
      FindingsText(kFindings, true));
  EXPECT_EQ("", FindingsText({}, true));
}

TEST(FindingsJson, OneObjectWithEveryStringEscapedAndValidUtf8) {
  // Here U+009B spelt as C2 9B stays, being valid UTF-8, but the lone 9B becomes U+FFFD.
  EXPECT_EQ(
      "{\"findings\":["
      "{\"code\":\"drive\",\"severity\":\"note\",\"message\":\"drive C: is "
      "/srv/dos (from KESTO_DRIVE_C)\"},"
      "{\"code\":\"home-dir-unusable\",\"severity\":\"error\",\"message\":"
      "\"DOS can't use this folder: C:\\\\KESTO\\u001b[2J\\u000a\\u007f"
      "\xEF\xBF\xBD"
      "1m\xC2\x9B"
      "2m "
      "(\\\"x\\\")\"},"
      "{\"code\":\"registry-odd-line-count\",\"severity\":\"warning\","
      "\"message\":\"line 3 \\\"caf\xC3\xA9\\\" and \xEF\xBF\xBD and "
      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}"
      "]}\n",
      FindingsJson(kFindings));
  // With no findings the array is still there, empty.
  EXPECT_EQ("{\"findings\":[]}\n", FindingsJson({}));
}

}  // namespace
