// QEN_TURL: parsing into parts, writing back, resolution of references,
// parameters and their coding, local paths, and the stored forms.
#include "qen/qen_url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "qen/qen_containers.h"
#include "qen/qen_stream.h"
#include "stream_test_support.h"

namespace {

std::string Text(const QEN_TURL& url) { return url.AsString().c_str(); }
std::string Str(const QEN_TString& s) { return s.c_str(); }

TEST(UrlParsing, SplitsAllParts) {
  QEN_TURL url(QEN_TString("HTTP://me:se%3Acret@Host.Example:8080/a/b%20c/d.tif?x=1&y=%20z&flag"));
  EXPECT_EQ(url, QEN_TURL("http", "Host.Example", "/a/b%20c/d.tif", "x=1&y=%20z&flag", 8080, "me",
                          "se:cret"));
  EXPECT_EQ(Str(url.PathName()), "/a/b c");
  EXPECT_EQ(Str(url.Param("y")), " z");
  EXPECT_EQ(Text(url), "http://me:se:cret@Host.Example:8080/a/b%20c/d.tif?x=1&y=%20z&flag=");
}

TEST(UrlParsing, FileUrlsAndTheirShortForms) {
  QEN_TURL a(QEN_TString("file:///tmp/a%20b.tif"));
  QEN_TURL b(QEN_TString("file:/tmp/a%20b.tif"));
  QEN_TURL c(QEN_TString("FILE://localhost/tmp/a b.tif"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(Str(c.LocalPath()), "/tmp/a b.tif");
  EXPECT_EQ(Text(b), "file:///tmp/a%20b.tif");

  // A host other than this one gives the network form of the path.
  EXPECT_EQ(Str(QEN_TURL(QEN_TString("file://server/share/x.tif")).LocalPath()),
            "//server/share/x.tif");
}

TEST(UrlParsing, EdgeForms) {
  EXPECT_EQ(QEN_TURL(QEN_TString("")), QEN_TURL());

  // A single letter is a drive, not a protocol.
  EXPECT_EQ(Str(QEN_TURL(QEN_TString("C:/jobs/PAGE~1.TIF")).PathString()), "C:/jobs/PAGE~1.TIF");
  QEN_TURL v6(QEN_TString("http://[::1]:81/x"));
  EXPECT_EQ(Str(v6.Host()), "[::1]");
  EXPECT_EQ(v6.Port(), 81u);

  // A port out of range or not a number stays part of the host.
  QEN_TURL badPort(QEN_TString("http://host:99999/x"));
  EXPECT_EQ(badPort.Port(), 0u);
  EXPECT_EQ(Str(badPort.Host()), "host:99999");
  EXPECT_EQ(QEN_TURL(QEN_TString(badPort.AsString())), badPort);

  QEN_TURL opaque(QEN_TString("mailto:someone@example.org"));
  EXPECT_EQ(Text(opaque), "mailto:someone@example.org");

  // '?' inside the authority ends it; the query comes before the fragment.
  QEN_TURL q(QEN_TString("http://h?a=1#f?b=2"));
  EXPECT_EQ(Str(q.Param("a")), "1");
  EXPECT_EQ(Str(q.Fragment()), "f?b=2");
}

TEST(UrlParsing, WrittenTextReadsBackToTheSameUrl) {
  // Parts made by setters, with every character that could end a part.
  QEN_TURL made;
  made.SetProtocol("file").SetPath("/odd dir/100%?#&=;:@[x].tif");
  made.SetParam("k&=y", "v%a+b/c?d#e").SetParam("", "").SetParam("\xC3\xA9", "\xE2\x82\xAC");
  made.SetFragment("frag #2");
  EXPECT_EQ(QEN_TURL(made.AsString()), made);

  // No protocol: a ':' in the first segment, or a path starting "//",
  // must not turn into a protocol or a host.
  QEN_TURL relative;
  relative.SetPath("ab:cd/e");
  EXPECT_EQ(QEN_TURL(relative.AsString()), relative);
  relative.SetPath("//not-a-host/x");
  EXPECT_EQ(Str(QEN_TURL(relative.AsString()).Host()), "");
  EXPECT_EQ(QEN_TURL(relative.AsString()), relative);

  QEN_TURL host;
  host.SetProtocol("http").SetHost("we:ird@host/").SetPort(8).SetUser("u:@", "p@:");
  EXPECT_EQ(QEN_TURL(host.AsString()), host);
}

TEST(UrlParsing, GarbageGivesAStableUrl) {
  // Any text parses; the URL written from it reads back to itself.
  std::mt19937 random(12345);
  const std::string alphabet = "aZ09:/?#[]@!$&'()*+,;=%-._~ \\\x01\x7F\xC3\xA9\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int length = random() % 40;
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    if (round % 3 == 0) text = "file://" + text;
    QEN_TURL url{QEN_TString(text)};
    QEN_TURL again(url.AsString());
    ASSERT_EQ(again, url) << "input: " << text << " written: " << Text(url);
    ASSERT_EQ(Text(again), Text(url)) << text;
    (void)QEN_TURL(url, QEN_TString(text)).AsString();
  }
}

struct Resolution {
  const char* reference;
  const char* expected;
};

TEST(UrlResolution, StandardReferenceExamples) {
  // The well-known examples for resolving references against one base.
  QEN_TURL base(QEN_TString("http://a/b/c/d;p?q=1"));
  const Resolution cases[] = {
      {"gg:h", "gg:h"},  // (one letter would be a drive)
      {"//g", "http://g"},
      {"?y=2", "http://a/b/c/d;p?y=2"},
      {"#s", "http://a/b/c/d;p?q=1#s"},
      {"", "http://a/b/c/d;p?q=1"},
      {"..", "http://a/b/"},
      {"../../../g", "http://a/g"},
      {"..g", "http://a/b/c/..g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http:g", "http:g"},
  };
  for (const Resolution& c : cases)
    EXPECT_EQ(Text(QEN_TURL(base, QEN_TString(c.reference))), c.expected) << c.reference;
}

TEST(UrlResolution, ReferencesAgainstAFileFolder) {
  QEN_TURL page(QEN_TString("file:///jobs/a/page1.tif?embed.length=5"));
  QEN_TURL folder(page);
  folder.SetFileName(QEN_TString::sEmpty);
  EXPECT_EQ(Text(folder), "file:///jobs/a/?embed.length=5");

  const Resolution cases[] = {
      {"/tmp/a b", "file:///tmp/a%20b"},           // decoded text: the blank is a blank
      {"../100%.tif", "file:///jobs/100%25.tif"},  // a lone '%' is a character
      {"//server/share/x.tif", "file://server/share/x.tif"},
  };
  for (const Resolution& c : cases)
    EXPECT_EQ(Text(QEN_TURL(folder, QEN_TString(c.reference))), c.expected) << c.reference;
  // A base without a path gets one.
  EXPECT_EQ(Text(QEN_TURL(QEN_TURL(QEN_TString("http://h")), QEN_TString("x"))), "http://h/x");
  // Endless ".." never climbs above the root.
  std::string up;
  for (int i = 0; i < 10000; ++i) up += "../";
  EXPECT_EQ(Text(QEN_TURL(folder, QEN_TString(up + "z"))), "file:///z");
}

TEST(UrlCoding, HexEncodeAndDecode) {
  EXPECT_EQ(Str(QEN_TURL::HexEncode("aZ09*-._ /~:&=\xC3\xA9")), "aZ09*-._%20%2F%7E%3A%26%3D%C3%A9");
  EXPECT_EQ(Str(QEN_TURL::HexDecode("%41%62%c3%a9 %zz %4 100%")), "Ab\xC3\xA9 %zz %4 100%");
  // Bytes that are no UTF-8 become U+FFFD; escaped and literal non-ASCII text mix.
  EXPECT_EQ(QEN_TURL::HexDecode("%FF\xC3\xA9%C3%A9").Chars(), u"\uFFFD\u00E9\u00E9");
}

TEST(UrlParams, GetSetAndQueryText) {
  QEN_TURL url(QEN_TString("file:///x.tif"));
  QEN_TString value("untouched");
  EXPECT_FALSE(url.GetParam("password", value));
  url.SetParam("password", "p w&d");
  EXPECT_TRUE(url.GetParam("password", value));
  EXPECT_EQ(Text(url), "file:///x.tif?password=p%20w%26d");
  url.SetParam("password", "new");
  EXPECT_EQ(url.ParamCount(), 1u);

  url.SetQuery("iOriginalRef=a%20b&iMIMEType=&iPageNr=&iCount=3&iCount=4");
  EXPECT_EQ(url.ParamCount(), 4u);
  EXPECT_EQ(Str(url.Param("iOriginalRef")), "a b");
  EXPECT_EQ(Str(url.Param("iCount")), "4");  // the last value counts
  EXPECT_EQ(Str(url.Query()), "iOriginalRef=a%20b&iMIMEType=&iPageNr=&iCount=4");
  EXPECT_TRUE(url.RemoveParam("iMIMEType"));
  url.SetQuery("?&&a=1&&");
  EXPECT_EQ(Str(url.Query()), "a=1");
}

TEST(UrlParams, DictionaryRoundTrip) {
  QEN_TURL url(QEN_TString("file:///c.tif?password=pw&embed.length=1000l"));
  QEN_TDict params = url.ParamDict();
  EXPECT_TRUE(params["password"] == QEN_TAny("pw"));

  // Kept keys stay in place, new ones follow sorted, so the text is the
  // same whatever order the dictionary gives.
  params["embed.position_low"] = QEN_TString("2048l");
  params["embed.position_high"] = QEN_TString("0l");
  params["embed.length"] = QEN_TString("900l");
  params.Add(QEN_TString("n"), QEN_TAny(7u));
  url.SetParamDict(params);
  EXPECT_EQ(Str(url.Query()),
            "password=pw&embed.length=900l&embed.position_high=0l&embed.position_low=2048l&n=7");
}

TEST(UrlParams, EqualityIgnoresParameterOrderButNotValues) {
  const QEN_TURL a(QEN_TString("embed:///c?x=1&y=2"));
  EXPECT_EQ(a, QEN_TURL(QEN_TString("embed:///c?y=2&x=1")));
  EXPECT_NE(a, QEN_TURL(QEN_TString("embed:///c?y=2&x=3")));
  EXPECT_NE(a, QEN_TURL(QEN_TString("embed:///c?y=2")));
  EXPECT_EQ(QEN_TURL(QEN_TString("http://HOST/x")), QEN_TURL(QEN_TString("http://host/x")));
  EXPECT_NE(QEN_TURL(QEN_TString("http://host/X")), QEN_TURL(QEN_TString("http://host/x")));
}

TEST(UrlPaths, LocalPathsBothWays) {
  QEN_TURL odd = QEN_TURL::LocalToURL("/tmp/a b#1%?.tif");
  EXPECT_EQ(Text(odd), "file:///tmp/a%20b%231%25%3F.tif");
  EXPECT_EQ(Str(QEN_TURL(odd.AsString()).LocalPath()), "/tmp/a b#1%?.tif");

  EXPECT_EQ(Text(QEN_TURL::LocalToURL("//srv/share/x.tif")), "file://srv/share/x.tif");

  std::string here = std::filesystem::current_path().string();
  QEN_TURL relative = QEN_TURL::LocalToURL("sub/x.tif");
  EXPECT_EQ(Str(relative.LocalPath()), (here == "/" ? "" : here) + "/sub/x.tif");

  EXPECT_EQ(Text(QEN_TURL::LocalToURL("/tmp/\xC3\xA9t\xC3\xA9.tif")),
            "file:///tmp/%C3%A9t%C3%A9.tif");
}

TEST(UrlPaths, SideCarStyleRenaming) {
  QEN_TURL data = QEN_TURL::LocalToURL("/jobs/a/page1.tif");

  QEN_TURL side(data);
  QEN_TString name = data.FileName(), folder = data.PathName();
  side.SetFileName("." + name + ".info");
  side.SetPathName(folder + "/.metadata");
  EXPECT_EQ(Str(side.Folder().LocalPath()), "/jobs/a/.metadata/");

  // A file at the root has an empty folder path, and the same steps work.
  QEN_TURL root = QEN_TURL::LocalToURL("/r.tif");
  root.SetFileName(".r.tif.info").SetPathName(QEN_TString() + "/.metadata");
  EXPECT_EQ(Str(root.LocalPath()), "/.metadata/.r.tif.info");

  // Trailing slashes of a new folder don't double; the path string follows.
  QEN_TURL moved(data);
  moved.SetPathName("/other dir///");
  EXPECT_EQ(Str(moved.PathString()), "/other%20dir/page1.tif");
}

TEST(UrlSevenParts, BuildsFromPartsAndKeepsThePlace) {
  QEN_TURL full("http", "host", "/p%20q/r", "a=1&b=%26", 8080, "me", "pw");
  EXPECT_EQ(Text(full), "http://me:pw@host:8080/p%20q/r?a=1&b=%26");

  // The container of an embedded range: protocol "file", the host and the
  // path string of the source, nothing else.
  const char* sources[] = {
      "embed:///jobs/a%20b/100%25.pdf?embed.position_low=2048l&embed.length=1000l&password=x",
      "embed://server/share/c.pdf?embed.length=1l",
      "/no/protocol.tif",
  };
  for (const char* source : sources) {
    QEN_TURL url{QEN_TString(source)};
    QEN_TURL original("file", url.Host(), url.PathString(), "", 0, "", "");
    EXPECT_EQ(Text(original), "file://" + Str(url.Host()) + Str(url.PathString())) << source;
    // Twice gives the same URL: the comparison of containers relies on it.
    QEN_TURL twice("file", original.Host(), original.PathString(), "", 0, "", "");
    EXPECT_EQ(twice, original) << source;
  }
}

}  // namespace
