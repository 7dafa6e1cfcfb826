// test_outputs.cpp — every tool's output files in hostile places (a full filesystem, a full
// device and links to it, a read-only directory, a FIFO, standard output), and every tool's
// command line: nothing destroyed, nothing half-written left behind, one line and status 1
// for a failure (a file-size limit, a failed rename or close included), --help and unknown
// options answered alike.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "platform/media.h"
#include "support/hostile.h"
#include "support/iff_encode.h"

namespace fs = std::filesystem;
using hostile::quote;

namespace {

// Commands run with a test's temporary directory as the current one, so tools are named through
// this prefix while inputs and most outputs stay relative to that directory.
const std::string bin = BINARY_DIR;

// A small picture of each kind the tools read, in dir/in.
void MakeInputs(const fs::path& dir) {
    fs::create_directories(dir / "in");
    // Six columns by four rows, with indices cycling 0 to 3 so that each one falls inside the
    // four-colour maps below; row 0 is 0 1 2 3 0 1 and row 1 goes on with 2 3 0 1 2 3.
    uint8_t px[6 * 4];
    for (int i = 0; i < 24; i++) px[i] = static_cast<uint8_t>(i % 4);
    // The twelve map bytes are four RGB entries: black, then red, green and blue, each at level
    // 63.
    const iff_test::Bytes iff = iff_test::pbm_file(px, 6, 4, {0, 0, 0, 63, 0, 0, 0, 63, 0, 0, 0, 63});
    hostile::put(dir / "in" / "pic.iff", std::string(iff.begin(), iff.end()));
    int err = 0;
    GifFileType* gif = EGifOpenFileName((dir / "in" / "a.gif").c_str(), false, &err);
    // ASSERT macros need a function returning void, and a failure here ends this helper only, not
    // the test that called it.
    ASSERT_NE(gif, nullptr);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // giflib wants the screen descriptor first, then the image descriptor, then exactly 6 x 4
    // pixels. The image passes no map of its own, so it uses the screen's.
    EGifPutScreenDesc(gif, 6, 4, 2, 0, map);
    EGifPutImageDesc(gif, 0, 0, 6, 4, false, nullptr);
    for (int y = 0; y < 4; y++) EGifPutLine(gif, px + 6 * y, 6);
    // giflib made its own copy of the map for the screen descriptor, so this one still has to be
    // freed here.
    GifFreeMapObject(map);
    // Closing writes the GIF's trailer, so the file is complete only once this has succeeded.
    ASSERT_NE(EGifCloseFile(gif, &err), GIF_ERROR);
    // giflib creates its file for the owner alone. Adding the read bits lets a command that runs
    // as another user open it too.
    fs::permissions(dir / "in" / "a.gif", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    // 768 bytes are 256 colours of three components, and the % 64 below keeps each component
    // within 0 to 63.
    std::vector<uint8_t> frame(64000), dac(768);
    for (size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>(i % 251);
    for (size_t i = 0; i < dac.size(); i++) dac[i] = static_cast<uint8_t>(i % 64);
    std::string error;
    ASSERT_TRUE(platform::write_png((dir / "in" / "frame.png").string(), frame.data(), dac.data(), &error)) << error;
}

// The tools that write one file, each as a command line given its output path.
struct Tool {
    // Serves as the executable's name, as the prefix expected on its error lines and as part of
    // the temporary directory's name, so the three must agree.
    const char* name;
    // The path is quoted for the shell but otherwise passed as given, and the tests expect error
    // lines to repeat it in that same form.
    std::function<std::string(const std::string& out)> command;
};
// A tool added here goes through each test that loops over the table. gifcat takes its output
// before its inputs, and gets the same GIF twice so that it has something to join; mkheight needs
// no input.
const Tool file_tools[] = {
    {"iff2png", [](const std::string& out) { return quote(bin + "/iff2png") + " in/pic.iff " + quote(out); }},
    {"gifcat", [](const std::string& out) { return quote(bin + "/gifcat") + " " + quote(out) + " in/a.gif in/a.gif"; }},
    {"mkheight", [](const std::string& out) { return quote(bin + "/mkheight") + " " + quote(out); }},
    {"mkicon", [](const std::string& out) { return quote(bin + "/mkicon") + " in/frame.png " + quote(out); }},
};

// Builds the whole expected stderr, newline included, so an exact comparison also rejects extra
// lines. For mkicon, "create", adir and EISDIR it gives "mkicon: cannot create 'adir': Is a
// directory".
std::string OneLine(const char* tool, const char* what, const fs::path& path, const std::string& reason) {
    return std::string(tool) + ": cannot " + what + " '" + path.string() + "': " + reason + "\n";
}

// symlink_status looks at the link itself. Plain status would follow it and could not tell a kept
// link from a file put in its place.
bool IsLink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }
bool IsDevice(const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); }

}  // namespace

