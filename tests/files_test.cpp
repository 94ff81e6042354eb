// Files the program reads besides the data (split files) and every file it writes: reads that
// never block or grow without bound, writes that never lose the file they replace.
#include "data/files.h"
#include "data/foldsplit.h"
#include "data/splitfile.h"
#include "testutil.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The limit of 1 MiB is far above anything these tests write.
std::string readAll(const std::string& path) { return readSmallFile(path, 1 << 20); }

struct SplitCase {
    const char* name;
    std::string text;
    int objects;
    std::string error; // empty: the text is a split
    int line;
    std::string token;
    int folds = 0; // of the split, where the case is about their count
};

std::vector<SplitCase> splitCases()
{
    // A fold holds objects / folds numbers, rounded down: 5 objects on two lines need 2 each, and
    // object 3 is in none. Blank lines count as folds only where that size is 0, as for 2 objects
    // on 3 lines. With 3 objects on 3 lines it would be 1, so the blanks are skipped and no fold
    // is found. The text with a NUL gives its length, 9, since a plain literal would end at the
    // NUL.
    return {
        {"TwoFolds", "1 2\n3 4\n", 4, "", 0, ""},
        {"RemainderInNoFold", "5 1\n2 4\n", 5, "", 0, ""},
        {"BlanksTabsCrLfAndEmptyLines", "\n  1\t2 \r\n\r\n3 4\r\n\n", 4, "", 0, ""},
        {"SixFolds", "1\n2\n3\n4\n5\n6\n", 6, "", 0, ""},
        {"Empty", "", 4, "Expected 2 to 6 fold lines, found 0.", 0, ""},
        {"OneFold", "1 2 3 4\n", 4, "Expected 2 to 6 fold lines, found 1.", 0, ""},
        {"SevenFolds", "1\n2\n3\n4\n5\n6\n7\n", 7, "More than 6 fold lines.", 7, ""},
        {"WordToken", "1 2\n3 x\n", 4, "Not an object number from 1 to 4.", 2, "x"},
        {"ZeroObject", "0 2\n3 4\n", 4, "Not an object number from 1 to 4.", 1, "0"},
        {"BeyondObjects", "1 2\n3 5\n", 4, "Not an object number from 1 to 4.", 2, "5"},
        {"TwoSigns", "+-1 2\n3 4\n", 4, "Not an object number from 1 to 4.", 1, "+-1"},
        {"ShortLine", "1 2\n3\n", 4,
         "The line holds 1 object numbers; each of 2 folds of 4 objects holds 2.", 2, ""},
        {"RepeatedObject", "1 2\n3 1\n", 4, "Object 1 appears twice.", 2, "1"},
        {"NulBytesSeparate", std::string("1\0 2\n3 4\n", 9), 4, "", 0, ""},
        // Fewer objects than folds: every fold empty, a line each, as formatSplit writes them.
        {"EmptyFoldsOfFewObjects", "\n\n\n", 2, "", 0, "", 3},
        {"EmptyFoldsBlankLines", " \r\n\t\n", 1, "", 0, "", 2},
        {"EmptyLinesOfEnoughObjects", "\n\n\n", 3, "Expected 2 to 6 fold lines, found 0.", 0, ""},
        {"SevenEmptyLines", "\n\n\n\n\n\n\n", 2, "Expected 2 to 6 fold lines, found 0.", 0, ""},
    };
}

