#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "tools/zema-fpdf/tests/fpdf_samples.h"

namespace {

namespace fs = std::filesystem;

// What one run left behind. The two streams are kept apart so that a test can require silence on
// one while it matches text on the other.
struct Result {
  int status;
  std::string out, err;
};

class ZemaFpdfCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is asked for by the test's name alone, without the suite's: a test of the same
    // name in another suite would ask for the same one.
    dir_ = samples::scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
    clean_ = samples::example().path.string();
    broken_ = (fs::path(ZEMA_FPDF_CORPUS) / "point_counts.fpdf").string();
    // A fatal failure in SetUp keeps the test body from running, so a missing sample shows up here
    // and not as a row of puzzling mismatches.
    ASSERT_FALSE(samples::example().bytes.empty());
  }

  Result zema_fpdf(const std::string& args) {
    Result r;
    fs::path err = dir_ / "stderr.txt";
    r.status = samples::run(std::string("'") + ZEMA_FPDF_PATH + "' " + args + " 2>'" + err.string() + "'", &r.out);
    r.err = samples::read_bytes(err);
    return r;
  }
  // A shell command run as it is, its standard error kept apart.
  Result zema_fpdf_shell(const std::string& command) {
    Result r;
    fs::path err = dir_ / "stderr.txt";
    r.status = samples::run(command + " 2>'" + err.string() + "'", &r.out);
    r.err = samples::read_bytes(err);
    return r;
  }
  static std::string q(const std::string& path) { return "'" + path + "'"; }
  // The program after `prefix`, shell commands that set its limits.
  Result zema_fpdf_in_shell(const std::string& prefix, const std::string& args) {
    return zema_fpdf_shell(prefix + "'" + ZEMA_FPDF_PATH + "' " + args);
  }

  fs::path dir_;
  // The first has 3 blocks with 17 points and gives no findings; the second has three blocks whose
  // announced counts differ from the lines they hold.
  std::string clean_, broken_;
};

TEST_F(ZemaFpdfCli, check_exits_0_for_a_well_formed_file_and_says_so_unless_quiet) {
  Result r = zema_fpdf("check " + q(clean_));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, clean_ + ": well-formed, 3 blocks, 17 points\n");
  r = zema_fpdf("check -q " + q(clean_));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// The libraries a command loads, as the dynamic loader tells them: check without a part
// starts without Open CASCADE and without libcrypto (their loading was most of its
// start-up); with a part the kernel comes in.
TEST_F(ZemaFpdfCli, check_loads_the_kernel_only_for_a_part) {
  const fs::path source = ZEMA_SOURCE_DIR;
  const std::string part_options = " --part " + q((source / "examples/parts/KL27.010.stp").string()) + " --session " +
                                   q((source / "examples/example-session.json").string()) + " --no-cache";
  for (bool with_part : {false, true}) {
    Result r = zema_fpdf_shell("LD_DEBUG=libs " + q(ZEMA_FPDF_PATH) + " check -q " + q(clean_) +
                               (with_part ? part_options : ""));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("calling init: "), std::string::npos) << "the loader told nothing";
    EXPECT_EQ(r.err.find("libTKernel") != std::string::npos, with_part) << with_part;
    if (!with_part) {
      EXPECT_EQ(r.err.find("libcrypto"), std::string::npos);
    }
  }
}

// The well-formed file comes first and adds no line under -q, yet the status is 1: one file with
// findings decides it for the whole run, and -q does not silence findings.
TEST_F(ZemaFpdfCli, check_names_file_line_and_column_of_each_finding_and_exits_1) {
  Result r = zema_fpdf("check -q " + q(clean_) + " " + q(broken_));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, broken_ + ":2:21: the block announces 3 points and holds 2 point lines\n" + broken_ +
                       ":8:1: point line 3 of a block that announces 2 (its $$PATH record is on line 5)\n" + broken_ +
                       ":10:21: the block announces 1 point and holds 0 point lines\n");
}

