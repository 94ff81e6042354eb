/*
 * Scores attribute masks by cross-validation, for a search that asks for one mask after another.
 * CrossValidatedScores only holds the settings; its scorer() builds a StepScorer, which assembles
 * the steps up front so that scoring a mask repeats only the evaluation. Per-step accuracies are
 * then reduced to a mean and a deviation, for the given K or for the best one.
 */
#include "crossvalscores.h"

#include "crossval/foldevaluator.h"

#include <cmath>
#include <vector>

namespace brevold {

namespace {

// Every step assembled once, each with its own evaluator: the scores of one thread.
class StepScorer : public SubsetScorer {
public:
    StepScorer(Workspace& ws, int folds, const Evaluation& how, KMode kMode, int K)
        : kMode_(kMode), K_(K), maxK_(ws.FSmallestClass), leaveOneOut_(how.protocol == Protocol::LeaveOneOut)
    {
        // A temporary runner on probe_ serves only to ask how many steps there are; they are
        // numbered from 1.
        const int blocks = StepRunner(ws, folds, how, probe_).blocks();
        for (int b = 1; b <= blocks; ++b) {
            evaluators_.push_back(std::make_unique<FastFoldEvaluator>());
            // The runner is handed a reference to its evaluator, so the evaluator sits on the
            // heap, where growth of the vector does not move it.
            steps_.push_back(std::make_unique<StepRunner>(ws, folds, how, *evaluators_.back()));
            steps_.back()->assemble(b);
        }
    }

    SubsetScore score(const std::string& mask) override
    {
        const std::size_t n = steps_.size();
        std::vector<double> acc(n);
        switch (kMode_) {
        case KMode::FixedK:
            for (std::size_t b = 0; b < n; ++b)
                acc[b] = steps_[b]->evaluate(K_, mask);
            return summary(acc, K_);
        case KMode::EveryK:
            break;
        }
        std::vector<std::vector<double>> byK(n);
        for (std::size_t b = 0; b < n; ++b) {
            steps_[b]->evaluateEveryK(mask, maxK_);
            for (int K = 1; K <= maxK_; ++K)
                byK[b].push_back(steps_[b]->accuracy(K));
        }
        SubsetScore best;
        for (int K = 1; K <= maxK_; ++K) {
            for (std::size_t b = 0; b < n; ++b)
                acc[b] = byK[b][std::size_t(K - 1)];
            const SubsetScore s = summary(acc, K);
            // Strictly greater keeps the lower K on a tie: means 0.8, 0.9, 0.9 for K = 1, 2, 3
            // give K = 2.
            if (best.K == 0 || s.acc > best.acc)
                best = s;
        }
        return best;
    }

private:
    // The mean in step order, as the runs' summary takes it, and the deviation about it.
    SubsetScore summary(const std::vector<double>& acc, int K) const
    {
        double sum = 0.0;
        for (double a : acc)
            sum += a;
        const double mean = acc.empty() ? 0.0 : sum / double(acc.size());
        // Outcomes of 0 or 1 have variance mean * (1 - mean): 3 of 4 right gives sqrt(0.75 *
        // 0.25), about 0.433.
        if (leaveOneOut_)
            return {mean, K, std::sqrt(mean * (1.0 - mean))};
        double squares = 0.0;
        for (double a : acc)
            squares += (a - mean) * (a - mean);
        return {mean, K, acc.empty() ? 0.0 : std::sqrt(squares / double(acc.size()))};
    }

    KMode kMode_;
    int K_;
    int maxK_;
    bool leaveOneOut_;
    FastFoldEvaluator probe_;
    // Declared before steps_, so destroyed after the runners that were given these evaluators.
    std::vector<std::unique_ptr<FastFoldEvaluator>> evaluators_;
    std::vector<std::unique_ptr<StepRunner>> steps_;
};

} // namespace

CrossValidatedScores::CrossValidatedScores(Workspace& ws, int folds, const Evaluation& how, KMode kMode, int K)
    : ws_(ws), folds_(folds), how_(how), kMode_(kMode), K_(K)
{
}

std::unique_ptr<SubsetScorer> CrossValidatedScores::scorer() const
{
    return std::make_unique<StepScorer>(ws_, folds_, how_, kMode_, K_);
}

int CrossValidatedScores::queries() const
{
    // Every object is classified once over the steps of either protocol.
    return how_.protocol == Protocol::LeaveOneOut ? how_.objects : ws_.placedObjects(folds_);
}

} // namespace brevold