// GoogleTest finds this by argument type and prints the name instead of the bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, ParsesOrNamesThePlace)
{
    // Both outcomes go through one body. An accepted text must have an empty expected error, and a
    // text rejected against expectation fails when its message is compared with the empty string.
    const SplitCase& c = GetParam();
    try {
        const FoldSplit split = parseSplit(c.text, c.objects);
        EXPECT_EQ(c.error, "") << "accepted";
        if (c.folds > 0) {
            EXPECT_EQ(int(split.size()), c.folds);
        }
        // Writing the split and parsing it again must give the same folds, empty ones included.
        EXPECT_EQ(parseSplit(formatSplit(split), c.objects), split);
    } catch (const SplitError& e) {
        EXPECT_EQ(e.what(), c.error);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.token, c.token);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Texts, SplitTable, ::testing::ValuesIn(splitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SplitFile, RefusesWhatIsNoSmallRegularFileWithoutWaiting)
{
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo").string();
    // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = (dir.path() / "big.txt").string();
    fs::resize_file(dir.write("big.txt", ""), 100 << 20); // sparse: costs no disk
    // /dev/zero never reaches an end, so a reader without a type check or a limit would not stop.
    // The reasons are compared word for word.
    const std::pair<std::string, std::string> cases[] = {
        {(dir.path() / "missing.txt").string(), "File not found."},
        {dir.path().string(), "Is a directory."},
        {fifo, "Not a regular file."},
        {"/dev/zero", "Not a regular file."},
        {big, "File too large (over 65536 bytes)."},
    };
    for (const auto& [path, reason] : cases) {
        try {
            // The object count has no influence here, as every path is refused before there is
            // text to parse.
            readSplitFile(path, 270);
            ADD_FAILURE() << path << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), reason) << path;
        }
    }
}

TEST(Split, DrawnDealAndAppliedDealFillTheSameTables)
{
    auto drawn = std::make_unique<Workspace>();
    drawn->FAttrCount = 2;
    for (int o = 1; o <= 7; ++o) {
        drawn->FRawData(o, 1) = o;
        // The second attribute is the negated object number, so a value tells both its object and
        // its attribute.
        drawn->FRawData(o, 2) = -o;
        drawn->FRawLabels[o] = 1 + o % 2;
    }
    // Copied before the deal, so both workspaces share the raw data and only the fold tables are
    // filled in different ways.
    auto applied = std::make_unique<Workspace>(*drawn);
    std::mt19937 rng(5);
    const FoldSplit split = splitFolds(*drawn, 7, 3, rng);
    ASSERT_EQ(split.size(), 3u);
    // Seven objects in three folds give two each, and one object is in no fold.
    for (const auto& fold : split)
        EXPECT_EQ(fold.size(), 2u);
    applySplit(*applied, split);
    EXPECT_EQ(applied->FFoldSize, 2);
    for (int f = 1; f <= 3; ++f) {
        for (int p = 1; p <= 2; ++p) {
            const int o = split[std::size_t(f - 1)][std::size_t(p - 1)];
            // Indexes are position, attribute and fold. The drawn table is checked on attribute 1
            // and the applied one on attribute 2.
            EXPECT_EQ(drawn->FFoldData(p, 1, f), o);
            EXPECT_EQ(applied->FFoldData(p, 2, f), -o);
            EXPECT_EQ(applied->FFoldLabels(p, f), drawn->FFoldLabels(p, f));
        }
    }
}

// A file size limit makes writes fail as a full disk does, also for root, whom permissions
// do not stop. The process ignores SIGXFSZ meanwhile, so the write fails instead of killing it.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so any regular file written during its lifetime is
    // affected. Keep the scope to the one call under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Ignored before the limit drops, so no write can meet the limit while the signal still
        // kills.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    // Undone in reverse: the limit first, then the handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int);
};

