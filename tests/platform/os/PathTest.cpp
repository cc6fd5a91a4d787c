#include "platform/os/Path.h"

#include <gtest/gtest.h>

using namespace plat::os;

namespace {

const TPathFolders kFolders{"/opt/quv2/quv2", "/opt/quv2/", "/home/u/Dokumente/QUV2/", "/home/u/.config/QUV2/"};

}  // namespace

TEST(Path, ExpandFileRules) {
  struct Case {
    const char* name;
    const char* folder;
    const char* expected;
  };
  const Case cases[] = {
      // the data folder by default, "*", "**" and "#p"
      {"buch.quv", "", "/home/u/Dokumente/QUV2/buch.quv"},
      {"buch.quv", "*", "/home/u/Dokumente/QUV2/buch.quv"},
      {"buch.quv", "**", "/home/u/.config/QUV2/buch.quv"},
      {"quv_book.pdf", "#p", "/opt/quv2/quv_book.pdf"},
      // an extension stands for the program's base name with it
      {".ini", "**", "/home/u/.config/QUV2/quv2.ini"},
      {".ini", "/srv/x", "/srv/x/quv2.ini"},
      // "./" is a folder, not an extension
      {"./buch.quv", "/a/b/", "/a/b/buch.quv"},
      // the empty name is the program file
      {"", "**", "/opt/quv2/quv2"},
      // placeholders in the name and in the folder
      {"*doc*buch.quv", "/x/", "/home/u/Dokumente/QUV2/buch.quv"},
      {"*dat*quv2.ini", "", "/home/u/.config/QUV2/quv2.ini"},
      {"*path*quv_book.pdf", "", "/opt/quv2/quv_book.pdf"},
      {"x.txt", "*path*html", "/opt/quv2/html/x.txt"},
      // a folder gets its trailing "/"; one that names a file gives its folder
      {"x.quv", "/a/b", "/a/b/x.quv"},
      {"y.txt", "/a/b/buch.quv", "/a/b/y.txt"},
      {"y.txt", "/home/u/.quv", "/home/u/.quv/y.txt"},  // a hidden folder has no extension
      {"y.txt", "/a/../b.c", "/a/../b.c/y.txt"},        // with ".." a folder is a folder
      // "../" climbs; the root stays the root
      {"../x.quv", "/a/b/", "/a/x.quv"},
      {"../../x.quv", "/a/b/", "/x.quv"},
      {"../../../x.quv", "/a/b/", "/x.quv"},
      {"../x.quv", "/", "/x.quv"},
      {"../x.quv", "rel/", "x.quv"},
      // absolute names stand as they are (the drive and network forms)
      {"/srv/buch.quv", "/a/b/", "/srv/buch.quv"},
      {"//srv//buch.quv", "/a/", "/srv/buch.quv"},
      // a name with a folder part of its own lands below the folder
      {"2024/buch.quv", "/a/", "/a/2024/buch.quv"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandFile(c.name, c.folder, kFolders), c.expected) << c.name << " in " << c.folder;
}

TEST(Path, ExpandPathRules) {
  struct Case {
    const char* path;
    const char* base;
    bool folderOnly;
    const char* expected;
  };
  const Case cases[] = {
      {"html", "", false, "/home/u/Dokumente/QUV2/html/"},
      {"html/", "**", false, "/home/u/.config/QUV2/html/"},
      {"/srv/site", "", false, "/srv/site/"},
      {"../site", "/a/b/", false, "/a/site/"},
      {"/srv/site/index.htm", "", true, "/srv/site/"},
      {"", "#p", false, "/opt/quv2/"},
      {".ini", "/a/", false, "/a/.ini/"},  // no extension rule for folders
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExpandPath(c.path, c.base, c.folderOnly, kFolders), c.expected) << c.path << " in " << c.base;
}

TEST(Path, ShortPath) {
  const std::string path = "/home/anwender/Dokumente/QUV2/Gemeinde/2024/buchhaltung_2024.quv";
  ASSERT_EQ(path.size(), 64u);
  struct Case {
    std::string path;
    int max;
    std::string expected;
  };
  const Case cases[] = {
      {path, 40, "/.../Gemeinde/2024/buchhaltung_2024.quv"},
      {path, 64, path},  // as long as allowed
      {path, 5, path},   // no room for the marker
      {path, 30, "/.../buchhaltung_2024.quv"},
      {path, 20, "/.../altung_2024.quv"},  // no "/" after the cut
      {"/a/b", 40, "/a/b"},
  };
  for (const Case& c : cases) {
    const std::string s = ShortPath(c.path, c.max);
    EXPECT_EQ(s, c.expected) << c.max;
    if (s != c.path) {
      EXPECT_LE(s.size(), static_cast<size_t>(c.max));
    }
  }
}

TEST(Path, Parts) {
  EXPECT_EQ(ExtractFilePath("/a/b.c"), "/a/");
  EXPECT_EQ(ExtractFilePath("b.c"), "");
  EXPECT_EQ(ExtractFileName("/a/b.c"), "b.c");
  EXPECT_EQ(ExtractFileExt("/a.d/b"), "");
  EXPECT_EQ(ExtractFileExt("/a/x.tar.gz"), ".gz");
  EXPECT_EQ(ChangeFileExt("/a/x.jpeg", ".jpg"), "/a/x.jpg");
  EXPECT_EQ(ChangeFileExt("/a.b/x", ".bmp"), "/a.b/x.bmp");
  EXPECT_EQ(ExtractBaseName("/usr/bin/quv2"), "quv2");
  EXPECT_EQ(AddSlash(""), "");
  EXPECT_EQ(AddSlash("/a"), "/a/");
  EXPECT_EQ(ParentFolder("/a/b/"), "/a/");
  EXPECT_EQ(ParentFolder("/"), "/");
}