// The faulty file alone would give 1; the unreadable one raises the status to 2 without hiding the
// findings.
TEST_F(ZemaFpdfCli, an_unreadable_file_gives_2_and_the_other_files_are_still_checked) {
  std::string missing = (dir_ / "missing.fpdf").string();
  Result r = zema_fpdf("check -q " + q(missing) + " " + q(broken_));
  EXPECT_EQ(r.status, 2);
  // Only the start of the message is compared, as the reason after it is left open here.
  EXPECT_EQ(r.err.rfind(missing + ": cannot read: ", 0), 0u) << r.err;
  EXPECT_NE(r.out.find(broken_ + ":2:21: "), std::string::npos);
  EXPECT_EQ(zema_fpdf("show " + q(dir_.string())).status, 2);
}

TEST_F(ZemaFpdfCli, show_csv_and_plot_write_what_they_read_and_exit_1_on_findings) {
  Result r = zema_fpdf("show " + q(clean_));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Block 3 (line 16): route 04KL27B02, 5 points"), std::string::npos);
  EXPECT_EQ(r.err, "");

  r = zema_fpdf("show " + q(broken_));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Block 1 (line 2): route 03KL27M01, 3 points, 2 read"), std::string::npos);
  EXPECT_EQ(r.err, broken_ + ": 3 findings (zema-fpdf check lists them); lines that can't be read are left out\n");

  fs::path csv = dir_ / "points.csv";
  r = zema_fpdf("csv " + q(clean_) + " -o " + q(csv.string()));
  EXPECT_EQ(r.status, 0);
  std::string rows = samples::read_bytes(csv);
  EXPECT_EQ(rows.rfind("route,point,codes,grip_code,x,y,z,axis_x,axis_y,axis_z,block\r\n", 0), 0u);
  // One heading row and 17 points, each ended by a line feed: 18.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 18);
  r = zema_fpdf("csv " + q(clean_));
  EXPECT_EQ(r.out, rows);

  fs::path svg = dir_ / "routes.svg";
  r = zema_fpdf("plot " + q(broken_) + " -o " + q(svg.string()));
  // Findings change the status but don't stop the output: the closing tag shows that the drawing
  // was written to its end.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(samples::read_bytes(svg).find("</svg>"), std::string::npos);
}

TEST_F(ZemaFpdfCli, plot_and_view_write_to_standard_output_with_dash_and_plot_draws_one_route) {
  Result svg = zema_fpdf("plot " + q(clean_) + " -o -");
  EXPECT_EQ(svg.status, 0);
  EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
  EXPECT_EQ(std::count(svg.out.begin(), svg.out.end(), '\n') > 10, true);
  // view writes to standard output without -o too, whereas plot demands the option.
  for (const char* args : {" -o -", ""}) {
    Result html = zema_fpdf("view " + q(clean_) + args);
    EXPECT_EQ(html.status, 0);
    EXPECT_EQ(html.out.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.out.find("</html>\n"), std::string::npos);
  }

  Result one = zema_fpdf("plot " + q(clean_) + " --route 04KL27B02 -o -");
  EXPECT_EQ(one.status, 0);
  std::size_t dots = 0;
  for (std::size_t at = one.out.find("class=\"fastener\""); at != std::string::npos;
       at = one.out.find("class=\"fastener\"", at + 1))
    ++dots;
  EXPECT_EQ(dots, 10u);  // five fasteners in each of the two views
  EXPECT_EQ(one.out.find("03KL27M01"), std::string::npos);

  Result none = zema_fpdf("plot " + q(clean_) + " --route KL99 -o " + q((dir_ / "r.svg").string()));
  EXPECT_EQ(none.status, 2);
  // The file has three blocks but two routes, so the list names a repeated route once.
  EXPECT_EQ(none.err, "--route KL99: the file has no block of that route; its routes: 03KL27M01, 04KL27B02\n");
  EXPECT_FALSE(fs::exists(dir_ / "r.svg"));
}