// Sorted because directory iteration has no fixed order. Names starting with a dot are included,
// so a leftover temporary shows up.
std::vector<std::string> namesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFile, ReplacesTheTargetKeepingItsModeAndLinks)
{
    TempDir dir;
    const std::string target = dir.write("out.txt", "old contents\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = (dir.path() / "link.txt").string();
    fs::create_symlink("out.txt", link);

    // Written through the link: the file it points to gets the new contents, and the link itself
    // must remain a link.
    ASSERT_EQ(writeFileReplacing(link, "new\n"), std::nullopt);
    EXPECT_EQ(readAll(target), "new\n");
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.txt", "out.txt"}));

    const std::string fresh = (dir.path() / "fresh.txt").string();
    // No file exists at this path yet, and empty contents must still create one.
    ASSERT_EQ(writeFileReplacing(fresh, ""), std::nullopt);
    EXPECT_EQ(readAll(fresh), "");
}

TEST(WriteFile, FailureLeavesTheTargetAsItWas)
{
    TempDir dir;
    const std::string target = dir.write("out.txt", "old contents\n");
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // 100 bytes against a limit of 8 make the write fail with EFBIG. The inner scope restores
        // the limit before the checks that follow.
        FileSizeLimit limit(8);
        EXPECT_EQ(writeFileReplacing(target, std::string(100, 'x')), std::string(std::strerror(EFBIG)) + ".");
    }
    EXPECT_EQ(readAll(target), "old contents\n");
    EXPECT_EQ(writeFileReplacing(fifo, "x"), "Not a regular file.");
    EXPECT_EQ(writeFileReplacing("/dev/full", "x"), "Not a regular file.");
    EXPECT_EQ(writeFileReplacing(dir.path().string(), "x"), "Is a directory.");
    // The text comes from strerror, so the expectation follows the wording of the system's C
    // library.
    EXPECT_EQ(writeFileReplacing((dir.path() / "no/out.txt").string(), "x"), std::string(std::strerror(ENOENT)) + ".");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"fifo", "out.txt"})); // no temporary left
}

TEST(WriteFile, DanglingLinkCreatesTheFileItNames)
{
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    const fs::path first = dir.path() / "first.txt", second = dir.path() / "sub" / "second.txt";
    fs::create_symlink("sub/second.txt", first); // a link to a link, both relative
    fs::create_symlink("made.txt", second);
    const fs::path loop = dir.path() / "loop.txt";
    // Points to itself, so following it never ends at a file and must be given up with ELOOP.
    fs::create_symlink("loop.txt", loop);

    ASSERT_EQ(writeFileReplacing(first.string(), "new\n"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(first));
    EXPECT_TRUE(fs::is_symlink(second));
    EXPECT_EQ(readAll((dir.path() / "sub" / "made.txt").string()), "new\n");
    EXPECT_EQ(writeFileReplacing(loop.string(), "x"), std::string(std::strerror(ELOOP)) + ".");
    EXPECT_EQ(namesIn(dir.path() / "sub"), (std::vector<std::string>{"made.txt", "second.txt"}));
}

// A killed save leaves its temporary; the next save to that target removes it, but not one a
// running writer holds, nor another target's.
TEST(WriteFile, RemovesTemporariesOfKilledSaves)
{
    TempDir dir;
    const std::string target = dir.write("out.txt", "old\n");
    dir.write(".out.txt.tmp-4000000-0", "left by a killed save");
    const std::string running = dir.write(".out.txt.tmp-4000001-0", "being written");
    // Near misses that must survive: another target's temporary, a suffix without numbers, a
    // temporary of a file itself called out.txt.tmp-1-2, and a name without the leading dot.
    for (const char* other : {".other.txt.tmp-4000000-0", ".out.txt.tmp-x", ".out.txt.tmp-1-2.tmp-3-4", "out.txt.tmp-1-2"})
        dir.write(other, "not a temporary of out.txt");
    // A writer killed while it held its lock: the lock went with it.
    const pid_t killed = ::fork();
    // The child ends by SIGKILL, so it never returns into the test and runs no destructor that
    // would delete the folder.
    if (killed == 0) {
        const int fd = ::open((dir.path() / ".out.txt.tmp-4000002-7").c_str(), O_WRONLY | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waits until the child is gone. Until then its lock might still be held and its file would
    // rightly be kept.
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    // flock belongs to the open file description, so a lock taken here also conflicts with one
    // tried through another open in the same process.
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_EQ(writeFileReplacing(target, "new\n"), std::nullopt);
    ::close(held);
    EXPECT_EQ(readAll(target), "new\n");
    // Gone are the unlocked temporary 4000000-0 and the killed child's 4000002-7. The locked
    // 4000001-0 stays.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".other.txt.tmp-4000000-0", ".out.txt.tmp-1-2.tmp-3-4",
                                                             ".out.txt.tmp-4000001-0", ".out.txt.tmp-x", "out.txt",
                                                             "out.txt.tmp-1-2"}));
}

