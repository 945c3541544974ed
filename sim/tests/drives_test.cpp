// The drives inside the output folder hold whatever is planted in them: no symbolic link,
// hard link, FIFO or device leads a write (or a read) outside the output folder, and
// none blocks the run. The hostile files are made by each case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "host/host_api.h"
#include "platform/zema_platform.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using test::Json;

namespace {

// Binary mode keeps the bytes as given. The stream is a temporary, closed at the end of the
// statement, so the text is in the file before the next step links to it or reads it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// What a case plants in the output folder (`out`), with `outside` a folder beside it.
using Plant = std::function<void(const fs::path& out, const fs::path& outside)>;

// The members are destroyed in reverse order, so the run with its host goes first and the outside
// folder last. The links planted in the output folder have their targets for as long as the host
// lives.
struct Planted {
  test::TempDir outside;
  test::HostedRun run;
  fs::path out;

  // The order matters: the host must exist before its output folder can be asked for, and
  // target.txt must be written before the plant, because a hard link can't be made to a file that
  // isn't there.
  Planted(const Plant& plant, const Json& patch = Json::object()) : run(test::session_json(patch)) {
    out = run.host().drives().out_dir();
    write(outside.path() / "target.txt", "outside\n");
    plant(out, outside.path());
    // The drives are prepared anew, as for a next run, with the plant in place.
    run.host().end_run();
    run.host().begin_run(2);
  }
  // Files and folders outside: the target and whatever a write through a link made there.
  std::vector<std::string> outside_entries() const {
    // The iterator does not follow folder links, and it lists folders as well as files, so a
    // folder made through a link shows up too. Its order is unspecified, hence the sort; names
    // relative to the temporary folder let a test compare them with plain text.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(outside.path()))
      names.push_back(fs::relative(entry.path(), outside.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST(drives, a_link_fifo_device_or_folder_in_the_way_cannot_be_opened_and_nothing_outside_changes) {
  struct Case {
    const char* what;
    const char* host_path;
    Plant plant;
  };
  // A dangling link is the case where a plain open for writing would create the file outside,
  // which the listing would show. A FIFO nobody reads would make a plain open for writing wait for
  // ever, so there a mistake shows as a test that hangs.
  const Case cases[] = {
      {"a drive folder that is a link", "D:\\zema.fpdf",
       [](const fs::path& out, const fs::path& outside) {
         fs::remove_all(out / "D");
         fs::create_directory_symlink(outside, out / "D");
       }},
      {"a folder on the way that is a link", "C:\\Temp\\prterr.txt",
       [](const fs::path& out, const fs::path& outside) {
         fs::remove_all(out / "C" / "Temp");
         fs::create_directory_symlink(outside, out / "C" / "Temp");
       }},
      {"a folder on the way that is a link, named in another case", "D:\\PARTS\\zema.fpdf",
       [](const fs::path& out, const fs::path& outside) {
         fs::create_directory_symlink(outside, out / "D" / "parts");
       }},
      {"a file that is a link", "D:\\zema.fpdf",
       [](const fs::path& out, const fs::path& outside) {
         fs::create_symlink(outside / "target.txt", out / "D" / "zema.fpdf");
       }},
      {"a file that is a dangling link", "D:\\zema.fpdf",
       [](const fs::path& out, const fs::path& outside) {
         fs::create_symlink(outside / "made-through-the-link.txt", out / "D" / "zema.fpdf");
       }},
      {"a FIFO", "D:\\prterr.txt",
       [](const fs::path& out, const fs::path&) { ASSERT_EQ(mkfifo((out / "D" / "prterr.txt").c_str(), 0600), 0); }},
      {"a folder", "D:\\prterr.txt",
       [](const fs::path& out, const fs::path&) { fs::create_directory(out / "D" / "prterr.txt"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planted p(c.plant);
    zema_file* file = zema_open_for_writing(c.host_path);
    EXPECT_EQ(file, nullptr) << "refused, as on a drive that refuses it";
    // Should the open succeed after all, the file is closed so that the run doesn't also report it
    // as left open and hide the first failure.
    if (file) zema_fclose(file);
    EXPECT_EQ(p.outside_entries(), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(test::read_file(p.outside.path() / "target.txt"), "outside\n");
    // A refused open is an ordinary answer to the plug-in, as a full or protected drive would
    // give, and counts neither as a breach of the contract nor as a script problem.
    EXPECT_EQ(p.run.exit_status(), 0);
  }
}

TEST(drives, a_device_node_is_not_opened) {
  test::TempDir probe;
  // Making a device node takes a privilege that test users often lack. The same node is tried in a
  // folder of its own first, so that the test is skipped there and the assertion inside the plant
  // doesn't fail.
  if (mknod((probe.path() / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "device nodes can't be made here";
  Planted p([](const fs::path& out, const fs::path&) {
    ASSERT_EQ(mknod((out / "D" / "zema.fpdf").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  });
  EXPECT_EQ(zema_open_for_writing("D:\\zema.fpdf"), nullptr);
  EXPECT_EQ(p.run.exit_status(), 0);
}

// Both names lead to one file, so opening it with truncation would empty target.txt as well. The
// drive has to drop its own name and make a new file under it, and the checks look at both sides
// of that.
TEST(drives, a_file_with_another_hard_link_is_replaced_not_written_through) {
  Planted p([](const fs::path& out, const fs::path& outside) {
    fs::create_hard_link(outside / "target.txt", out / "D" / "zema.fpdf");
  });
  zema_file* file = zema_open_for_writing("D:\\zema.fpdf");
  ASSERT_NE(file, nullptr);
  zema_fprintf(file, "recorded\n");
  EXPECT_EQ(zema_fclose(file), 0);
  // The plug-in's files are written in text mode: the single newline passed to zema_fprintf comes
  // out as a carriage return and a newline.
  EXPECT_EQ(test::read_file(p.out / "D" / "zema.fpdf"), "recorded\r\n");
  EXPECT_EQ(test::read_file(p.outside.path() / "target.txt"), "outside\n");
  // The plant raised the count to 2. Back at 1, it shows that the name on the drive no longer
  // belongs to the outside file, which equal contents alone would not prove.
  EXPECT_EQ(fs::hard_link_count(p.outside.path() / "target.txt"), 1u);
  EXPECT_EQ(p.run.exit_status(), 0);
}

TEST(drives, folders_are_not_made_through_a_link) {
  struct Case {
    const char* what;
    Plant plant;
  };
  const Case cases[] = {
      {"the drive folder",
       [](const fs::path& out, const fs::path& outside) {
         fs::remove_all(out / "C");
         fs::create_directory_symlink(outside, out / "C");
       }},
      {"a folder on the way",
       [](const fs::path& out, const fs::path& outside) {
         fs::remove_all(out / "C" / "Temp");
         fs::create_directory_symlink(outside, out / "C" / "Temp");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The session asks for C:\Temp\deeper\still, and the run begun after the plant has to prepare
    // it with the link in the way. Made through the link, "deeper" would appear in the outside
    // folder beside target.txt.
    Planted p(c.plant, {{"folders", {"C:\\Temp\\deeper\\still"}}});
    EXPECT_EQ(p.outside_entries(), std::vector<std::string>{"target.txt"});
    EXPECT_EQ(zema_open_for_writing("C:\\Temp\\deeper\\still\\x.txt"), nullptr);
    EXPECT_EQ(p.run.exit_status(), 0);
  }
}

TEST(drives, a_dialog_definition_behind_a_link_or_in_a_fifo_is_not_found) {
  // The definition is a valid one, so a drive that followed the link would find a usable dialog.
  // The expected status can't come from a broken file.
  const std::string definition = R"({"items": [{"id": "ONLY", "kind": "integer", "value": 42}]})";
  struct Case {
    const char* what;
    Plant plant;
  };
  const Case cases[] = {
      {"a link to a file outside",
       [&](const fs::path& out, const fs::path& outside) {
         write(outside / "outside.dlg", definition);
         fs::create_directories(out / "D" / "application");
         fs::create_symlink(outside / "outside.dlg", out / "D" / "application" / "drive.dlg");
       }},
      {"a linked folder",
       [&](const fs::path& out, const fs::path& outside) {
         write(outside / "drive.dlg", definition);
         fs::create_directory_symlink(outside, out / "D" / "application");
       }},
      {"a FIFO",
       [](const fs::path& out, const fs::path&) {
         fs::create_directories(out / "D" / "application");
         ASSERT_EQ(mkfifo((out / "D" / "application" / "drive.dlg").c_str(), 0600), 0);
       }},
  };
  UF_STYLER_callback_info_t table[] = {{UF_STYLER_NULL_OBJECT, UF_STYLER_NO_REASON, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planted p(c.plant);
    // Host access is opened so that the status told is about the file and not about missing
    // access. For the FIFO a plain open for reading would wait for a writer, so the answer must
    // come without such an open.
    p.run.open_access();
    int response = -1;
    EXPECT_EQ(UF_STYLER_create_dialog("D:\\application\\drive.dlg", table, 1, nullptr, &response),
              sim::status::dialog_file_missing);
    p.run.close_access();
    EXPECT_EQ(p.run.exit_status(), 0);
  }
}