// A file of `routes` blocks of routes 03R10, 03R11, …, each of `points` fasteners 20 mm
// apart.
std::string routes_file(int routes, int points) {
  std::string text = "$$HEAD, KL27.010, 02, ZEMA,  7-3-2005\r\n";
  char line[256];
  for (int r = 0; r < routes; ++r) {
    std::snprintf(line, sizeof line, "$$PATH, 03R%d, %2d\r\n", 10 + r, points);
    text += line;
    for (int k = 1; k <= points; ++k) {
      std::snprintf(line, sizeof line,
                    "SA 3404579D35, 095, 03R%d_%02d, 0, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, %12.5f, 1, 0, 0\r\n",
                    10 + r, k, 20.0 * k, 20.0 * r, 0.0, 0.0, 0.0, 1.0);
      text += line;
    }
  }
  return text;
}

// The routes named when --route names none of them: the first 20, then an ellipsis for
// the rest.
TEST_F(ZemaFpdfCli, a_route_not_in_the_file_is_told_with_the_first_20_routes_there_are) {
  for (int routes : {20, 21}) {
    fs::path file = dir_ / ("routes" + std::to_string(routes) + ".fpdf");
    samples::write_bytes(file, routes_file(routes, 1));
    std::string told = "--route KL99: the file has no block of that route; its routes: ";
    for (int r = 0; r < std::min(routes, 20); ++r) told += (r ? ", 03R" : "03R") + std::to_string(10 + r);
    told += routes > 20 ? ", …\n" : "\n";
    for (const char* command : {"plot", "view"}) {
      Result r =
          zema_fpdf(std::string(command) + " " + q(file.string()) + " --route KL99 -o " + q((dir_ / "out").string()));
      EXPECT_EQ(r.status, 2) << command << " " << routes;
      EXPECT_EQ(r.err, told) << command << " " << routes;
    }
  }
}

// check's line for a clean file counts its blocks and points in words that agree with them.
TEST_F(ZemaFpdfCli, check_tells_one_block_and_one_point_in_the_singular) {
  struct Case {
    int routes, points;
    const char* told;
  } cases[] = {
      {1, 1, ": well-formed, 1 block, 1 point\n"},
      {1, 2, ": well-formed, 1 block, 2 points\n"},
      {2, 1, ": well-formed, 2 blocks, 2 points\n"},
  };
  for (const Case& c : cases) {
    fs::path file = dir_ / (std::to_string(c.routes) + "x" + std::to_string(c.points) + ".fpdf");
    samples::write_bytes(file, routes_file(c.routes, c.points));
    Result r = zema_fpdf("check " + q(file.string()));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, file.string() + c.told);
  }
}