TEST(Outputs, CompleteFileUnderItsNameAndNothingElse) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("good-") + t.name);
        MakeInputs(dir.path);
        hostile::put(dir / "old.out", "an older file");
        // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so a
        // replacement that forgot to copy the mode would show.
        fs::permissions(dir / "old.out", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        for (const char* name : {"new.out", "old.out"}) {
            const hostile::Run r = hostile::shell(dir.path, t.command(name));
            EXPECT_EQ(r.status, 0) << t.name << " " << name << ": " << r.err;
            // The old text is 13 bytes long, so an old.out left untouched fails this check as
            // well.
            EXPECT_GT(fs::file_size(dir / name), 16u) << t.name;
        }
        // Both runs read the same inputs, so the bytes may depend neither on the output's name nor
        // on whether the file existed.
        EXPECT_EQ(hostile::slurp(dir / "new.out"), hostile::slurp(dir / "old.out")) << t.name;
        EXPECT_EQ(fs::status(dir / "old.out").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << t.name << ": a file replaced keeps its permissions";
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"in", "new.out", "old.out"})) << t.name;
    }
}

TEST(Outputs, FullFilesystemKeepsTheOldFileAndLeavesNoPart) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("full-") + t.name);
        MakeInputs(dir.path);
        hostile::FullDir full(dir / "full", {{"old.out", "an older file"}});
        // Taken after FullDir has set itself up, so anything it put there itself counts as present
        // before the tools run.
        const std::vector<std::string> before = hostile::listing(full.path);
        for (const char* name : {"new.out", "old.out"}) {
            const fs::path out = full.path / name;
            const hostile::Run r = hostile::shell(dir.path, full.shell_prefix + t.command(out));
            EXPECT_EQ(r.status, 1) << t.name << " " << name;
            // The expected reason comes from the helper that produced the full directory, so this
            // test does not tie itself to one errno.
            EXPECT_EQ(r.err, OneLine(t.name, "write", out, full.reason)) << t.name;
        }
        EXPECT_EQ(hostile::listing(full.path), before) << t.name << ": no new file, no temporary";
        EXPECT_EQ(hostile::slurp(full.path / "old.out"), "an older file") << t.name;
    }
}

// The last steps of writing fail: a file-size limit (ulimit -f, SIGXFSZ as the program
// finds it), the rename into place or the close of the temporary (made to fail with EIO by the
// fail_calls library). One line, status 1, the old file kept, no part left.
TEST(Outputs, SizeLimitAndFailedRenameOrCloseKeepTheOldFileAndSaySo) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("last-steps-") + t.name);
        MakeInputs(dir.path);
        hostile::put(dir / "old.out", "an older file");
        // old.out is written once per tool, outside this loop, so each case starts from what the
        // one before it left and depends on the file having survived.
        for (const auto& c : hostile::failing_last_steps(FAIL_CALLS, "old.out")) {
            const std::string what = std::string(t.name) + " after " + c.shell_prefix;
            const hostile::Run r = hostile::shell(dir.path, c.shell_prefix + t.command("old.out"));
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, OneLine(t.name, "write", "old.out", std::strerror(c.err))) << what;
            EXPECT_EQ(hostile::slurp(dir / "old.out"), "an older file") << what;
            EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"in", "old.out"})) << what;
        }
    }
}

