/*
 * Writes the HTML page that embeds a movie, for a name full of markup characters, and checks it
 * line by line. The page needs a UTF-8 byte order mark, CRLF line ends, the name escaped in text
 * and attributes, and the given width and height. It must also pass xmllint's HTML parser without
 * messages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "PublishTestUtil.h"
#include "project/PublishOutput.h"

using namespace publish_test;

TEST(HtmlPage, LinesAreExactAndTheNameIsEscaped) {
  ScratchDir dir;
  WriteHTMLPage(dir.WPath("Tom & Jerry's <best>.html"), 800, 600);
  const Bytes page = ReadBytes(dir.Path("Tom & Jerry's <best>.html"));
  const std::string text(page.begin(), page.end());
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::string n = "Tom &amp; Jerry&#39;s &lt;best&gt;";
  std::vector<std::string> lines;
  // Lines are split on CRLF after the three BOM bytes. Text after the last CRLF is not collected,
  // which the size check below covers.
  for (size_t at = 3, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(text.size(), text.rfind("</html>\r\n") + 9);  // nothing after the last line
  EXPECT_EQ(lines[0], "<html>");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "<title>" + n + "</title>");
  EXPECT_EQ(lines[4], "<!-- saved from url=(0014)about:internet -->");
  EXPECT_EQ(lines[7], "<body onLoad=\"javascript: sf.focus()\">");
  EXPECT_EQ(lines[8], "  <br><center>" + n + "</center>");
  EXPECT_EQ(lines[12],
            "        <object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"http://"
            "download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=9.0.0.0\" width=\"800\" "
            "height=\"600\" ID=\"sf\" VIEWASTEXT>");
  EXPECT_EQ(lines[13], "          <param name=\"movie\" value=\"" + n + ".swf\" />");
  EXPECT_EQ(lines[18].substr(0, 23 + n.size()), "          <embed src=\"" + n + ".");
  EXPECT_NE(lines[18].find("type=\"application/x-shockwave-flash\" width=\"800\" height=\"600\" />"),
            std::string::npos);
  EXPECT_EQ(lines[25], "</html>");
  // The page is copied to a plain name so the single-quoted shell command needs no escaping.
  WriteBytes(dir.Path("page.html"), page);  // a name the shell quotes plainly
  const std::string check = "xmllint --html --noout '" + dir.Path("page.html") + "' 2>&1";
  FILE* p = popen(check.c_str(), "r");
  std::string out;
  for (char buf[256]; fgets(buf, sizeof buf, p);) out += buf;
  EXPECT_EQ(pclose(p), 0) << out;
  EXPECT_EQ(out, "");  // the HTML parser reports errors on its output, not in its status
}