// A word the command line doesn't know is named with the one nearest to it and exit 2,
// the command's own help named; view writes no page to a terminal.
TEST_F(ZemaFpdfCli, unknown_words_are_named_with_the_nearest_known_one_and_give_2) {
  struct Case {
    std::string args, err;
  } cases[] = {
      {"veiw " + q(clean_),
       "zema-fpdf: unknown command \"veiw\" (did you mean \"view\"?); the commands are check, show, csv, plot, view, "
       "diff, export (zema-fpdf --help)\n"},
      {"frobnicate",
       "zema-fpdf: unknown command \"frobnicate\"; the commands are check, show, csv, plot, view, diff, "
       "export (zema-fpdf --help)\n"},
      {"check --sesion S " + q(clean_),
       "zema-fpdf check: unknown option \"--sesion\" (did you mean \"--session\"?) (zema-fpdf check --help)\n"},
      {"view " + q(clean_) + " --titel=T -o -",
       "zema-fpdf view: unknown option \"--titel\" (did you mean \"--title\"?) (zema-fpdf view --help)\n"},
      {"show " + q(clean_) + " extra", "zema-fpdf show: unexpected argument \"extra\" (zema-fpdf show --help)\n"},
  };
  for (const Case& c : cases) {
    Result r = zema_fpdf(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }

  // Standard output a terminal (script(1) makes one): refused without -o, written with -o -.
  auto at_terminal = [&](const std::string& args) {
    std::string command = std::string("'") + ZEMA_FPDF_PATH + "' " + args;
    std::string quoted_command;
    for (char ch : command) quoted_command += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return zema_fpdf_shell("script -qec '" + quoted_command + "' /dev/null");
  };
  Result refused = at_terminal("view " + q(clean_));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.out.find("view: standard output is a terminal; give the page a file with -o FILE.html"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(refused.out.find("<html"), std::string::npos);
  Result written = at_terminal("view " + q(clean_) + " -o -");
  EXPECT_EQ(written.status, 0);
  EXPECT_NE(written.out.find("</html>"), std::string::npos);
}

TEST_F(ZemaFpdfCli, usage_faults_and_an_output_that_cant_be_written_give_2) {
  EXPECT_EQ(zema_fpdf("").status, 2);
  EXPECT_EQ(zema_fpdf("check").status, 2);
  EXPECT_EQ(zema_fpdf("plot " + q(clean_)).status, 2);  // -o is required
  EXPECT_EQ(zema_fpdf("plot " + q(clean_) + " -o " + q((dir_ / "no" / "such" / "r.svg").string())).status, 2);
  Result help = zema_fpdf("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("check"), std::string::npos);
}

// What is no regular file is refused at once, naming what it is: nothing is read from a
// device that never ends, and nothing waits for a FIFO's writer.
TEST_F(ZemaFpdfCli, an_input_that_is_no_regular_file_is_refused_at_once_naming_what_it_is) {
  fs::path fifo = dir_ / "fifo";
  // Nobody opens this FIFO for writing, so a program that simply opened it for reading would
  // block, and the test would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Input {
    std::string path, what;
  };
  const Input inputs[] = {{"/dev/zero", "it is a character device"},
                          {fifo.string(), "it is a FIFO (named pipe)"},
                          {dir_.string(), "it is a folder"}};
  for (const Input& input : inputs)
    for (const std::string command : {"check", "show", "csv", "plot -o x.svg", "view -o x.html"}) {
      SCOPED_TRACE(input.path + " " + command);
      // The input goes between the verb and its options: "plot -o x.svg" is split into "plot" and
      // " -o x.svg", the rest keeping its blank. "check" has no blank, so the verb is the whole
      // text and the rest is empty.
      std::string verb = command.substr(0, command.find(' '));
      std::string rest = command.size() > verb.size() ? command.substr(verb.size()) : "";
      Result r = zema_fpdf(verb + " " + q(input.path) + rest);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, input.path + ": cannot read: " + input.what + "\n");
    }
}

// Output that can't be written, on standard output or to a file, gives 2 and says so.
TEST_F(ZemaFpdfCli, output_to_a_full_device_gives_2) {
  // Every write to /dev/full fails for lack of space. Short output can sit in a buffer until it is
  // flushed, so the failure may appear only at the end, and a status settled before that would
  // wrongly be 0.
  const std::string commands[] = {"check " + q(clean_) + " >/dev/full",  "show " + q(clean_) + " >/dev/full",
                                  "csv " + q(clean_) + " >/dev/full",    "csv " + q(clean_) + " -o /dev/full",
                                  "plot " + q(clean_) + " -o /dev/full", "plot " + q(clean_) + " -o - >/dev/full",
                                  "view " + q(clean_) + " -o /dev/full", "view " + q(clean_) + " >/dev/full"};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    Result r = zema_fpdf(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  }
}

// Paths whose names hold an escape sequence, a bell and a byte that is no UTF-8: every
// command's human output shows them escaped (nothing reaches the terminal raw), and
// every JSON, page and picture is written whole and valid, never an abort.
TEST_F(ZemaFpdfCli, hostile_paths_are_shown_escaped_and_written_as_valid_utf8_by_every_command) {
  const std::string hostile = "a\xff\x1b]0;title\x07\x1b[2J";
  fs::path file = dir_ / (hostile + ".fpdf");
  samples::write_bytes(file, samples::example().bytes);
  fs::path part = dir_ / (hostile + ".stp");
  fs::copy_file(fs::path(ZEMA_SOURCE_DIR) / "examples" / "parts" / "KL27.010.stp", part);
  const std::string f = q(file.string()),
                    session = q((fs::path(ZEMA_SOURCE_DIR) / "examples" / "example-session.json").string());
  const std::string page = (dir_ / "page.html").string(), picture = (dir_ / "picture.svg").string();
  auto valid_utf8 = [](const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict).size() > 0;
  };
  enum Form { HUMAN, JSON };
  const struct {
    std::string args;
    Form form;
  } cases[] = {
      {"check " + f, HUMAN},
      {"check " + f + " --part " + q(part.string()) + " --session " + session, HUMAN},
      {"check --json " + f, JSON},
      {"check --json " + f + " --part " + q(part.string()) + " --session " + session, JSON},
      {"show " + f, HUMAN},
      {"diff " + f + " " + f, HUMAN},
      {"diff --json " + f + " " + f, JSON},
      {"check " + q((dir_ / (hostile + "-missing.fpdf")).string()), HUMAN},
      {"view " + f + " -o " + q(page), HUMAN},
      {"view " + f + " --diff " + f + " -o " + q(page), HUMAN},
      {"plot " + f + " -o " + q(picture), HUMAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = zema_fpdf(c.args);
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << " " << r.err;
    for (const std::string* text : {&r.out, &r.err}) {
      EXPECT_EQ(text->find_first_of("\x1b\x07"), std::string::npos) << *text;
      EXPECT_TRUE(valid_utf8(*text));
    }
    if (c.form == JSON) {
      EXPECT_NO_THROW(nlohmann::json::parse(r.out)) << r.out;
    }
  }
  // The page's data and the picture name the file as valid UTF-8.
  std::string html = samples::read_bytes(page), svg = samples::read_bytes(picture);
  EXPECT_TRUE(valid_utf8(html));
  EXPECT_TRUE(valid_utf8(svg));
  EXPECT_NE(svg.find("<title>aя"), std::string::npos);
}

// Every -o is written whole: to a temporary file beside the target, renamed over it at the
// end. A link is replaced, not written through; a FIFO, a device or a folder is refused
// at once; a write that fails leaves the old file as it was and no temporary file.
TEST_F(ZemaFpdfCli, outputs_are_written_whole_and_replace_links_instead_of_writing_through_them) {
  const std::string old_content = "the file before\n";
  fs::path outside = dir_ / "outside.txt";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;  // what stands at the target before
    const char* prefix;                          // of the command line: a limit set for it
    int status;
    std::function<void(const fs::path&, const Result&)> check;
  };
  auto replaced = [&](const fs::path& target, const Result& r) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << r.err;
    EXPECT_GT(fs::file_size(target), old_content.size());
    EXPECT_EQ(samples::read_bytes(outside), old_content);
  };
  auto refused = [&](const char* says) {
    return [=](const fs::path&, const Result& r) { EXPECT_NE(r.err.find(says), std::string::npos) << r.err; };
  };
  const Case cases[] = {
      {"a missing file", [](const fs::path&) {}, "", 0, replaced},
      {"an existing file, its mode kept",
       [&](const fs::path& t) {
         samples::write_bytes(t, old_content);
         fs::permissions(t, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       },
       "", 0,
       [&](const fs::path& t, const Result& r) {
         replaced(t, r);
         EXPECT_EQ(fs::status(t).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
       }},
      {"a symbolic link to a file outside", [&](const fs::path& t) { fs::create_symlink(outside, t); }, "", 0,
       replaced},
      {"a dangling symbolic link", [&](const fs::path& t) { fs::create_symlink(dir_ / "nowhere", t); }, "", 0,
       [&](const fs::path& t, const Result& r) {
         replaced(t, r);
         EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
       }},
      {"a hard link of a file outside", [&](const fs::path& t) { fs::create_hard_link(outside, t); }, "", 0, replaced},
      {"a FIFO", [](const fs::path& t) { ASSERT_EQ(mkfifo(t.c_str(), 0600), 0); }, "", 2,
       [](const fs::path& t, const Result& r) {
         EXPECT_NE(r.err.find("cannot write: is a FIFO"), std::string::npos) << r.err;
         EXPECT_TRUE(fs::is_fifo(t));
       }},
      {"a link to a device", [](const fs::path& t) { fs::create_symlink("/dev/null", t); }, "", 0,
       [](const fs::path& t, const Result&) { EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t))); }},
      {"a folder", [](const fs::path& t) { fs::create_directory(t); }, "", 2, refused("cannot write: is a folder")},
      {"a file, the write cut by a size limit", [&](const fs::path& t) { samples::write_bytes(t, old_content); },
       "ulimit -f 2; ", 2,
       [&](const fs::path& t, const Result& r) {
         EXPECT_NE(r.err.find("File too large; the file is left as it was"), std::string::npos) << r.err;
         EXPECT_EQ(samples::read_bytes(t), old_content);
       }},
  };
  // The page and the picture are larger than 2 KiB; the CSV of the example is too, and so
  // is its STEP export, which the kernel's writer writes to the temporary file's path.
  for (const char* verb : {"csv", "plot", "view", "export --to step"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(verb) + ", " + c.name);
      fs::path folder = dir_ / "out";
      fs::remove_all(folder);
      fs::create_directories(folder);
      samples::write_bytes(outside, old_content);
      fs::path target = folder / "output";
      c.plant(target);
      Result r = zema_fpdf_in_shell(c.prefix, std::string(verb) + " " + q(clean_) + " -o " + q(target.string()));
      EXPECT_EQ(r.status, c.status) << r.err;
      c.check(target, r);
      for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "output") << "left behind";
    }
  EXPECT_EQ(zema_fpdf("csv " + q(clean_) + " -o /dev/null").status, 2);
}