TEST(Outputs, DevicesLinksToThemAndStandardOutputAreWrittenStraightAndKept) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("device-") + t.name);
        MakeInputs(dir.path);
        // GTEST_SKIP returns from the whole test, so without the right to make a device no tool is
        // tried at all.
        if (!hostile::make_full_device(dir / "full")) GTEST_SKIP() << "making a device needs root";
        fs::create_symlink("full", dir / "link");
        fs::create_symlink("/proc/self/fd/1", dir / "stdout");  // what /dev/stdout is
        // An empty redirect makes the tool open the device by name or through the link. The others
        // have the shell open it as descriptor 1 and give the tool a path leading there; the last
        // also reaches it through the link.
        const struct {
            std::string path, redirect;
        } cases[] = {
            {"full", ""}, {"link", ""}, {"stdout", " >full"}, {"/dev/fd/1", " >full"}, {"/proc/self/fd/1", " >link"},
        };
        for (const auto& c : cases) {
            const hostile::Run r = hostile::shell(dir.path, t.command(c.path) + c.redirect);
            EXPECT_EQ(r.status, 1) << t.name << " " << c.path;
            // The message has to name the path from the command line, not the device it resolves
            // to.
            EXPECT_EQ(r.err, OneLine(t.name, "write", c.path, std::strerror(ENOSPC))) << t.name;
            // A tool that renamed a temporary onto its output would replace the device or link
            // with a regular file, which these three checks would catch.
            EXPECT_TRUE(IsDevice(dir / "full")) << t.name << " " << c.path;
            EXPECT_TRUE(IsLink(dir / "link")) << t.name << " " << c.path;
            EXPECT_TRUE(IsLink(dir / "stdout")) << t.name << " " << c.path;
        }
        EXPECT_EQ(hostile::listing(dir.path), (std::vector<std::string>{"full", "in", "link", "stdout"})) << t.name;
    }
}

TEST(Outputs, StandardOutputFifoAndLinkToAFileGetTheWholeOutput) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("straight-") + t.name);
        MakeInputs(dir.path);
        // This ordinary run supplies the reference for all the cases below, so its failure ends
        // the test.
        ASSERT_EQ(hostile::shell(dir.path, t.command("want.out")).status, 0);
        const std::string want = hostile::slurp(dir / "want.out");
        ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
        fs::create_symlink("/proc/self/fd/1", dir / "stdout");
        fs::create_symlink("real.out", dir / "link");
        hostile::put(dir / "real.out", "an older file");
        // The tool must carry on after this prefix: truncating the file behind standard output
        // would lose it.
        hostile::put(dir / "appended.out", "kept: ");
        // In the FIFO case the reader goes to the background first, because opening a FIFO for
        // writing blocks until someone reads. The final wait lets cat finish, so got.out is not
        // compared while still partly written.
        const struct {
            std::string command, result;
            std::string expect;
        } cases[] = {
            {"cat fifo >got.out & " + t.command("fifo") + "; wait", "got.out", want},
            {t.command("stdout") + " >got.out", "got.out", want},
            {t.command("/dev/stdout") + " >>appended.out", "appended.out", "kept: " + want},
            {t.command("link"), "real.out", want},
        };
        for (const auto& c : cases) {
            // Two cases share got.out, and removing it keeps one case's result from passing as the
            // next one's.
            fs::remove(dir / "got.out");
            const hostile::Run r = hostile::shell(dir.path, c.command);
            EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
            // Comparing inside the expression makes a failure print false instead of two binary
            // files.
            EXPECT_EQ(hostile::slurp(dir / c.result) == c.expect, true) << c.command;
        }
        EXPECT_TRUE(fs::is_fifo(dir / "fifo")) << t.name;
        EXPECT_TRUE(IsLink(dir / "stdout") && IsLink(dir / "link")) << t.name;
    }
}

