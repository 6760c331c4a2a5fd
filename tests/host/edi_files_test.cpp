// Saving EDI files and the log's backup copy into their folders next to the executable, showing
// the EDI folder, and the writer that replaces a file only once the new one is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "edi_files.h"
#include "service_client.h"

using namespace kordel;
using kordel::test::percentEncode;
using kordel::test::post;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct EdiHost : ::testing::Test {
  test::TestHost& host = *new test::TestHost;  // its server thread runs until the process ends
  std::mutex mutex;  // guards shown, which the server's thread fills
  std::vector<fs::path> shown;
  fs::path edi;

  std::vector<fs::path> shownCopy() {
    std::lock_guard lock(mutex);
    return shown;
  }

  void SetUp() override {
    // Markup characters and a non-ASCII letter in the folder: the reply must escape and keep them.
    host.config.exeDir = test::tempFolder("Kontest <&> æøå");
    edi = ediDir(host.config.exeDir);
    addEdiRoutes(host.routes, host.config, [this](const fs::path& dir) {
      std::lock_guard lock(mutex);
      shown.push_back(dir);
    });
    addBackupRoutes(host.routes, host.config);
    host.start();
  }

  test::Response save(const std::string& name, const std::string& body) {
    return post(host.port(), "/api/save-edi?name=" + percentEncode(name), body);
  }
  test::Response backup(const std::string& name, const std::string& body, const Headers& extra = {}) {
    Headers headers = {{std::string(kMarkerHeader), std::string(kMarker)}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return test::request(host.port(), "POST", "/api/backup?name=" + percentEncode(name), headers, body);
  }
};

// The names in a folder, to see that no temporary file was left behind.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST_F(EdiHost, NamesAreCheckedBeforeAnythingIsWritten) {
  const std::string stem100(100, 'a');
  const std::vector<std::string> accepted = {"a.edi", "-start.edi", "_start.edi", stem100 + ".edi", "x..edi",
                                             "OZ1ABC_2m.2026-12.edi", "a.edi.edi"};
  const std::vector<std::string> refused = {
      "",           ".edi",      "..edi",      stem100 + "a.edi", "a/b.edi", "a\\b.edi", "../a.edi", "a b.edi",
      "a.EDI",      "a.Edi",     ".hidden.edi", "a.edi ",          "a.txt",   "a.edi/",   "æ.edi",    "a\0.edi",
      "a.edi\nb",   "edi"};
  for (const auto& name : refused) {
    const auto r = save(name, "x");
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "bad name\n") << name;
  }
  EXPECT_FALSE(fs::exists(edi)) << "a refused name creates nothing";
  for (const auto& name : accepted) {
    const auto r = save(name, "REG1TEST;1\r\n");
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(readFile(edi / name), "REG1TEST;1\r\n") << name;
  }
  EXPECT_EQ(post(host.port(), "/api/save-edi", "x").body, "bad name\n") << "no name at all";
}

TEST_F(EdiHost, ReplyCarriesTheRealPathAsEscapedJson) {
  const std::string bytes = "TName=NAC\xe6\xf8\xe5\r\n";  // Latin-1, stored exactly as received
  const auto r = save("oz1abc.edi", bytes);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  ASSERT_FALSE(r.body.empty());
  EXPECT_EQ(r.body.back(), '\n');
  EXPECT_NE(r.body.find("\\u003c\\u0026\\u003e"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find_first_of("<>&"), std::string::npos) << r.body;
  const auto reply = nlohmann::json::parse(r.body);
  ASSERT_EQ(reply.size(), 1u);
  const auto text = reply.at("path").get<std::string>();
  const fs::path written(std::u8string(text.begin(), text.end()));
  EXPECT_EQ(written, edi / "oz1abc.edi");
  EXPECT_TRUE(written.is_absolute());
  EXPECT_EQ(readFile(written), bytes);
}

TEST_F(EdiHost, BodyLimitIsEightMebibytes) {
  const std::string exact(8 * 1024 * 1024, 'x');  // the page's figure, not the host's constant
  ASSERT_EQ(save("big.edi", exact).status, 200);
  EXPECT_EQ(fs::file_size(edi / "big.edi"), exact.size());

  ASSERT_EQ(save("keep.edi", "old content").status, 200);
  const auto r = save("keep.edi", exact + "y");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "bad body\n");
  EXPECT_EQ(readFile(edi / "keep.edi"), "old content") << "a refused body leaves the file as it was";

  // Past the server's own limit the body is not even read: the reply comes after the header.
  const auto huge = test::postHeadOnly(host.port(), "/api/save-edi?name=keep.edi", kBodyLimit + 1);
  EXPECT_EQ(huge.status, 400);
  EXPECT_EQ(huge.body, "bad body\n");
  EXPECT_EQ(readFile(edi / "keep.edi"), "old content");
}