// An output that is the input file (by its name, a symbolic or a hard link) is refused
// and the input stays as it was.
TEST_F(ZemaFpdfCli, an_output_that_is_the_input_itself_is_refused) {
  fs::path input = dir_ / "in.fpdf";
  // A copy in the scratch folder, so that a program that did overwrite its input would not destroy
  // the sample other tests read.
  samples::write_bytes(input, samples::example().bytes);
  fs::create_symlink(input, dir_ / "symlink.fpdf");
  fs::create_hard_link(input, dir_ / "hardlink.fpdf");
  // The hard link is the hardest case: its path resolves to itself, so comparing resolved paths
  // would miss it and only the identity of the file tells.
  for (const char* out : {"in.fpdf", "symlink.fpdf", "hardlink.fpdf"})
    for (const char* verb : {"csv", "plot", "view"}) {
      SCOPED_TRACE(std::string(verb) + " -o " + out);
      std::string target = (dir_ / out).string();
      Result r = zema_fpdf(std::string(verb) + " " + q(input.string()) + " -o " + q(target));
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, target + ": is the input file itself; it is not overwritten\n");
      EXPECT_EQ(samples::read_bytes(input), samples::example().bytes);
    }
}

// Control characters of the file's texts reach the terminal as escapes, never raw.
TEST_F(ZemaFpdfCli, show_writes_control_characters_of_the_file_as_escapes) {
  // ESC [2J clears a terminal's screen and BEL sounds it. The route stands in the block's record
  // and in the point's label alike, so that both places in the output are tried.
  std::string route = "02R\x1b[2J\x07";
  std::string bytes = "$$HEAD, KL\x1b]0;x\x07, 01, ZEMA,  7-3-2005\r\n$$PATH, " + route + ",  1\r\nSA FX100, 095, " +
                      route +
                      "_01, 0,      1.00000,      2.00000,      3.00000,      0.00000,      0.00000,      1.00000, 1, "
                      "0, 0\r\n";
  fs::path file = dir_ / "control.fpdf";
  samples::write_bytes(file, bytes);
  Result r = zema_fpdf("show " + q(file.string()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  // The doubled backslash is one in the output: the ESC byte becomes the four characters \x1B,
  // while the printable "]0;x" after it stays.
  EXPECT_NE(r.out.find("Part number   KL\\x1B]0;x\\x07\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("route 02R\\x1B[2J\\x07, 1 point"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  02R\\x1B[2J\\x07     01"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A page or a diff that would hold more fasteners than it takes stops reading at once and
// says what the whole would need, writing nothing (the bound is lowered here to show it).
TEST_F(ZemaFpdfCli, view_and_diff_past_their_most_fasteners_say_so_and_write_nothing) {
  std::string page = (dir_ / "page.html").string();
  Result r = zema_fpdf("view " + q(clean_) + " --most 10 -o " + q(page));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("more than 10 fasteners, the most a page holds"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("would take about"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(page));
  r = zema_fpdf("diff " + q(clean_) + " " + q(clean_) + " --most 10");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("more than 10 fasteners, the most diff compares"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  // The file's 17 fasteners fit a bound of 17, so the bound itself is still allowed.
  EXPECT_EQ(zema_fpdf("view " + q(clean_) + " --most 17 -o " + q(page)).status, 0);
}

// view --part takes the part as check does: a part it can't read, or one without the work
// coordinates, is refused before a page is written; --route keeps the findings of the
// blocks the page draws, and the findings give exit status 1.
TEST_F(ZemaFpdfCli, view_part_refuses_what_check_refuses_and_keeps_the_findings_of_what_it_draws) {
  const fs::path parts = fs::path(ZEMA_SOURCE_DIR) / "examples" / "parts";
  const std::string session = q((fs::path(ZEMA_SOURCE_DIR) / "examples" / "example-session.json").string());
  const std::string planted = q((parts / "planted.fpdf").string()), part = q((parts / "KL27.010.stp").string());
  std::string page = (dir_ / "page.html").string();
  fs::path not_step = dir_ / "not.stp";
  samples::write_bytes(not_step, "no STEP here\n");
  struct Refused {
    std::string args, says;
  } refused[] = {
      {"--part " + part, "--part: the file's coordinates are in its work coordinate system"},
      {"--part " + q(not_step.string()) + " --wcs 0 0 0 1 0 0 0 1 0", not_step.string() + ": "},
      {"--part " + part + " --wcs 0 0 0 1 0 0 1 0 0", "--wcs: "},
  };
  for (const Refused& c : refused) {
    Result r = zema_fpdf("view " + planted + " " + c.args + " -o " + q(page));
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(page)) << c.args;
  }
  struct Drawn {
    std::string route;
    int status;
    std::vector<std::string> rules;
  } drawn[] = {
      {"", 1, {"on-surface", "normal", "edge-distance", "pitch", "duplicate", "grip"}},
      {" --route 03KL27M04", 1, {"pitch"}},
      {" --route 04KL27B02", 0, {}},
  };
  const std::string rules = " --rules " + q((parts / "rules.json").string());
  for (const Drawn& c : drawn) {
    Result r = zema_fpdf("view " + planted + " --session " + session + rules + c.route + " -o " + q(page));
    EXPECT_EQ(r.status, c.status) << c.route << ": " << r.err;
    std::string html = samples::read_bytes(page);
    std::size_t at = html.find("<script type=\"application/json\" id=\"zema-part-data\">");
    ASSERT_NE(at, std::string::npos) << c.route;
    std::size_t from = html.find('>', at) + 1;
    nlohmann::json part_data = nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
    std::vector<std::string> found;
    for (const auto& f : part_data["findings"]) found.push_back(f["rule"]);
    EXPECT_EQ(found, c.rules) << c.route;
    EXPECT_EQ(part_data["faces"], 17);
  }
  // With --diff the part and the later file's findings against it go into the diff page
  // the same way.
  Result r = zema_fpdf("view " + planted + " --diff " + q(clean_) + " --session " + session + rules + " -o " + q(page));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("6 findings against the part"), std::string::npos) << r.err;
  {
    std::string html = samples::read_bytes(page);
    std::size_t at = html.find("<script type=\"application/json\" id=\"zema-part-data\">");
    ASSERT_NE(at, std::string::npos);
    std::size_t from = html.find('>', at) + 1;
    nlohmann::json part_data = nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
    EXPECT_EQ(part_data["findings"].size(), 6u);
    EXPECT_NE(html.find("\"diff\":{"), std::string::npos);  // the diff page
  }
  // A session that maps no part for its work part: the page without one, and a word why.
  fs::path bare = dir_ / "bare-session.json";
  samples::write_bytes(bare, R"({"work_part": "D:\\parts\\KL27.010.prt"})");
  r = zema_fpdf("view " + q(clean_) + " --session " + q(bare.string()) + " -o " + q(page));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("its geometry maps no STEP file for its work part, so no part is drawn"), std::string::npos)
      << r.err;
  EXPECT_EQ(samples::read_bytes(page).find("id=\"zema-part-data\">"), std::string::npos);
}

}  // namespace
