// test_settings.cpp — the settings that stay: the settings file's values, the command line and
// --set over them, --no-config, --print-config, a bad line, --save-config and where it fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/config.h"
#include "support/hostile.h"

namespace fs = std::filesystem;

namespace {

// The tests run the demo as a separate program through a shell and judge it by its exit status,
// its two output streams and the files it leaves. Each run gets a temporary directory with
// XDG_CONFIG_HOME pointing inside it, so the settings of whoever runs the tests play no part.
// Settings text goes to disk first, then the demo starts; where one test makes several runs, they
// share state only through the files in that directory. The last test instead calls the parser and
// the file reader directly, in the test's own process.
void Write(const fs::path& path, const std::string& text) {
    // An ofstream creates a file but no folders, so the parents are made first; folders that
    // already exist are no error.
    fs::create_directories(path.parent_path());
    // Binary mode keeps a "\r\n" in the text byte for byte. The unnamed stream closes at the end
    // of the statement, so the text is on disk before a run starts.
    std::ofstream(path, std::ios::binary) << text;
}

// The demo run in dir with its settings under dir/config.
hostile::Run Demo(const hostile::TempDir& dir, const std::string& args, const std::string& prefix = "") {
    // The variable is set for this one command. The prefix goes between it and the program, and
    // args stays unquoted so that the shell splits it into separate arguments.
    return hostile::shell(dir.path, "XDG_CONFIG_HOME=" + hostile::quote((dir / "config").string()) + " " + prefix +
                                        hostile::quote(DEMO_EXE) + " " + args);
}

}  // namespace

