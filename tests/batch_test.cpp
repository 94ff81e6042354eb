// The batch tool as a hostile user meets it: every file it is pointed at, every option text and
// every output that fails. Runs the built program in a scratch folder.
#include "batch/batchcommon.h"
#include "batch/batchoptions.h"
#include "batch/subsetoptions.h"
#include "batchrun.h"
#include "search/checkpoint.h"
#include "testutil.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <sys/stat.h>

#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using brevold::test::Result;
using brevold::test::runBatch;
using brevold::test::slurp;
using brevold::test::startBatch;

// The text without the duration lines, which differ from run to run.
std::string withoutTimes(std::string s)
{
    // Erases from the label up to the line break, which stays, so the two texts compared keep the
    // same number of lines. Without a line break after it, the text is cut to its end.
    for (std::size_t at = s.find("Czas pracy: "); at != std::string::npos; at = s.find("Czas pracy: ", at + 1))
        s.erase(at, s.find('\n', at) - at);
    return s;
}

// One run of the program and what must hold after it. The cases fill the fields by position, so
// one that needs a late field has to spell out the defaults before it, and a new field belongs at
// the end.
struct HostileCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;          // standard error, exactly; with a trailing "*" only its start
    std::string outHas = {};  // a text standard output must hold
    std::string stdoutTo = {}; // a file standing in for standard output
    // The largest file the run may write, 0 for no limit. SaveSplitOnFullDisk sets it to make a
    // write fail part way with EFBIG, without needing a full disk.
    rlim_t fileSize = 0;
    // Where the run starts, relative to the scratch folder. MissingDefaultFile starts in "empty",
    // where the default data file cannot be found.
    const char* cwd = ".";
    rlim_t memory = 0; // the data segment the run may take; 0: no limit
    std::string creates = {}; // the one file of the names checked that the run writes
    std::string absent = {}; // a file that must not be there after
};

// GoogleTest finds this by the argument's type and prints the case's name with a failure; without
// it the parameter would be shown as raw bytes. It has to stay in the namespace of HostileCase.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Set where the address or thread sanitizer is built in; the case with a memory limit is then
// skipped.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kNotData = "This is the data file; --save-split does not write over it.\n";
std::string kNotCheckpoint(const std::string& option)
{
    return "This is the checkpoint; " + option + " does not write over it.\n";
}
const std::string kCheckpoint =
    brevold::Checkpoint::seal("brevold-checkpoint 2\nchecksum 12\nslots 1 0 2\n0 0 0 0p+0 0 -\n1 0 0 0p+0 0 -\nend\n");