TEST(Outputs, ReadOnlyDirectoryOrDirectoryAsOutputCreatesNothing) {
    for (const Tool& t : file_tools) {
        hostile::TempDir dir(std::string("readonly-") + t.name);
        MakeInputs(dir.path);
        hostile::ReadOnlyDir ro(dir / "ro", bin + "/" + t.name);
        const fs::path out = ro.path / "new.out";
        hostile::Run r = hostile::shell(dir.path, ro.shell_prefix + t.command(out));
        EXPECT_EQ(r.status, 1) << t.name;
        // The verb is "create", not "write", because the failure comes before a single byte could
        // be written.
        EXPECT_EQ(r.err, OneLine(t.name, "create", out, ro.reason)) << t.name;
        EXPECT_TRUE(hostile::listing(ro.path).empty()) << t.name;
        fs::create_directory(dir / "adir");
        r = hostile::shell(dir.path, t.command("adir"));
        EXPECT_EQ(r.status, 1) << t.name;
        EXPECT_EQ(r.err, OneLine(t.name, "create", "adir", std::strerror(EISDIR))) << t.name;
        EXPECT_TRUE(fs::is_directory(dir / "adir") && hostile::listing(dir / "adir").empty()) << t.name;
    }
}

// mkmeshes writes three sources into a directory; each is whole or absent.
TEST(Outputs, MeshSourcesAreWholeOrAbsent) {
    hostile::TempDir dir("meshes");
    const std::string tool = quote(bin + "/mkmeshes") + " ";
    fs::create_directory(dir / "out");
    hostile::Run r = hostile::shell(dir.path, tool + "out");
    ASSERT_EQ(r.status, 0) << r.err;
    // The generated sources must equal those kept under demo/objects byte for byte, so a change to
    // the generator's output has to be matched there.
    for (const char* name : {"face", "qorm", "duck"})
        EXPECT_EQ(hostile::slurp(dir / "out" / (std::string(name) + ".cpp")),
                  hostile::slurp(fs::path(SOURCE_DIR) / "demo" / "objects" / (std::string(name) + ".cpp")))
            << name;
    hostile::FullDir full(dir / "full");
    const std::vector<std::string> before = hostile::listing(full.path);
    r = hostile::shell(dir.path, full.shell_prefix + tool + quote(full.path.string()));
    EXPECT_EQ(r.status, 1);
    // mkmeshes may print other lines before its error, so only the last is compared, with its
    // newline put back. The emptiness check must come first, since back() on an empty vector is
    // undefined.
    const std::vector<std::string> said = hostile::lines(r.err);
    ASSERT_FALSE(said.empty());
    // face.cpp is expected in the message, so it has to be the first file whose writing fails.
    EXPECT_EQ(said.back() + "\n", OneLine("mkmeshes", "write", full.path / "face.cpp", full.reason));
    EXPECT_EQ(hostile::listing(full.path), before);
    hostile::ReadOnlyDir ro(dir / "ro", bin + "/mkmeshes");
    r = hostile::shell(dir.path, ro.shell_prefix + tool + quote(ro.path.string()));
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(hostile::lines(r.err).empty());
    EXPECT_EQ(hostile::lines(r.err).back() + "\n", OneLine("mkmeshes", "create", ro.path / "face.cpp", ro.reason));
    EXPECT_TRUE(hostile::listing(ro.path).empty());
}

// An empty directory name is refused as bad usage, as the demo refuses one, before anything
// is written (joined with the file names it would name the root's files).
TEST(Outputs, MeshSourcesRefuseAnEmptyDirectoryName) {
    hostile::TempDir dir("meshes-empty");
    // Recorded before the run, so files that already lay in the root directory are not blamed on
    // the tool.
    const bool existed = fs::exists("/face.cpp") || fs::exists("/qorm.cpp") || fs::exists("/duck.cpp");
    // The quotes make the shell pass an empty argument; without them there would be no argument at
    // all.
    const hostile::Run r = hostile::shell(dir.path, quote(bin + "/mkmeshes") + " ''");
    // Status 2 marks bad usage, whereas a failure to create or write gives 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mkmeshes: DIR: expected a directory name, got ''\nTry 'mkmeshes --help'.\n");
    EXPECT_TRUE(hostile::listing(dir.path).empty());
    if (!existed) {
        EXPECT_FALSE(fs::exists("/face.cpp") || fs::exists("/qorm.cpp") || fs::exists("/duck.cpp"));
    }
}