TEST_F(EdiHost, ShorterFileReplacesLongerWholly) {
  ASSERT_EQ(save("log.edi", std::string(1000, 'L')).status, 200);
  ASSERT_EQ(save("log.edi", "short").status, 200);
  EXPECT_EQ(readFile(edi / "log.edi"), "short");
  ASSERT_EQ(save("log.edi", "").status, 200);
  EXPECT_EQ(fs::file_size(edi / "log.edi"), 0u);
}

TEST_F(EdiHost, FailuresGiveTheSystemsText) {
  // The folder's place is taken by a file: it cannot be created.
  { std::ofstream(edi) << "in the way"; }
  auto r = save("a.edi", "x");
  EXPECT_EQ(r.status, 500);
  EXPECT_GT(r.body.size(), 1u);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
  fs::remove(edi);

  // The file's place is taken by a folder: it cannot be written.
  fs::create_directories(edi / "b.edi");
  r = save("b.edi", "x");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, std::generic_category().message(EISDIR) + "\n");
}

TEST_F(EdiHost, OpeningTheFolderCreatesItEmptyAndShowsIt) {
  ASSERT_FALSE(fs::exists(edi));
  const auto r = post(host.port(), "/api/open-edi-folder");
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(fs::is_directory(edi));
  EXPECT_TRUE(fs::is_empty(edi));
  EXPECT_EQ(shownCopy(), std::vector<fs::path>{edi});
  // A folder that cannot be made is still shown: the file manager tells the user.
  fs::remove(edi);
  { std::ofstream(edi) << "in the way"; }
  EXPECT_EQ(post(host.port(), "/api/open-edi-folder").status, 204);
  EXPECT_EQ(shownCopy().size(), 2u);
}

TEST_F(EdiHost, BackupGoesIntoBackupWithTheSameRulesAsEdiFiles) {
  const auto dir = backupDir(host.config.exeDir);
  const std::string stem100(100, 'k');
  for (const auto& name : {std::string(""), std::string(".adi"), std::string("a.ADI"), std::string("a.edi"),
                           std::string("a/b.adi"), std::string("..\\a.adi"), stem100 + "k.adi", std::string(".x.adi")}) {
    const auto r = backup(name, "x");
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "bad name\n") << name;
  }
  EXPECT_FALSE(fs::exists(dir)) << "a refused name creates nothing";

  const std::string adif = "Kordel Contester ADIF export\n<EOH>\n\n<CALL:6>OZ1ABC <QTH:5>K\xc3\xb8ge <EOR>\n";
  auto r = backup("kordel-20261201.adi", adif);
  ASSERT_EQ(r.status, 200) << r.body;
  const auto text = nlohmann::json::parse(r.body).at("path").get<std::string>();
  EXPECT_EQ(fs::path(std::u8string(text.begin(), text.end())), dir / "kordel-20261201.adi");
  EXPECT_EQ(readFile(dir / "kordel-20261201.adi"), adif);
  EXPECT_EQ(backup(stem100 + ".adi", "x").status, 200);

  // Refused: a foreign page, and a body over the limit; the copy on disk stays as it was.
  r = backup("kordel-20261201.adi", "evil", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(r.status, 403);
  r = backup("kordel-20261201.adi", std::string(8 * 1024 * 1024 + 1, 'x'));
  EXPECT_EQ(r.body, "bad body\n");
  EXPECT_EQ(readFile(dir / "kordel-20261201.adi"), adif);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"kordel-20261201.adi", stem100 + ".adi"}));
  EXPECT_FALSE(fs::exists(edi)) << "nothing in the EDI folder";
}

