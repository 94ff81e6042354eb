#pragma once

// The score a sequential search compares its candidates by, behind one face: the reference-fold
// score of the search's own sets here, a cross-validated one from whoever can deal folds.
#include "searchplan.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace brevold {

class ReferenceLayout;

// A subset's score: its accuracy and K (the plan's, or the best K of every K), and for a score
// averaged over several steps their standard deviation.
struct SubsetScore {
    double acc = 0.0;
    int K = 0;
    std::optional<double> sd;
};

// Scores masks on one thread; it may hold working memory.
class SubsetScorer {
public:
    virtual ~SubsetScorer() = default;
    // Throws what the evaluation throws.
    virtual SubsetScore score(const std::string& mask) = 0;
    // score() of masks[0..count) into out[i], or what mask i throws into errors[i] (out[i]
    // then untouched). A scorer whose evaluation shares work between masks of one list (a
    // step's candidates: a subset with one unit more or less each) answers them together.
    virtual void scoreList(const std::string* masks, std::size_t count, SubsetScore* out, std::exception_ptr* errors);
};

// Makes a scorer per thread; called on the thread that runs the search, only read by them.
class ScorerSource {
public:
    virtual ~ScorerSource() = default;
    virtual std::unique_ptr<SubsetScorer> scorer() const = 0;
    // The query objects a score is over, for the standard error of the parsimonious pick.
    virtual int queries() const = 0;
};

// The exhaustive search's score: each mask evaluated on the sets of `ws` as they stand (the
// reference set against the query set), with the plan's measure, rule and K or best K. The
// sets must not change while it lives.
class ReferenceFoldScores : public ScorerSource {
public:
    // Throws what the evaluation throws for labels that do not match the class count.
    ReferenceFoldScores(const Workspace& ws, const SearchPlan& plan);
    ~ReferenceFoldScores() override;
    std::unique_ptr<SubsetScorer> scorer() const override;
    int queries() const override { return ws_.FQueryCount; }

private:
    const Workspace& ws_;
    SearchPlan plan_;
    std::shared_ptr<const ReferenceLayout> layout_;
};

} // namespace brevold