std::vector<HostileCase> hostileCases()
{
    return {
        // 1: the data file is never written over, by any of its names.
        {"SaveSplitOverDataFile", {"--seed", "1", "--save-split", "v.tab", "v.tab"}, 1, "brevold-batch: v.tab: " + kNotData},
        {"SaveSplitThroughSymlink", {"--seed", "1", "--save-split", "link.tab", "v.tab"}, 1, "brevold-batch: link.tab: " + kNotData},
        {"SaveSplitThroughHardLink", {"--seed", "1", "--save-split", "hard.tab", "v.tab"}, 1, "brevold-batch: hard.tab: " + kNotData},
        // 2: a save that fails says so, and leaves the old file.
        {"SaveSplitToDevFull", {"--seed", "1", "--save-split", "/dev/full", "heart.tab"}, 1,
         "brevold-batch: /dev/full: Not a regular file.\n"},
        {"SaveSplitOnFullDisk", {"--seed", "1", "--save-split", "old.txt", "heart.tab"}, 1,
         "brevold-batch: old.txt: " + std::string(std::strerror(EFBIG)) + ".\n", "", "", 64},
        // 3: reads are bounded.
        {"SplitFromDevZero", {"--split", "/dev/zero", "heart.tab"}, 1,
         "brevold-batch: /dev/zero: Not a regular file.\n"},
        {"SplitFromHugeFile", {"--split", "huge.txt", "heart.tab"}, 1,
         "brevold-batch: huge.txt: File too large (over 65536 bytes).\n"},
        // 4: nothing waits for a FIFO.
        {"SplitFromFifo", {"--split", "fifo", "heart.tab"}, 1, "brevold-batch: fifo: Not a regular file.\n"},
        {"SaveSplitToFifo", {"--save-split", "fifo", "heart.tab"}, 1, "brevold-batch: fifo: Not a regular file.\n"},
        // 5: two signs are no number.
        {"KWithTwoSigns", {"--seed", "1", "--k", "+-3", "heart.tab"}, 0, "", "S=1111111111111  K=5 "},
        {"LabelWithTwoSigns", {"lab.tab"}, 1, "brevold-batch: lab.tab: Invalid numeric input. Line 2: \"+-1\".\n"},
        // The limits' Polish texts end without a full stop; their place follows in Polish.
        {"LabelBeyondClasses", {"label7.tab"}, 1,
         "brevold-batch: label7.tab: Etykiety klas muszą być liczbami od 1 do liczby klas (3), napotkano: 7. Wiersz 3.\n"},
        // 6: a failing standard output is reported when it fails.
        {"ReportToDevFull", {"--k", "3", "heart.tab"}, 1, "brevold-batch: standard output: No space left on device.\n",
         "", "/dev/full"},
        {"HelpToDevFull", {"--help"}, 1, "brevold-batch: standard output: No space left on device.\n", "", "/dev/full"},
        {"VersionToDevFull", {"--version"}, 1, "brevold-batch: standard output: No space left on device.\n", "",
         "/dev/full"},
        // 7 and 8: errors name file, line and token; input files are no usage errors.
        {"MissingDefaultFile", {"--seed", "1"}, 1, "brevold-batch: heart_disease.tab: File not found.\n", "", "", 0, "empty"},
        {"DecimalComma", {"comma.tab"}, 1,
         "brevold-batch: comma.tab: Invalid numeric input. Line 2: \"4,5\". The data file takes a point as the "
         "decimal separator (1.5, not 1,5).\n"},
        {"SplitWithBadToken", {"--split", "bad_split.txt", "heart.tab"}, 1,
         "brevold-batch: bad_split.txt: Not an object number from 1 to 270. Line 2: \"x\".\n"},
        {"SplitNameWithControls", {"--split", "a\nb\x1b[2J.txt", "heart.tab"}, 1,
         "brevold-batch: a\\nb\\x1B[2J.txt: File not found.\n"},
        {"SplitIsDirectory", {"--split", "empty", "heart.tab"}, 1, "brevold-batch: empty: Is a directory.\n"},
        {"SplitOfOtherFoldCount", {"--folds", "3", "--split", "split2.txt", "heart.tab"}, 1,
         "brevold-batch: split2.txt: The file holds 2 folds but --folds says 3.\n"},
        // 9: a search out of range is refused before any run.
        {"SearchOverThirtyOneAttributes", {"--search", "fixed", "wide.tab"}, 1,
         "brevold-batch: wide.tab: Maksymalna liczba atrybutow dla przeszukiwania wynosi: 31. A narrower range takes "
         "any number of attributes: narrow it with --max-attrs, --require or --exclude.\n"},
        // 10: options follow the one integer rule; "--" ends them.
        {"FoldsWithBlank", {"--folds", " 3", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 6, got \" 3\"\n\nLoads*"},
        {"SeedWithBlank", {"--seed", " 5", "heart.tab"}, 2,
         "brevold-batch: --seed: expected a whole number from 0 to 4294967295, got \" 5\"\n\nLoads*"},
        {"FoldsWithControls", {"--folds", "3\n\x1b[2J", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 6, got \"3\\n\\x1B[2J\"\n\nLoads*"},
        // The fold range is the protocol's, wherever --protocol stands.
        {"FoldsAboveKFoldRange", {"--folds", "101", "--protocol", "kfold", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 100, got \"101\"\n\nLoads*"},
        {"FoldsWordBeforeKFold", {"--folds", "x", "--protocol", "kfold", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 100, got \"x\"\n\nLoads*"},
        {"FoldsAboveRangeAfterKFold", {"--protocol", "kfold", "--folds", "0", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 100, got \"0\"\n\nLoads*"},
        {"EvenFoldsPastTheObjects", {"--protocol", "kfold", "--folds", "7", "lab6.tab"}, 1,
         "brevold-batch: lab6.tab: The data holds 6 objects, fewer than --folds 7: kfold deals at most one fold "
         "per object.\n"},
        {"FoldsSevenWithoutKFold", {"--folds", "7", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 6, got \"7\"\n\nLoads*"},
        {"FoldsElevenWithoutKFold", {"--folds", "11", "heart.tab"}, 2,
         "brevold-batch: --folds: expected a whole number from 2 to 6, got \"11\"\n\nLoads*"},
        {"SlotsNotPowerOfTwo", {"--slots", "3", "heart.tab"}, 2,
         "brevold-batch: --slots: expected a power of two, got 3\n\nLoads*"},
        // 11: machine-readable output: what it cannot hold is refused, a failed write reported.
        {"ConfusionWithSweep", {"--confusion", "--sweep", "heart.tab"}, 2,
         "brevold-batch: --confusion: counted for the fixed-K run only, not with --sweep\n\nLoads*"},
        // Repeats deal a split each: a fixed split or one search cannot be repeated.
        {"RepeatWithSplit", {"--repeat", "2", "--split", "split2.txt", "heart.tab"}, 2,
         "brevold-batch: --repeat: deals a split per repeat, not with --split, whose split is fixed\n\nLoads*"},
        {"RepeatWithSaveSplit", {"--repeat", "2", "--save-split", "s.txt", "heart.tab"}, 2,
         "brevold-batch: --repeat: deals a split per repeat, not with --save-split, which writes one\n\nLoads*",
         "", "", 0, ".", 0, "", "s.txt"},
        {"RepeatWithSearch", {"--repeat", "2", "--search", "fixed", "heart.tab"}, 2,
         "brevold-batch: --repeat: not with --search, which searches the sets of one split\n\nLoads*"},
        {"RepeatZero", {"--repeat", "0", "heart.tab"}, 2,
         "brevold-batch: --repeat: expected a whole number from 1 to 1000, got \"0\"\n\nLoads*"},
        {"RepeatHuge", {"--repeat", "1001", "heart.tab"}, 2,
         "brevold-batch: --repeat: expected a whole number from 1 to 1000, got \"1001\"\n\nLoads*"},
        {"RepeatOnceWithSplit", {"--repeat", "1", "--split", "split2.txt", "heart.tab"}, 0, "", "ACC sr.="},
        {"CsvWithSearch", {"--format", "csv", "--search", "fixed", "heart.tab"}, 2,
         "brevold-batch: --format csv holds the accuracy table only, not --search (use json)\n\nLoads*"},
        {"UnknownFormat", {"--format", "xml", "heart.tab"}, 2,
         "brevold-batch: --format: expected text|json|csv, got \"xml\"\n\nLoads*"},
        {"JsonToDevFull", {"--format", "json", "--k", "3", "heart.tab"}, 1,
         "brevold-batch: standard output: No space left on device.\n", "", "/dev/full"},
        {"JsonOfFileNameNotUtf8", {"--format", "json", "--seed", "1", "h\xf3.tab"}, 0, "",
         "\"file\":\"h\xef\xbf\xbd.tab\""},
        {"DashFileAfterDoubleDash", {"--seed", "1", "--", "-x.tab"}, 0, "", "ACC sr.="},
        {"DashFileWithoutDoubleDash", {"--seed", "1", "-x.tab"}, 2, "brevold-batch: The following argument was not expected: -x.tab\n\nLoads*"},
        // 12: a checkpoint is no other option's target, and neither the data nor the split it
        // is read with, by any of their names, also before it exists.
        {"SaveSplitOverCheckpoint", {"--seed", "1", "--save-split", "c.ckpt", "--search", "fixed", "--checkpoint", "c.ckpt", "heart.tab"}, 1,
         "brevold-batch: c.ckpt: " + kNotCheckpoint("--save-split")},
        {"SaveSplitOverCheckpointToCome", {"--seed", "1", "--save-split", "new.ckpt", "--search", "fixed", "--checkpoint", "./new.ckpt", "heart.tab"}, 1,
         "brevold-batch: new.ckpt: " + kNotCheckpoint("--save-split"), "", "", 0, ".", 0, "", "new.ckpt"},
        {"ConvertOverCheckpoint", {"--convert", "c.ckpt", "--checkpoint", "c.ckpt", "heart.tab"}, 2,
         "brevold-batch: --checkpoint: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"CheckpointIsDataFile", {"--seed", "1", "--search", "fixed", "--checkpoint", "v.tab", "v.tab"}, 1,
         "brevold-batch: v.tab: This is the data file; --checkpoint does not write over it.\n"},
        {"CheckpointIsDataFileByLink", {"--seed", "1", "--search", "fixed", "--checkpoint", "link.tab", "v.tab"}, 1,
         "brevold-batch: link.tab: This is the data file; --checkpoint does not write over it.\n"},
        {"CheckpointIsSplitFile", {"--split", "split2.txt", "--search", "fixed", "--checkpoint", "split2.txt", "heart.tab"}, 1,
         "brevold-batch: split2.txt: This is the split file; --checkpoint does not write over it.\n"},
        // 13: a checkpoint that cannot be taken up or saved, and a standard output that fails,
        // are refused before the first report line and before any search.
        {"CorruptCheckpoint", {"--seed", "1", "--search", "fixed", "--checkpoint", "bad.ckpt", "heart.tab"}, 1,
         "brevold-batch: bad.ckpt: Not a checkpoint of this program. Line 1.\n"},
        {"ForgedAccuracyInCheckpoint", {"--seed", "1", "--search", "fixed", "--checkpoint", "forged.ckpt", "heart.tab"}, 1,
         "brevold-batch: forged.ckpt: Not an accuracy from 0 to 1: \"1p+1\". Line 4.\n"},
        {"CheckpointOfAnEarlierVersion", {"--seed", "1", "--search", "fixed", "--checkpoint", "old.ckpt", "heart.tab"}, 1,
         "brevold-batch: old.ckpt: A checkpoint of an earlier version of this program, whose every-K ranked lists "
         "held a subset once per K and whose lines carry no checksums; delete it to start the search afresh. Line 1.\n"},
        {"DamagedCheckpoint", {"--seed", "1", "--search", "fixed", "--checkpoint", "damaged.ckpt", "heart.tab"}, 1,
         "brevold-batch: damaged.ckpt: The line does not match its checksum: the checkpoint is damaged. Line 5.\n"},
        {"CheckpointOfAnotherSearch", {"--seed", "1", "--search", "fixed", "--slots", "2", "--checkpoint", "other.ckpt", "heart.tab"}, 1,
         "brevold-batch: other.ckpt: The checkpoint is of another search (other data, split, options or slot count).\n"},
        {"CheckpointInMissingFolder", {"--seed", "1", "--search", "fixed", "--checkpoint", "none/c.ckpt", "heart.tab"}, 1,
         "brevold-batch: none/c.ckpt: " + std::string(std::strerror(ENOENT)) + ".\n"},
        {"JsonSearchToDevFull", {"--format", "json", "--seed", "1", "--search", "fixed", "--checkpoint", "new.ckpt", "heart.tab"}, 1,
         "brevold-batch: standard output: No space left on device.\n", "", "/dev/full", 0, ".", 0, "", "new.ckpt"},
        {"SearchReportToDevFull", {"--no-log", "--seed", "1", "--search", "fixed", "--checkpoint", "new.ckpt", "heart.tab"}, 1,
         "brevold-batch: standard output: No space left on device.\n", "", "/dev/full", 0, ".", 0, "", "new.ckpt"},
        {"CsvSearchToDevFull", {"--format", "csv", "--top", "5", "--seed", "1", "--search", "fixed", "--checkpoint", "new.ckpt", "heart.tab"}, 1,
         "brevold-batch: standard output: No space left on device.\n", "", "/dev/full", 0, ".", 0, "", "new.ckpt"},
        // 14: an empty value, as an unset variable in a script gives, is no value.
        {"SplitEmpty", {"--split", "", "heart.tab"}, 2, "brevold-batch: --split: expected a file name, got \"\"\n\nLoads*"},
        {"SaveSplitEmpty", {"--save-split", "", "heart.tab"}, 2,
         "brevold-batch: --save-split: expected a file name, got \"\"\n\nLoads*"},
        {"ConvertEmpty", {"--convert", "", "heart.tab"}, 2, "brevold-batch: --convert: expected a file name, got \"\"\n\nLoads*"},
        {"CheckpointEmpty", {"--search", "fixed", "--checkpoint", "", "heart.tab"}, 2,
         "brevold-batch: --checkpoint: expected a file name, got \"\"\n\nLoads*"},
        // The K box's text: an empty one gives 5 as any other that is no number.
        {"KEmpty", {"--seed", "1", "--k", "", "--format", "json", "heart.tab"}, 0, "", "\"K\":5,"},
        {"ClassColumnEmpty", {"--class-column", "", "heart.tab"}, 2,
         "brevold-batch: --class-column: expected a column's name or its number from 1, got \"\"\n\nLoads*"},
        {"DataFileEmpty", {"--seed", "1", ""}, 2, "brevold-batch: DATA_FILE: expected a file name, got \"\"\n\nLoads*"},
        {"ClassColumnZero", {"--class-column", "0", "heart.tab"}, 2,
         "brevold-batch: --class-column: expected a column's name or its number from 1, got \"0\"\n\nLoads*"},
        {"ClassColumnNegative", {"--class-column", "-2", "heart.tab"}, 2,
         "brevold-batch: --class-column: expected a column's name or its number from 1, got \"-2\"\n\nLoads*"},
        // 15: an option that would change nothing is refused, naming it.
        {"ConvertWithSaveSplit", {"--convert", "out.tab", "--save-split", "s.txt", "heart.tab"}, 2,
         "brevold-batch: --save-split: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"ConvertWithSplit", {"--convert", "out.tab", "--split", "split2.txt", "heart.tab"}, 2,
         "brevold-batch: --split: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"ConvertWithSearch", {"--convert", "out.tab", "--search", "fixed", "heart.tab"}, 2,
         "brevold-batch: --search: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"ConvertWithBadMask", {"--convert", "out.tab", "--mask", "2", "heart.tab"}, 2,
         "brevold-batch: --mask: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"ConvertWithFormat", {"--convert", "out.tab", "--format", "json", "heart.tab"}, 2,
         "brevold-batch: --format: has no effect with --convert, which runs nothing\n\nLoads*"},
        {"ConvertWithStats", {"--convert", "out.tab", "--stats", "heart.tab"}, 0, "", "Liczba obiektów: 270\n", "", 0,
         ".", 0, "out.tab"},
        {"CheckpointWithoutSearch", {"--checkpoint", "c.ckpt", "heart.tab"}, 2,
         "brevold-batch: --checkpoint: has no effect without --search\n\nLoads*"},
        {"SlotsWithoutSearch", {"--slots", "4", "heart.tab"}, 2,
         "brevold-batch: --slots: has no effect without --search\n\nLoads*"},
        {"ThreadsWithoutSearch", {"--threads", "4", "--sweep", "heart.tab"}, 2,
         "brevold-batch: --threads: has no effect without --search\n\nLoads*"},
        {"CheckpointEveryWithoutCheckpoint", {"--search", "fixed", "--checkpoint-every", "2", "heart.tab"}, 2,
         "brevold-batch: --checkpoint-every: has no effect without --checkpoint\n\nLoads*"},
        {"SeedWithSplit", {"--seed", "1", "--split", "split2.txt", "heart.tab"}, 2,
         "brevold-batch: --seed: has no effect with --split, whose split is used in place of a dealt one\n\nLoads*"},
        {"KWithSweep", {"--k", "3", "--sweep", "heart.tab"}, 2,
         "brevold-batch: --k: has no effect on a sweep, only with --search fixed\n\nLoads*"},
        // 16: a converted file is named so that it reads back in the layout written.
        {"ConvertToCsvName", {"--convert", "back.csv", "heart.tab"}, 1,
         "brevold-batch: back.csv: This name would be read back as CSV (by its extension), not in the .tab layout "
         "--convert writes.\n"},
        {"ConvertToTsvName", {"--convert", "back.TSV", "heart.tab"}, 1,
         "brevold-batch: back.TSV: This name would be read back as CSV (by its extension), not in the .tab layout "
         "--convert writes.\n"},
        {"ConvertToArffName", {"--convert", "back.Arff", "heart.tab"}, 1,
         "brevold-batch: back.Arff: This name would be read back as ARFF (by its extension), not in the .tab "
         "layout --convert writes.\n"},
        // 17: written files: a dangling link's file is created; reads are bounded for every format.
        {"SaveSplitThroughDanglingLink", {"--seed", "1", "--save-split", "dangling.txt", "heart.tab"}, 0, "", "", "",
         0, ".", 0, "made.txt"},
        {"TabDataOverTheBound", {"huge.tab"}, 1, "brevold-batch: huge.tab: File too large (over 2147483648 bytes).\n"},
        // 18: what the reader reports is said in words.
        {"EmptyTab", {"empty.tab"}, 1, "brevold-batch: empty.tab: Plik nie zawiera żadnego obiektu.\n"},
        {"ConvertEmptyTab", {"--convert", "out.tab", "blank.tab"}, 1,
         "brevold-batch: blank.tab: Plik nie zawiera żadnego obiektu.\n"},
        {"OutOfMemory", {"--seed", "1", "big.tab"}, 1, "brevold-batch: big.tab: Za mało pamięci.\n", "", "", 0, ".",
         8 << 20},
    };
}

class BatchHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(BatchHostile, RefusesClearlyAndLosesNothing)
{
    const HostileCase& c = GetParam();
    brevold::test::TempDir dir;
    const fs::path d = dir.path();
    const std::string heart = slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab");
    dir.write("heart.tab", heart);
    dir.write("v.tab", heart);
    dir.write("-x.tab", heart);
    dir.write("h\xf3.tab", heart); // a Latin-2 name
    fs::create_symlink("v.tab", d / "link.tab");
    fs::create_hard_link(d / "v.tab", d / "hard.tab");
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_directory(d / "empty");
    fs::resize_file(dir.write("huge.txt", ""), 1 << 30); // sparse: costs no disk
    dir.write("old.txt", "old split\n");
    dir.write("lab.tab", "1 2 1\n3 4 +-1\n");
    dir.write("label7.tab", "1 2 1\n3 4 2\n5 6 7\n");
    dir.write("lab6.tab", "1 2 1\n3 4 2\n5 6 1\n7 8 2\n9 10 1\n11 12 2\n");
    std::string big; // its run's tables take more than the memory limit
    for (int o = 1; o <= 10000; ++o)
        big += "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6 7 8 9 1 " + std::to_string(o % 2 + 1) + "\n";
    dir.write("big.tab", big);
    dir.write("comma.tab", "1 2 1\n3 4,5 2\n");
    dir.write("bad_split.txt", "1 2\nx 3\n");
    std::string halves; // objects 1..135 and 136..270
    for (int o = 1; o <= 270; ++o)
        halves += std::to_string(o) + (o == 135 || o == 270 ? "\n" : " ");
    dir.write("split2.txt", halves);
    std::string row; // 32 attributes: one more than a search takes
    for (int a = 0; a < 32; ++a)
        row += "1 ";
    row += "1\n";
    dir.write("wide.tab", row + row);
    dir.write("c.ckpt", kCheckpoint);
    dir.write("other.ckpt", kCheckpoint);
    dir.write("bad.ckpt", "garbage\n");
    dir.write("forged.ckpt", brevold::Checkpoint::seal("brevold-checkpoint 2\nchecksum 12\nslots 0 0 1\n"
                                                       "0 5 1 1p+1 5 0000000000000\nend\n"));
    dir.write("old.ckpt", "brevold-checkpoint 1\nchecksum 12\nslots 1 0 2\n0 0 0 0p+0 0 -\n1 0 0 0p+0 0 -\n");
    std::string damaged = kCheckpoint;
    damaged[damaged.find("\n1 0 0") + 3] = '5'; // the second slot's position
    dir.write("damaged.ckpt", damaged);

    dir.write("empty.tab", "");
    dir.write("blank.tab", " \n\t\n");
    fs::resize_file(dir.write("huge.tab", "1 1\n"), (std::uintmax_t(2) << 30) + 1); // separators after one object
    fs::create_symlink("made.txt", d / "dangling.txt");

    if (c.memory > 0 && kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not start under a memory limit";
    const Result r = runBatch(c.args, d / c.cwd, c.stdoutTo, c.fileSize, c.memory);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.err.empty() && c.err.back() == '*') {
        EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
    } else {
        EXPECT_EQ(r.err, c.err);
    }
    if (!c.outHas.empty()) {
        EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    }
    if (c.status != 0) {
        EXPECT_EQ(r.out, "") << "refused after output began";
    }
    // Whatever happened, the data and the old file are as they were.
    EXPECT_EQ(slurp(d / "v.tab"), heart);
    EXPECT_TRUE(fs::is_symlink(d / "link.tab"));
    EXPECT_EQ(slurp(d / "old.txt"), "old split\n");
    EXPECT_TRUE(fs::is_fifo(d / "fifo"));
    EXPECT_EQ(slurp(d / "c.ckpt"), kCheckpoint);
    if (!c.absent.empty()) {
        EXPECT_FALSE(fs::exists(d / c.absent)) << c.absent << " written";
    }
    EXPECT_TRUE(fs::is_symlink(d / "dangling.txt"));
    for (const char* name : {"made.txt", "out.tab", "back.csv", "back.TSV", "back.Arff", "s.txt"})
        EXPECT_EQ(fs::exists(d / name), name == c.creates) << name;
}

// Uses the case's name in place of an index, so a single case can be picked with a test filter and
// keeps its name when others are added before it.
INSTANTIATE_TEST_SUITE_P(Cases, BatchHostile, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that would take more memory than --max-memory is refused before anything is written,
// and the size it names is the bound that lets it run.
TEST(BatchSizing, RefusesDataPastMaxMemoryBeforeAnyWork)
{
    brevold::test::TempDir dir;
    std::string data;
    for (int o = 1; o <= 3000; ++o)
        data += std::to_string(o % 9) + " " + std::to_string(o % 4) + " 1 2 3 4 5 6 7 8 " + std::to_string(o % 3 + 1) + "\n";
    dir.write("d.tab", data);
    const Result refused = runBatch({"--seed", "1", "--max-memory", "1", "--save-split", "s.txt", "d.tab"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(dir.path() / "s.txt"));
    const std::regex message("brevold-batch: d\\.tab: The data \\(3000 objects, 10 attributes\\) needs about ([0-9]+) "
                             "MiB for this run, more than the 1 MiB --max-memory allows\\.\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(refused.err, m, message)) << refused.err;
    const std::string need = m[1];
    ASSERT_GT(std::stoi(need), 1);
    const Result below = runBatch({"--seed", "1", "--max-memory", std::to_string(std::stoi(need) - 1), "d.tab"}, dir.path());
    EXPECT_EQ(below.status, 1) << below.err;
    const Result fits = runBatch({"--seed", "1", "--max-memory", need, "d.tab"}, dir.path());
    EXPECT_EQ(fits.status, 0) << fits.err;
}

// A checkpoint holds the shape of its data and how it was read: a search of other data, or of
// the same read otherwise, does not resume it, even where a split file gives it the same sets.
TEST(BatchSizing, CheckpointOfAnotherShapeIsRefused)
{
    brevold::test::TempDir dir;
    std::string base, longer, wider, split;
    // 1002 and 1004 objects both make folds of 334 places out of three.
    for (int o = 1; o <= 1004; ++o) {
        const std::string values = std::to_string(o % 5) + " " + std::to_string(o % 3) + " " + std::to_string(o % 7);
        const std::string label = " " + std::to_string(o % 2 + 1) + "\n";
        if (o <= 1002) {
            base += values + label;
            wider += values + " " + std::to_string(o % 4) + label;
        }
        longer += values + label;
    }
    for (int f = 0; f < 3; ++f) {
        for (int p = 1; p <= 334; ++p)
            split += std::to_string(f * 334 + p) + (p < 334 ? " " : "\n");
    }
    dir.write("base.tab", base);
    dir.write("longer.tab", longer);
    dir.write("wider.tab", wider);
    dir.write("split.txt", split);
    const auto search = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--split", "split.txt", "--no-log", "--search", "fixed", "--checkpoint", "c.ckpt"});
        return runBatch(args, dir.path());
    };
    const Result first = search({"base.tab"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> others[] = {{"longer.tab"}, {"wider.tab"}, {"--missing", "drop", "base.tab"}};
    for (const auto& other : others) {
        const Result refused = search(other);
        EXPECT_EQ(refused.status, 1) << other.back();
        EXPECT_EQ(refused.err, "brevold-batch: c.ckpt: The checkpoint is of another search (other data, split, "
                               "options or slot count).\n")
            << other.front();
    }
    const Result again = search({"base.tab"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(withoutTimes(again.out), withoutTimes(first.out));
}

// The window's limits are the design's; the batch tool's tables are sized by the data.
TEST(BatchSizing, TakesDataPastTheWindowsLimits)
{
    std::string objects, attrs, classes = "a,k\n";
    for (int o = 1; o <= 1001; ++o)
        objects += std::to_string(o % 7) + " " + std::to_string(o % 2 + 1) + "\n";
    for (int o = 1; o <= 4; ++o) {
        for (int a = 1; a <= 101; ++a)
            attrs += std::to_string((o * a) % 5) + " ";
        attrs += std::to_string(o % 2 + 1) + "\n";
    }
    for (int c = 1; c <= 21; ++c)
        classes += std::to_string(c) + ",c" + std::to_string(c) + "\n" + std::to_string(c) + ",c" + std::to_string(c) + "\n";
    const struct {
        const char* file;
        const std::string& bytes;
        const char* stats;
    } cases[] = {
        {"objects.tab", objects, "Liczba obiektów: 1001\nLiczba atrybutów: 1\nLiczba klas: 2\n"},
        {"attrs.tab", attrs, "Liczba obiektów: 4\nLiczba atrybutów: 101\nLiczba klas: 2\n"},
        {"classes.csv", classes, "Liczba obiektów: 42\nLiczba atrybutów: 1\nLiczba klas: 21\n"},
    };
    for (const auto& c : cases) {
        brevold::test::TempDir dir;
        dir.write(c.file, c.bytes);
        const Result r = runBatch({"--seed", "1", "--stats", c.file}, dir.path());
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.out.rfind(c.stats, 0), 0u) << r.out;
    }
}

TEST(BatchSplit, SavedSplitReplacesTheOldFileAndReplaysTheRun)
{
    brevold::test::TempDir dir;
    dir.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
    dir.write("three.tab", "1 1\n2 2\n3 1\n"); // fewer objects than folds: every fold empty
    for (const auto& [data, folds] : {std::pair{"heart.tab", "2"}, std::pair{"three.tab", "4"}}) {
        const std::string split = dir.write("split.txt", "old split\n");
        const Result first =
            runBatch({"--seed", "7", "--folds", folds, "--save-split", "split.txt", data}, dir.path());
        ASSERT_EQ(first.status, 0) << data << ": " << first.err;
        EXPECT_NE(slurp(split), "old split\n") << data;
        const Result again = runBatch({"--split", "split.txt", data}, dir.path());
        ASSERT_EQ(again.status, 0) << data << ": " << again.err;
        EXPECT_EQ(withoutTimes(again.out), withoutTimes(first.out)) << data;
    }
}

// --require and --exclude against a header whose names read as numbers, hold commas, quotes
// or the name: form itself.
TEST(BatchAttributeLists, NumbersNamesAndQuotedNames)
{
    const std::vector<std::string> names = {"3", "a,b", "x", "say \"hi\"", "name:q"};
    const struct {
        std::string require, exclude;
        std::vector<int> required, excluded;
        std::string refusal; // of the parse, else of the data
    } cases[] = {
        {"3", "", {3}, {}, ""}, // a number is an attribute's number, whatever the names
        {"name:3", "", {1}, {}, ""},
        {"\"3\",x", "", {1, 3}, {}, ""},
        {"\"a,b\"", "name:\"say \"\"hi\"\"\"", {2}, {4}, ""},
        {"name:name:q,+2", "\"name:q\"", {}, {}, "--exclude: attribute 5 (\"name:q\") is also required (--require)"},
        {"a,b", "", {}, {}, "--require: no attribute named \"a\" in the data"},
        {"name:7", "", {}, {}, "--require: no attribute named \"7\" in the data"},
        {"\"a,b", "", {}, {}, "--require: a name in double quotes without its closing quote in \"\"a,b\""},
        {"\"a\"b", "", {}, {}, "--require: expected a comma after the quoted name \"a\", got \"b\""},
        {"x,name:", "", {}, {}, "--require: expected attribute numbers from 1 or names, separated by commas, got \"x,name:\""},
        {"\"\"", "", {}, {}, "--require: expected attribute numbers from 1 or names, separated by commas, got \"\"\"\""},
        {"", "16777217", {}, {}, "--exclude: expected an attribute number from 1 to 16777216, got \"16777217\""},
    };
    for (const auto& c : cases) {
        CLI::App app;
        BatchOptions o;
        addBatchOptions(app, o);
        std::vector<std::string> args = {"brevold-batch"};
        for (const auto& [option, list] : {std::pair{"--require", c.require}, std::pair{"--exclude", c.exclude}})
            if (!list.empty())
                args.insert(args.end(), {option, list});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        std::string refusal;
        try {
            app.parse(int(argv.size()), argv.data());
            const brevold::SubsetRange r = brevold::resolveSubsets(o, int(names.size()), names, refusal);
            if (refusal.empty()) {
                EXPECT_EQ(r.required, c.required) << c.require;
                EXPECT_EQ(r.excluded, c.excluded) << c.exclude;
            }
        } catch (const CLI::ParseError& e) {
            refusal = e.what();
        }
        EXPECT_EQ(refusal, c.refusal) << c.require << " / " << c.exclude;
    }
}

// A class short of K in a step's reference set is said on standard error under the sum rule,
// whose sum of that class then runs over fewer neighbours; the report stays as it is.
TEST(BatchWarning, ReferenceSetShortOfAClassUnderTheSumRule)
{
    brevold::test::TempDir dir;
    std::string data;
    for (int o = 1; o <= 22; ++o)
        data += std::to_string(o) + " " + (o <= 2 ? "3" : std::to_string(1 + o % 2)) + "\n";
    dir.write("small.tab", data); // class 3: objects 1 and 2
    dir.write("apart.split", "1 3 4 5 6 7 8 9 10 11 12\n2 13 14 15 16 17 18 19 20 21 22\n");
    dir.write("together.split", "1 2 3 4 5 6 7 8 9 10 11\n12 13 14 15 16 17 18 19 20 21 22\n");
    const std::string advice = " --stratify spreads each class evenly over the folds.";
    const std::string sumRule = ": under the sum rule that class's sum runs over fewer neighbours and wins too often";
    const struct {
        std::vector<std::string> args;
        std::string warning; // empty: none
    } cases[] = {
        {{"--split", "together.split", "--k", "2"},
         "the reference set of fold 2 holds 0 objects of class 3, fewer than K = 2" + sumRule + "." + advice},
        {{"--split", "apart.split", "--k", "2"},
         "the reference set of fold 1 holds 1 object of class 3, fewer than K = 2" + sumRule +
             " (and 1 more classes short in a step's reference set)." + advice + " A K of at most 1 keeps every sum whole."},
        {{"--split", "apart.split", "--k", "1"}, ""},
        {{"--split", "together.split", "--k", "2", "--rule", "vote"}, ""},
        {{"--split", "together.split", "--k", "2", "--protocol", "kfold"},
         "the reference set of fold 1 holds 0 objects of class 3, fewer than K = 2" + sumRule + "." + advice},
        {{"--protocol", "loo", "--k", "2", "--seed", "1"},
         "the reference set of every object of class 3 holds 1 object of class 3, fewer than K = 2" + sumRule +
             ". A K of at most 1 keeps every sum whole."},
        {{"--protocol", "loo", "--k", "1", "--seed", "1"}, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        std::vector<std::string> args = c.args;
        args.push_back("small.tab");
        const Result r = runBatch(args, dir.path());
        ASSERT_EQ(r.status, 0) << line << r.err;
        EXPECT_EQ(r.err, c.warning.empty() ? "" : "brevold-batch: warning: " + c.warning + "\n") << line;
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << line;
    }
}

// Starts the program by hand, because here descriptor 1 must be closed rather than lead to a file
// or a pipe. Standard error comes back through a pipe. Both formats are tried, each with a
// checkpoint whose absence afterwards shows that no search was begun.
TEST(BatchOutput, ClosedStandardOutputIsRefusedBeforeTheSearch)
{
    brevold::test::TempDir dir;
    dir.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
    for (const char* format : {"json", "text"}) {
        int err[2];
        // Close-on-exec applies to these two descriptors but not to the copy dup2 makes as
        // descriptor 2. The program therefore starts with its standard error open and without
        // stray ends of the pipe.
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // _exit leaves the child at once, without running the exit handlers it shares with the
            // test program. Status 126 is not the expected 1, so a failed chdir fails the test.
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(126);
            ::dup2(err[1], 2);
            ::close(1);
            brevold::test::execBatch({"--format", format, "--seed", "1", "--search", "fixed", "--checkpoint", "new.ckpt",
                                      "heart.tab"});
        }
        ::close(err[1]);
        std::string text;
        char buf[512];
        // Reads until the child's end is closed. This ends only because the parent closed its own
        // writing end first; otherwise read would wait for ever. Reading before waitpid also keeps
        // the child from blocking on a full pipe while the parent waits for it.
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
            text.append(buf, std::size_t(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS means something only after a normal exit, so a child ended by a signal has
        // to be ruled out first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << format;
        EXPECT_EQ(text, "brevold-batch: standard output: Bad file descriptor.\n") << format;
        EXPECT_FALSE(fs::exists(dir.path() / "new.ckpt")) << format << ": searched before the refusal";
    }
}

// A closed standard output must stay closed to what the program opens next (MPI opens
// sockets): else the report goes into that file or socket and the run ends as done.
TEST(BatchOutput, ClosedStandardOutputIsNotTakenByFilesOpenedLater)
{
    brevold::test::TempDir dir;
    for (const bool stdinClosed : {false, true}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(1);
            if (stdinClosed)
                ::close(0);
            brevold::holdClosedStdout();
            const int later = ::open((dir.path() / "later.txt").c_str(), O_WRONLY | O_CREAT, 0600);
            const bool stdinAsBefore = stdinClosed == (later == 0);
            ::_exit(later >= 0 && later != 1 && brevold::stdoutRefusal() && ::write(1, "x", 1) < 0 && stdinAsBefore ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "standard input closed: " << stdinClosed;
    }
}

// Slots of a checkpoint's text that have masks left.
int unfinishedSlots(const std::string& checkpoint, std::int64_t masksPerSlot)
{
    std::istringstream in(checkpoint);
    int left = 0;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        std::istringstream words(line);
        std::int64_t slot = -1, next = -1;
        // The second number is the slot's next mask. With 2048 masks per slot, a line starting "0
        // 5" counts as unfinished and one starting "0 2048" does not. A line without two numbers
        // is not counted.
        if (n >= 3 && words >> slot >> next && next < masksPerSlot)
            ++left;
    }
    return left;
}

TEST(BatchCheckpoint, SearchKilledPartWayResumesToTheResultOfOneUninterrupted)
{
    brevold::test::TempDir dir;
    dir.write("heart.tab", slurp(BREVOLD_EXAMPLES_DIR "/heart_disease.tab"));
    const std::vector<std::string> search = {"--seed", "1", "--search", "fixed", "--threads", "2",
                                             "--slots", "4", "heart.tab"};
    std::vector<std::string> quiet = search;
    quiet.insert(quiet.begin(), "--no-log");
    const Result whole = runBatch(quiet, dir.path());
    ASSERT_EQ(whole.status, 0) << whole.err;

    // The killed run prints its mask lines into a pipe nobody reads: once it is full, slot 0
    // stands still part way, however fast the machine, while checkpoints go on being saved.
    std::vector<std::string> stalled = search;
    stalled.insert(stalled.begin(), {"--checkpoint", "search.ckpt", "--checkpoint-every", "1"});
    int unread[2];
    ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
    const fs::path ckpt = dir.path() / "search.ckpt";
    const pid_t pid = startBatch(stalled, dir.path(), unread[1]);
    ::close(unread[1]);
    const auto deadline = std::chrono::steady_clock::now() + brevold::test::hangGuard(std::chrono::minutes(10));
    while (!fs::exists(ckpt) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> withCheckpoint = quiet;
    withCheckpoint.insert(withCheckpoint.begin(), {"--checkpoint", "search.ckpt"});
    // While it runs, a second search on its checkpoint is refused at once, by any name.
    fs::create_symlink("search.ckpt", dir.path() / "link.ckpt");
    for (const std::string name : {"search.ckpt", "link.ckpt"}) {
        std::vector<std::string> second = withCheckpoint;
        second[1] = name;
        const Result busy = runBatch(second, dir.path());
        EXPECT_EQ(busy.status, 1);
        EXPECT_EQ(busy.err, "brevold-batch: " + name + ": The checkpoint is in use by another search.\n");
        EXPECT_EQ(busy.out, "");
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(unread[0]);
    ASSERT_TRUE(fs::exists(ckpt)) << "no checkpoint within a minute";
    EXPECT_GT(unfinishedSlots(slurp(ckpt), 1 << 11), 0) << "the search ended before it was killed";

    const Result resumed = runBatch(withCheckpoint, dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(withoutTimes(resumed.out), withoutTimes(whole.out));
    EXPECT_EQ(unfinishedSlots(slurp(ckpt), 1 << 11), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "search.ckpt.lock")) << "the lock file outlives its search";

    // The checkpoint of this search is refused by another.
    std::vector<std::string> other = withCheckpoint;
    other[other.size() - 2] = "8";
    const Result refused = runBatch(other, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "brevold-batch: search.ckpt: The checkpoint is of another search (other data, split, "
                           "options or slot count).\n");
}

} // namespace