TEST(SameFile, LinksCountAsTheSameFile)
{
    TempDir dir;
    const std::string a = dir.write("a.tab", "1 1\n");
    // Same contents as a.tab, so the check at the end shows that identity counts and not equal
    // bytes.
    const std::string b = dir.write("b.tab", "1 1\n");
    const fs::path hard = dir.path() / "hard.tab", soft = dir.path() / "soft.tab";
    fs::create_hard_link(a, hard);
    fs::create_symlink("a.tab", soft);
    EXPECT_TRUE(sameFile(a, a));
    EXPECT_TRUE(sameFile(a, hard.string()));
    EXPECT_TRUE(sameFile(soft.string(), a));
    EXPECT_FALSE(sameFile(a, b));
    EXPECT_FALSE(sameFile(a, (dir.path() / "missing").string()));
}

TEST(SamePlace, AlsoWhereNoFileIsYet)
{
    TempDir dir;
    const std::string a = dir.write("a.tab", "1 1\n");
    fs::create_symlink("a.tab", dir.path() / "soft.tab");
    const std::string missing = (dir.path() / "new.ckpt").string();
    EXPECT_TRUE(samePlace(a, (dir.path() / "soft.tab").string()));
    // The two spellings differ and no file exists to compare, so the folder and the name have to
    // decide.
    EXPECT_TRUE(samePlace(missing, (dir.path() / "." / "new.ckpt").string()));
    EXPECT_FALSE(samePlace(missing, a));
    EXPECT_FALSE(samePlace(missing, (dir.path() / "other.ckpt").string()));
}

TEST(FileLock, HeldByOneAtATimeAndRemovedWhenLetGo)
{
    TempDir dir;
    const std::string path = (dir.path() / "x.lock").string();
    FileLock first, second;
    ASSERT_TRUE(first.tryLock(path));
    // Refusal by another holder is a plain false, while a path that cannot serve as a lock file
    // throws, as below.
    EXPECT_FALSE(second.tryLock(path));
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(fs::exists(path));
    first.release();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(second.tryLock(path));
    // Moving hands over the lock without letting it go, so the path is still taken for first.
    FileLock moved = std::move(second);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.tryLock(path));

    // A file this program did not make is neither taken nor removed.
    const std::string foreign = dir.write("data.lock", "1 2 1\n");
    // The file has contents of its own. Throwing instead of returning false tells this apart from
    // a lock held elsewhere.
    EXPECT_THROW(first.tryLock(foreign), FileError);
    EXPECT_EQ(readAll(foreign), "1 2 1\n");
    fs::create_symlink("data.lock", dir.path() / "link.lock");
    EXPECT_THROW(first.tryLock((dir.path() / "link.lock").string()), FileError);
    EXPECT_THROW(first.tryLock(dir.path().string()), FileError);
}

TEST(SaveRefusal, TriesTheFolderAndLeavesNothing)
{
    TempDir dir;
    // No value means that a save may go ahead, here for a file that does not exist yet.
    EXPECT_EQ(saveRefusal((dir.path() / "new.ckpt").string()), std::nullopt);
    EXPECT_EQ(saveRefusal((dir.path() / "no/new.ckpt").string()), std::string(std::strerror(ENOENT)) + ".");
    EXPECT_EQ(saveRefusal(dir.path().string()), "Is a directory.");
    // The accepted check must not leave the file it asked about, nor a temporary.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

} // namespace
} // namespace brevold
