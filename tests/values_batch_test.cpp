// Missing values and nominal attributes through the batch tool: what the JSON document says
// of them, the searches on the filled sets, and a checkpoint of one filling refused by another.
#include "batchrun.h"
#include "testutil.h"

#include <nlohmann/json.hpp>

#include <random>

namespace {

using brevold::test::runBatch;
using nlohmann::json;

// 60 objects: two numeric attributes, one missing now and then, and a text column "kolor"
// of three values, also missing at times; three classes.
std::string colours()
{
    std::mt19937 rng(9);
    std::normal_distribution<double> normal(0.0, 1.0);
    const char* const kinds[] = {"zielony", "czerwony", "niebieski"};
    std::string csv = "x,kolor,y,klasa\n";
    for (int o = 0; o < 60; ++o) {
        const int c = o % 3;
        const auto field = [&](double v) { return rng() % 7 == 0 ? std::string("NA") : std::to_string(v); };
        csv += field(normal(rng) + c) + "," + (rng() % 9 == 0 ? "" : kinds[(c + rng() % 2) % 3]) + "," +
               field(normal(rng) * 2 - c) + ",k" + std::to_string(c + 1) + "\n";
    }
    return csv;
}

class BatchValues : public ::testing::Test {
protected:
    void SetUp() override { dir_.write("colours.csv", colours()); }

    json document(const std::vector<std::string>& args)
    {
        std::vector<std::string> all = {"--format", "json", "--seed", "4", "--folds", "3"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back("colours.csv");
        const auto r = runBatch(all, dir_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? json::parse(r.out) : json();
    }

    brevold::test::TempDir dir_;
};

TEST_F(BatchValues, JsonNamesTheReadingAndTheIndicators)
{
    const json dropped = document({"--missing", "drop", "--nominal", "onehot"});
    ASSERT_TRUE(dropped.is_object());
    EXPECT_EQ(dropped["run"]["missing"], "drop");
    EXPECT_EQ(dropped["run"]["nominal"], "onehot");
    EXPECT_EQ(dropped["data"]["objects"].get<int>() + dropped["data"]["droppedObjects"].get<int>(), 60);
    EXPECT_GT(dropped["data"]["droppedObjects"].get<int>(), 0);
    EXPECT_EQ(dropped["data"]["attributeNames"],
              json({"x", "kolor=czerwony", "kolor=niebieski", "kolor=zielony", "y"}));
    EXPECT_EQ(dropped["data"]["groups"], json({{2, 3, 4}}));

    const json codes = document({"--missing", "mean", "--nominal", "codes"});
    ASSERT_TRUE(codes.is_object());
    EXPECT_EQ(codes["run"]["missing"], "mean");
    EXPECT_EQ(codes["run"]["nominal"], "codes");
    EXPECT_EQ(codes["data"]["attributes"], 3);
    EXPECT_FALSE(codes["data"].contains("droppedObjects"));
    EXPECT_FALSE(codes["data"].contains("groups"));

    const auto plain = runBatch({"--format", "json", "--seed", "4", "--missing", "refuse", "colours.csv"}, dir_.path());
    EXPECT_EQ(plain.status, 1) << plain.out;
}

// The search evaluates the sets the run's last fold fills: its best mask's accuracy is that
// fold's under the same mask, with each filling and reading of the nominal column.
TEST_F(BatchValues, SearchTakesTheFilledSetsOfTheRun)
{
    for (const std::vector<std::string>& reading : {std::vector<std::string>{"--missing", "mean", "--nominal", "onehot"},
                                                   std::vector<std::string>{"--missing", "median", "--nominal", "codes"},
                                                   std::vector<std::string>{"--missing", "median", "--nominal", "onehot", "--scale", "zscore"}}) {
        std::vector<std::string> search = reading;
        search.insert(search.end(), {"--k", "3", "--search", "fixed", "--top", "3", "--no-log"});
        const json doc = document(search);
        ASSERT_TRUE(doc.is_object());
        const std::string mask = doc["search"]["best"]["mask"];
        std::vector<std::string> run = reading;
        run.insert(run.end(), {"--k", "3", "--mask", mask});
        const json fixed = document(run);
        ASSERT_TRUE(fixed.is_object());
        EXPECT_EQ(fixed["run"]["folds"][2]["accuracies"][0]["accuracy"], doc["search"]["best"]["accuracy"]) << mask;
        if (reading[3] == "onehot") {
            bool named = false;
            for (const json& a : doc["search"]["attributeRanking"])
                named = named || a["name"].get<std::string>().rfind("kolor=", 0) == 0;
            EXPECT_TRUE(named) << doc["search"]["attributeRanking"].dump();
        }
    }
}

// Each outer training part is a data set of its own, whose steps fill their values too.
TEST_F(BatchValues, NestedSearchFillsEachTrainingPart)
{
    for (const char* missing : {"mean", "median"}) {
        const auto r = runBatch({"--seed", "4", "--nominal", "onehot", "--missing", missing, "--search", "fixed",
                                 "--nested", "3", "--no-log", "colours.csv"},
                                dir_.path());
        EXPECT_EQ(r.status, 0) << missing << ": " << r.err;
        EXPECT_EQ(r.err, "") << missing;
    }
}

TEST_F(BatchValues, CheckpointOfAnotherFillingRefused)
{
    const auto search = [&](const char* missing) {
        return runBatch({"--seed", "4", "--nominal", "codes", "--missing", missing, "--search", "fixed", "--no-log", "--checkpoint",
                         "values.ckpt", "colours.csv"},
                        dir_.path());
    };
    const auto first = search("mean");
    ASSERT_EQ(first.status, 0) << first.err;
    const auto again = search("mean");
    EXPECT_EQ(again.status, 0) << again.err;
    const auto other = search("median");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "brevold-batch: values.ckpt: The checkpoint is of another search (other data, split, "
                         "options or slot count).\n");
}

} // namespace