// What --print-config says is in force, and where from, for a table of files and command lines.
TEST(Settings, PrintConfigNamesEachValueAndItsSource) {
    struct Case {
        const char* name;
        const char* file;  // the settings file's text; nullptr: there is none
        const char* args;
        int status;
        // Each is looked for on its own: their order is not checked, and further lines in the
        // output are allowed.
        std::vector<std::string> out;  // lines --print-config prints
        const char* err;               // standard error holds this; "" exactly nothing
    };
    // Serves both as the path to write below the directory and, after "DIR/", as the source the
    // demo is expected to name.
    const std::string F = "config/torulux/torulux.conf";
    const Case cases[] = {
        {"no file: defaults, silently",
         nullptr,
         "",
         0,
         {"scale = fit  # default", "fullscreen = no  # default", "aspect = yes  # default", "mouse = yes  # default",
          "integer-scale = no  # default", "present = timer  # default", "record-format = webp  # default",
          "screenshot-dir =   # default", "screenshot-scale = none  # default"},
         ""},
        {"file values",
         "# mine\nscale = 3\n\nfullscreen = yes\naspect=off\r\n  integer-scale =  on  \npresent = vsync\n"
         "record-format = gif\nscreenshot-dir = /tmp/shots here\nscreenshot-scale = 2\n",
         "",
         0,
         {"scale = 3  # DIR/" + F + ":2", "fullscreen = yes  # DIR/" + F + ":4", "aspect = no  # DIR/" + F + ":5",
          "integer-scale = yes  # DIR/" + F + ":6", "present = vsync  # DIR/" + F + ":7",
          "record-format = gif  # DIR/" + F + ":8", "screenshot-dir = /tmp/shots here  # DIR/" + F + ":9",
          "screenshot-scale = 2  # DIR/" + F + ":10"},
         ""},
        {"the last line of a key wins", "scale = 3\nscale = 5\n", "", 0, {"scale = 5  # DIR/" + F + ":2"}, ""},
        {"command line over file",
         "scale = 3\nfullscreen = yes\naspect = yes\npresent = timer\n",
         "--scale 7 --no-aspect --vsync",
         0,
         {"scale = 7  # command line", "fullscreen = yes  # DIR/" + F + ":2", "aspect = no  # command line",
          "present = vsync  # command line"},
         ""},
        {"--set over file",
         "record-format = gif\n",
         "--set record-format=mkv --set fullscreen=yes",
         0,
         {"record-format = mkv  # --set", "fullscreen = yes  # --set"},
         ""},
        {"--no-config", "scale = 3\n", "--no-config", 0, {"scale = fit  # default"}, ""},
        {"--config FILE", nullptr, "--config other.conf", 0, {"scale = 9  # other.conf:1"}, ""},
        {"a bad line: one message, the default",
         "scale = 99\nfullscreen\npresent = sometimes\nwho = 1\naspect = no\n",
         "",
         0,
         {"scale = fit  # default", "present = timer  # default", "aspect = no  # DIR/" + F + ":5"},
         "torulux: warning: the settings file 'DIR/config/torulux/torulux.conf' line 1: scale: expected a whole "
         "number from 1 to 16, got '99'; the default is used\n"
         "torulux: warning: the settings file 'DIR/config/torulux/torulux.conf' line 2: expected KEY = VALUE, got "
         "'fullscreen'\n"
         "torulux: warning: the settings file 'DIR/config/torulux/torulux.conf' line 3: present: expected timer or "
         "vsync, got 'sometimes'; the default is used\n"
         "torulux: warning: the settings file 'DIR/config/torulux/torulux.conf' line 4: no such setting 'who'\n"},
        {"a missing --config FILE",
         nullptr,
         "--config gone.conf",
         1,
         {},
         "torulux: cannot read the settings file 'gone.conf': No such file or directory\n"},
        {"a bad --set", nullptr, "--set scale=0", 2, {}, "torulux: --set scale: expected a whole number from 1 to 16"},
        {"an unknown --set", nullptr, "--set colour=red", 2, {}, "--set: expected KEY=VALUE, KEY one of scale,"},
        {"--set against its option",
         nullptr,
         "--scale 2 --set scale=3",
         2,
         {},
         "torulux: --set scale=3 conflicts with --scale"},
        {"--no-config with --config",
         nullptr,
         "--no-config --config x.conf",
         2,
         {},
         "torulux: --no-config conflicts with --config"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so a case without a file cannot pick up one left by the
        // case before.
        hostile::TempDir dir("settings");
        if (c.file) Write(dir / F, c.file);
        // No other case uses the value 9, so seeing it proves that this file was read.
        Write(dir / "other.conf", "scale = 9\n");
        const hostile::Run r = Demo(dir, "--print-config " + std::string(c.args));
        // DIR stands for a directory whose name is known only at run time. The text is taken by
        // value, which leaves the table untouched.
        auto in_dir = [&dir](std::string s) {
            // The search restarts from the beginning after each replacement, so it ends only if
            // the directory's path does not itself contain "DIR".
            for (size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir.path.string());
            return s;
        };
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        // The added newline makes the source's line number match in full: an expected ":1" is not
        // satisfied by ":10".
        for (const std::string& line : c.out)
            EXPECT_NE(r.out.find(in_dir(line) + "\n"), std::string::npos) << c.name << ": " << line << "\n" << r.out;
        // A successful run must match the whole of standard error, so an extra or repeated warning
        // fails the case. For a failing run it is enough that the message occurs somewhere in it.
        if (std::string(c.err).empty())
            EXPECT_EQ(r.err, "") << c.name;
        else if (c.status == 0)
            EXPECT_EQ(r.err, in_dir(c.err)) << c.name;
        else
            EXPECT_NE(r.err.find(in_dir(c.err)), std::string::npos) << c.name << "\n" << r.err;
    }
}

// --save-config writes what is in force, which reads back as the same; a plain run never writes.
TEST(Settings, SaveConfigWritesTheValuesInForce) {
    hostile::TempDir dir("save");
    Write(dir / "config/torulux/torulux.conf", "record-format = gif\n");
    // The options differ from the file here, so a run that stored its values would change the text
    // compared below.
    hostile::Run r = Demo(dir, "--headless --frames 2 --scale 4 --fullscreen");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream before(dir / "config/torulux/torulux.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "record-format = gif\n");
    // record-format is not given, so the saved gif can only come from the existing file.
    r = Demo(dir, "--save-config --scale 4 --fullscreen --set screenshot-scale=3");
    ASSERT_EQ(r.status, 0) << r.err;
    // With no overriding options, each value checked below must come from the saved file.
    r = Demo(dir, "--print-config");
    const std::string file = (dir / "config/torulux/torulux.conf").string();
    EXPECT_EQ(r.err, "");
    // The numbers pin the layout of the written file; adding, removing or moving a line in it
    // shifts them.
    for (const std::string& line : {"scale = 4  # " + file + ":2", "fullscreen = yes  # " + file + ":3",
                                    "record-format = gif  # " + file + ":7", "screenshot-scale = 3  # " + file + ":10"})
        EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
    // Into a folder not there yet.
    r = Demo(dir, "--save-config --no-config --config new/dir/t.conf");
    EXPECT_EQ(r.status, 2) << "--no-config conflicts with --config";
    // The named file does not exist yet, which is accepted when saving, whereas --print-config
    // with a missing --config file ends with status 1.
    r = Demo(dir, "--save-config --config new/dir/t.conf --integer-scale");
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream made(dir / "new/dir/t.conf");
    // The leading newline requires the key to start its line, with at least one line before it.
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(made), {}).find("\ninteger-scale = yes\n"), std::string::npos);
}

