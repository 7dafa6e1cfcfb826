// test_capture.cpp — where screenshots and recordings go: the XDG pictures folder as
// user-dirs.dirs, the environment and the fallback give it, the torulux folder created in
// it, a folder the user names, and fresh numbered names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/capture.h"

namespace fs = std::filesystem;

namespace {

// A home of its own per test, with XDG_CONFIG_HOME and XDG_PICTURES_DIR unset.
struct CaptureFolder : testing::Test {
    // Named after the process id, so test processes running side by side don't share a folder,
    // while tests within one process use the same path one after another.
    fs::path home;
    void SetUp() override {
        home = fs::temp_directory_path() / ("capture-" + std::to_string(getpid()));
        // Since the path repeats within a process, and process ids are reused, whatever an earlier
        // run left there has to go before the test starts.
        fs::remove_all(home);
        fs::create_directories(home / ".config");
        // The environment belongs to the whole process and TearDown does not restore it, so each
        // test's SetUp puts these three variables into a known state again.
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_PICTURES_DIR");
    }
    void TearDown() override { fs::remove_all(home); }
    // Replaces any earlier user-dirs.dirs in that folder. The stream is a temporary, closed at the
    // end of its statement, so the text is on disk before the code under test reads it.
    void UserDirs(const fs::path& config, const std::string& text) {
        fs::create_directories(config);
        std::ofstream(config / "user-dirs.dirs") << text;
    }
};

}  // namespace

TEST_F(CaptureFolder, PicturesFolderFromUserDirsThenEnvironmentThenHome) {
    const std::string h = home.string();
    // A line that gives no usable folder counts as absent, and the search moves on: the unclosed
    // quote with /srv/pics in the environment yields /srv/pics, and the relative "Pictures" with
    // the variable unset ends at Pictures under the home.
    const struct {
        const char* user_dirs;  // nullptr: no file
        const char* env;        // XDG_PICTURES_DIR; nullptr: unset
        std::string want;
    } cases[] = {
        {nullptr, nullptr, h + "/Pictures"},
        {nullptr, "/srv/pics", "/srv/pics"},
        {nullptr, "relative/pics", h + "/Pictures"},  // not absolute: ignored
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, h + "/Bilder"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/srv/pics", h + "/Bilder"},  // the file holds
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "  XDG_PICTURES_DIR=\"/data/Photos\"\n",
         nullptr, "/data/Photos"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", nullptr, h + "/My \"Pics\""},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", nullptr, h},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", nullptr, h + "/B"},  // the last one
        {"XDG_PICTURES_DIR=\"Pictures\"\n", nullptr, h + "/Pictures"},                        // relative: ignored
        {"XDG_PICTURES_DIR=\"$HOME/unclosed\n", "/srv/pics", "/srv/pics"},                    // no closing quote
        {"#XDG_PICTURES_DIR=\"$HOME/Off\"\n", nullptr, h + "/Pictures"},
        {"XDG_PICTURES_DIRS=\"$HOME/Other\"\n", nullptr, h + "/Pictures"},
    };
    for (const auto& c : cases) {
        // Rows share one home, so the previous row's file must go first; otherwise a row with
        // nullptr would still read it. The variable is set or unset each time for the same reason.
        fs::remove(home / ".config" / "user-dirs.dirs");
        if (c.user_dirs) UserDirs(home / ".config", c.user_dirs);
        if (c.env)
            setenv("XDG_PICTURES_DIR", c.env, 1);
        else
            unsetenv("XDG_PICTURES_DIR");
        EXPECT_EQ(platform::pictures_dir(), c.want)
            << (c.user_dirs ? c.user_dirs : "(no file)") << " env " << (c.env ? c.env : "(unset)");
    }
}