TEST_F(EdiHost, TheCopyIsReadBackByItsNameOnlyFromBackup) {
  const auto dir = backupDir(host.config.exeDir);
  const auto readBack = [&](const std::string& name, const Headers& extra = {}) {
    Headers headers = {{std::string(kMarkerHeader), std::string(kMarker)}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return test::request(host.port(), "POST", "/api/backup-read?name=" + percentEncode(name), headers, "");
  };
  EXPECT_EQ(readBack("kordel-20261201-1900-OZ1ABC.adi").body, "no copy\n") << "no folder yet";
  EXPECT_EQ(readBack("kordel-20261201-1900-OZ1ABC.adi").status, 404);

  // Markup, a non-ASCII letter and a CR LF come back as the page wrote them.
  const std::string adif = "Kordel Contester ADIF export\r\n<EOH>\n<CALL:6>OZ1ABC <QTH:5>K\xc3\xb8ge <COMMENT:3><&> <EOR>\n";
  ASSERT_EQ(backup("kordel-20261201-1900-OZ1ABC.adi", adif).status, 200);
  auto r = readBack("kordel-20261201-1900-OZ1ABC.adi");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body.find_first_of("<>&"), std::string::npos) << r.body;
  const auto reply = nlohmann::json::parse(r.body);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply.at("text").get<std::string>(), adif);
  ASSERT_EQ(backup("kordel-empty.adi", "").status, 200);
  EXPECT_EQ(nlohmann::json::parse(readBack("kordel-empty.adi").body).at("text"), "");

  // Only a file directly in "Backup", by a name of the rule: no other folder, no path from the name.
  { std::ofstream(host.config.exeDir / "outside.adi") << "secret"; }
  ASSERT_EQ(save("x.edi", "REG1TEST").status, 200);
  for (const auto& name : {std::string("../outside.adi"), std::string("..%2Foutside.adi"), std::string("..\\outside.adi"),
                           std::string("/etc/passwd"), std::string("x.edi"), std::string("../EDI files/x.edi"),
                           std::string(".x.adi"), std::string("a.ADI"), std::string("")}) {
    r = readBack(name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "bad name\n") << name;
  }
  // A folder by a copy's name is no copy.
  fs::create_directories(dir / "kordel-dir.adi");
  EXPECT_EQ(readBack("kordel-dir.adi").status, 404);
  // Guarded as every service: another site's page reads nothing.
  r = readBack("kordel-20261201-1900-OZ1ABC.adi", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.body, "forbidden\n");
}

TEST(SaveFile, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const auto dir = test::tempFolder("Backup");
  const std::string old = "old copy, whole\n";
  ASSERT_EQ(saveFile(dir, "log.adi", old), "");
  int faults = 0;
  const auto full = [&] {
    ++faults;
    return std::string("No space left on device");
  };
  EXPECT_EQ(saveFile(dir, "log.adi", std::string(100000, 'n'), full), "No space left on device");
  EXPECT_EQ(faults, 1);
  EXPECT_EQ(readFile(dir / "log.adi"), old);
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"log.adi"});

  // The rename fails (the name is taken by a folder with something in it): the same holds.
  fs::create_directories(dir / "taken.adi" / "inside");
  EXPECT_NE(saveFile(dir, "taken.adi", "x"), "");
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"log.adi", "taken.adi"}));

  // A write that goes through replaces the old file wholly.
  EXPECT_EQ(saveFile(dir, "log.adi", "new"), "");
  EXPECT_EQ(readFile(dir / "log.adi"), "new");
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"log.adi", "taken.adi"}));
}

TEST(SaveFile, SavesOfOneNameAtTheSameTimeEachLeaveAWholeFile) {
  const auto dir = test::tempFolder("Backup");
  std::vector<std::string> versions;
  for (int i = 0; i < 8; ++i) versions.push_back(std::string(1000 + i * 50000, static_cast<char>('a' + i)));
  std::vector<std::thread> writers;
  std::vector<std::string> errors(versions.size());
  for (std::size_t i = 0; i < versions.size(); ++i)
    writers.emplace_back([&, i] { errors[i] = saveFile(dir, "log.adi", versions[i]); });
  for (auto& t : writers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  const auto content = readFile(dir / "log.adi");
  EXPECT_NE(std::find(versions.begin(), versions.end(), content), versions.end()) << "one version, whole";
  EXPECT_EQ(namesIn(dir), std::set<std::string>{"log.adi"});
}