TEST(Settings, SaveConfigIntoAFolderItMayNotWriteFails) {
    hostile::TempDir dir("save-ro");
    hostile::ReadOnlyDir ro(dir / "ro", DEMO_EXE);
    hostile::Run r = Demo(dir, "--save-config --scale 2 --config ro/torulux.conf", ro.shell_prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "torulux: cannot create 'ro/torulux.conf': " + ro.reason + "\n");
    // The failed save must leave nothing behind, not even a partial file.
    EXPECT_TRUE(hostile::listing(ro.path).empty());
    // Here the missing folder has to be created first, so the message names ro/sub and not the
    // settings file.
    r = Demo(dir, "--save-config --scale 2 --config ro/sub/torulux.conf", ro.shell_prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "torulux: cannot create 'ro/sub': " + ro.reason + "\n");
}

// The settings file is one of the run's inputs: no output may replace it.
TEST(Settings, NoOutputReplacesTheSettingsFile) {
    hostile::TempDir dir("settings-path");
    // Valid settings under a recording's file name, so the same path can be given to both --config
    // and --record.
    Write(dir / "s.webp", "scale = 2\n");
    const hostile::Run r = Demo(dir, "--headless --frames 2 --config s.webp --record s.webp");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--record: 's.webp' is the settings file this run reads"), std::string::npos) << r.err;
    // Unchanged text shows that the run was refused before the recording could truncate the file.
    std::ifstream kept(dir / "s.webp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "scale = 2\n");
}

// The parser on its own: the lines it keeps, and the bound on the file it reads.
TEST(Settings, ParserKeepsKeyValueLinesAndNamesBadOnes) {
    // Eight lines give six entries: the comment and the blank line yield none, while a malformed
    // line yields an entry with its error set.
    const std::vector<platform::ConfigLine> lines =
        platform::parse_config_text("a = 1\n#x\n\n b-2=  two words \n=3\nBad = 4\nc = \x01\nd =\n", "f.conf");
    // Stops the test here on a wrong count, since the checks below index up to lines[5].
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].key + "|" + lines[0].value, "a|1");
    EXPECT_EQ(lines[1].key + "|" + lines[1].value + "|" + std::to_string(lines[1].line), "b-2|two words|4");
    EXPECT_EQ(lines[2].error, "the settings file 'f.conf' line 5: expected KEY = VALUE, got '=3'");
    EXPECT_EQ(lines[3].error, "the settings file 'f.conf' line 6: expected KEY = VALUE, got 'Bad = 4'");
    // The control byte appears in the message as the four characters \x01, not raw.
    EXPECT_EQ(lines[4].error, "the settings file 'f.conf' line 7: expected KEY = VALUE, got 'c = \\x01'");
    EXPECT_EQ(lines[5].key + "|" + lines[5].value + "|" + lines[5].error, "d||");
    hostile::TempDir dir("settings-big");
    // One byte over the limit, and all of it a single comment, so the size is the only thing to
    // object to.
    Write(dir / "big.conf", std::string(platform::config_max_bytes + 1, '#'));
    std::vector<platform::ConfigLine> read;
    std::string error;
    EXPECT_FALSE(platform::read_config_file((dir / "big.conf").string(), true, &read, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}