TEST_F(CaptureFolder, ConfigHomeNamesWhereUserDirsLives) {
    // Both files exist and name different folders, so the result shows which of them was read.
    UserDirs(home / ".config", "XDG_PICTURES_DIR=\"$HOME/FromDefault\"\n");
    UserDirs(home / "cfg", "XDG_PICTURES_DIR=\"$HOME/FromConfigHome\"\n");
    setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    EXPECT_EQ(platform::pictures_dir(), (home / "FromConfigHome").string());
}

TEST_F(CaptureFolder, TheProgramsFolderIsCreatedInThePicturesFolder) {
    UserDirs(home / ".config", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    std::string folder, err;
    // An empty name asks for the default place. Bilder does not exist yet, so both it and the
    // folder inside it have to be created.
    ASSERT_TRUE(platform::capture_dir("", &folder, &err)) << err;
    EXPECT_EQ(folder, (home / "Bilder" / "torulux").string());
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_TRUE(platform::capture_dir("", &folder, &err)) << err;  // there already: fine
}

TEST_F(CaptureFolder, NamedFolderIsCreatedAndGivenAsAWholePath) {
    // A relative name is resolved against the working directory, so moving into the home makes the
    // expected absolute path known. The trailing slash of "shots/today/" must not appear in the
    // result.
    ASSERT_EQ(chdir(home.c_str()), 0);
    std::string folder, err;
    ASSERT_TRUE(platform::capture_dir("shots/today/", &folder, &err)) << err;
    EXPECT_EQ(folder, (home / "shots" / "today").string());
    EXPECT_TRUE(fs::is_directory(home / "shots" / "today"));
    EXPECT_FALSE(fs::exists(home / "Pictures"));  // the pictures folder is left alone
}

TEST_F(CaptureFolder, FolderThatCannotBeMadeIsOneLineWithTheReason) {
    // A regular file stands where a folder is wanted: first as the requested path itself, then as
    // a parent of it, which must report the system's reason.
    std::ofstream(home / "file") << "x";
    std::string folder, err;
    EXPECT_FALSE(platform::capture_dir((home / "file").string(), &folder, &err));
    EXPECT_NE(err.find((home / "file").string()), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    // Emptied so that the next check can only match text from the call that follows.
    err.clear();
    EXPECT_FALSE(platform::capture_dir((home / "file" / "below").string(), &folder, &err));
    EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
    if (geteuid() != 0) {  // root writes anywhere
        fs::create_directories(home / "locked");
        // Without write permission on the parent, making "in" inside it fails even though the
        // parent can be listed and entered.
        fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        err.clear();
        EXPECT_FALSE(platform::capture_dir((home / "locked" / "in").string(), &folder, &err));
        EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
        // Write permission is needed again for TearDown to delete anything inside this folder.
        fs::permissions(home / "locked", fs::perms::owner_all);
    }
}

TEST_F(CaptureFolder, FreshNamesTakeTheLowestFreeNumber) {
    std::string path, err;
    const std::string folder = home.string();
    ASSERT_TRUE(platform::fresh_capture_path(folder, "screenshot", ".png", &path, &err)) << err;
    EXPECT_EQ(path, folder + "/screenshot-0001.png");
    std::ofstream(folder + "/screenshot-0001.png") << "x";
    fs::create_directory(folder + "/screenshot-0002.png");  // anything of that name is taken
    // The link's target does not exist, so a check that follows links would take 0003 for free;
    // the expected 0004 requires looking at the link itself.
    fs::create_symlink("nowhere", folder + "/screenshot-0003.png");
    ASSERT_TRUE(platform::fresh_capture_path(folder, "screenshot", ".png", &path, &err)) << err;
    EXPECT_EQ(path, folder + "/screenshot-0004.png");
    // Numbers taken by screenshots don't count for another stem and extension, so this starts at
    // 0001 again.
    ASSERT_TRUE(platform::fresh_capture_path(folder, "recording", ".gif", &path, &err)) << err;
    EXPECT_EQ(path, folder + "/recording-0001.gif");
}