TEST(Outputs, EveryToolAnswersHelpAndRefusesUnknownOptions) {
    hostile::TempDir dir("options");
    for (const char* name : {"iff2png", "gifcat", "mkheight", "mkmeshes", "mkicon"}) {
        const std::string tool = quote(bin + "/" + name);
        hostile::Run r = hostile::shell(dir.path, tool + " --help");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_NE(r.out.find("Usage: "), std::string::npos) << name;
        EXPECT_EQ(r.err, "") << name;
        for (const char* bad : {"--bogus", "-q"}) {
            // The operands x and y are there so that the refusal is due to the option and not to
            // missing arguments.
            r = hostile::shell(dir.path, tool + " " + bad + " x y");
            EXPECT_EQ(r.status, 2) << name << " " << bad;
            EXPECT_EQ(r.out, "") << name;
            EXPECT_EQ(r.err, std::string(name) + ": unknown option '" + bad + "'\nTry '" + name + " --help'.\n");
        }
        r = hostile::shell(dir.path, tool);
        EXPECT_EQ(r.status, 2) << name;
        // Without arguments the complaint differs from tool to tool, so only its length of two
        // lines is fixed.
        EXPECT_EQ(hostile::lines(r.err).size(), 2u) << r.err;
        EXPECT_TRUE(hostile::listing(dir.path).empty()) << name << " wrote something";
    }
}

// Inputs gifcat cannot read: one line naming the file and the reason in words (the errno
// text where the system gave one), never a null reason, and no output.
TEST(Outputs, GifcatNamesWhyAnInputCannotBeRead) {
    hostile::TempDir dir("gifcat-inputs");
    MakeInputs(dir.path);
    // The header and screen descriptor take 13 bytes and the four colours 12 more, so the image
    // descriptor spans bytes 25 to 34. A cut at 16 leaves one colour, and a cut at 30 half the
    // descriptor. Dropping the last 4 bytes removes the trailer, the block terminator and two
    // bytes of picture data.
    const std::string whole = hostile::slurp(dir / "in" / "a.gif");
    // Cut in its colour table, in the image descriptor, in the picture data.
    hostile::put(dir / "in" / "cut1.gif", whole.substr(0, 16));
    hostile::put(dir / "in" / "cut2.gif", whole.substr(0, 30));
    hostile::put(dir / "in" / "cut3.gif", whole.substr(0, whole.size() - 4));
    hostile::put(dir / "in" / "junk.gif", "not a picture");
    ASSERT_EQ(mkfifo((dir / "in" / "fifo.gif").c_str(), 0600), 0);  // nobody writes to it: no wait in open()
    const struct {
        const char* input;
        // Held as a string because strerror may reuse its buffer, and the table keeps the results
        // of two calls.
        std::string reason;
    } cases[] = {
        {"in/absent.gif", std::strerror(ENOENT)},
        {"in", std::strerror(EISDIR)},
        {"in/cut1.gif", "the file is damaged or ends early"},
        {"in/cut2.gif", "the file is damaged or ends early"},
        {"in/cut3.gif", "the file is damaged or ends early"},
        {"in/junk.gif", "Data is not in GIF format"},
        {"in/fifo.gif", "it is a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        // The good in/a.gif comes first, so the bad input is met after one has been accepted, and
        // out.gif must still not appear. The timeout turns a hang, such as waiting on the FIFO,
        // into a status other than 1.
        const hostile::Run r =
            hostile::shell(dir.path, "timeout 20 " + quote(bin + "/gifcat") + " out.gif in/a.gif " + quote(c.input));
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.err, "gifcat: cannot read '" + std::string(c.input) + "': " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.gif")) << c.input;
    }
}
